// The tray icon and always-on-top on a real X server. CTest runs this binary
// under its own dbus-run-session and xvfb-run, on the xcb platform; the
// notification area is a stand-in on that private bus.
#include "FakeStatusNotifierWatcher.h"
#include "devicesim/DeviceSimulator.h"
#include "platform/ErrorBox.h"
#include "platform/SwitchControl.h"
#include "station/Station.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/MessageBoxWatch.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

namespace {

FakeNotificationArea *notificationArea = nullptr;

// The notification area must be on the bus before Qt first asks whether
// there is one, and Qt asks only once per process.
class NotificationAreaEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_area = std::make_unique<FakeNotificationArea>();
        if (m_area->start())
            notificationArea = m_area.get();
    }
    void TearDown() override
    {
        notificationArea = nullptr;
        m_area.reset();
    }

private:
    std::unique_ptr<FakeNotificationArea> m_area;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new NotificationAreaEnvironment);

class DesktopWindowTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QStringList errorBoxes;
    QDBusConnection bus = QDBusConnection::sessionBus();

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under xvfb-run on the xcb platform (CTest does)";
        ASSERT_TRUE(bus.isConnected()) << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ErrorBox::setPresenter([this](const QString &text) { errorBoxes << text; });
    }
    void TearDown() override { ErrorBox::setPresenter({}); }

    // Lets the window system's answers (map, configure, property changes) in.
    static void settle(int ms = 300) { QTest::qWait(ms); }

    // Calls the tray icon the way the notification area does when the user
    // clicks it; the icon answers on this thread, so the loop keeps running.
    QDBusMessage callItem(const QString &item, const QString &method, const QVariantList &args)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.kde.StatusNotifierItem"), method);
        call.setArguments(args);
        QDBusPendingCall pending = bus.asyncCall(call, 10000);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, 15000));
        settle(100);
        return pending.reply();
    }

    QVariant itemProperty(const QString &item, const QString &name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            item, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.kde.StatusNotifierItem") << name;
        QDBusPendingCall pending = bus.asyncCall(call, 10000);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, 15000));
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    // The title of the tooltip the notification area shows: the second string
    // of the (icon name, icon pixmaps, title, text) structure.
    QString toolTipTitle(const QString &item)
    {
        const QVariant value = itemProperty(item, QStringLiteral("ToolTip"));
        if (!value.canConvert<QDBusArgument>())
            return QStringLiteral("<no tooltip>");
        const QDBusArgument arg = value.value<QDBusArgument>();
        QString iconName, title, text;
        arg.beginStructure();
        arg >> iconName;
        arg.beginArray();
        while (!arg.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            arg.beginStructure();
            arg >> width >> height >> pixels;
            arg.endStructure();
        }
        arg.endArray();
        arg >> title >> text;
        arg.endStructure();
        return title;
    }

    // The icon pictures the notification area gets, one after the other.
    QByteArray iconPixels(const QString &item)
    {
        const QVariant value = itemProperty(item, QStringLiteral("IconPixmap"));
        if (!value.canConvert<QDBusArgument>())
            return {};
        const QDBusArgument arg = value.value<QDBusArgument>();
        QByteArray all;
        arg.beginArray();
        while (!arg.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            arg.beginStructure();
            arg >> width >> height >> pixels;
            arg.endStructure();
            all += pixels;
        }
        arg.endArray();
        return all;
    }

    // How many icon pictures the notification area gets.
    int iconPixmapCount(const QString &item)
    {
        const QVariant value = itemProperty(item, QStringLiteral("IconPixmap"));
        if (!value.canConvert<QDBusArgument>())
            return 0;
        const QDBusArgument arg = value.value<QDBusArgument>();
        int count = 0;
        arg.beginArray();
        while (!arg.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            arg.beginStructure();
            arg >> width >> height >> pixels;
            arg.endStructure();
            if (width > 0 && height > 0 && pixels.size() == qsizetype(width) * height * 4)
                ++count;
        }
        arg.endArray();
        return count;
    }
};

TEST_F(DesktopWindowTest, TrayIconShownWithTheWindowAndLeftClickShowsIt)
{
    ASSERT_NE(notificationArea, nullptr) << "the stand-in notification area did not start";
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    const int registeredBefore = notificationArea->items().size();

    auto form = std::make_unique<WindowWithStation>();
    // The notification area is asked without waiting: the icon follows from
    // the event loop.
    ASSERT_TRUE(waitUntil([&] { return MainWindowTestSeam::desktop(form->window)->trayIcon(); }));
    QSystemTrayIcon *tray = MainWindowTestSeam::desktop(form->window)->trayIcon();
    EXPECT_TRUE(tray->isVisible());
    const QString waiting =
        QStringLiteral("Talvoris \u2014 Waiting the device... \u2014 Stereo \u2014 Schedule off");
    EXPECT_EQ(tray->toolTip(), waiting);
    EXPECT_NE(tray->contextMenu(), nullptr);

    // What the notification area learns: the icon, its picture and tooltip.
    ASSERT_TRUE(waitUntil([&] { return notificationArea->items().size() > registeredBefore; }));
    const QString item = notificationArea->items().last();
    EXPECT_EQ(toolTipTitle(item), waiting);
    EXPECT_GT(iconPixmapCount(item), 0);

    // The window is hidden (never shown). Only a left click brings it up.
    ASSERT_FALSE(form->window.isVisible());
    const std::pair<const char *, QVariantList> others[] = {
        {"SecondaryActivate", {0, 0}}, // middle button
        {"Scroll", {1, QStringLiteral("vertical")}},
    };
    for (const auto &[method, args] : others) {
        SCOPED_TRACE(method);
        const QDBusMessage reply = callItem(item, QString::fromLatin1(method), args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_FALSE(form->window.isVisible());
    }
    const QDBusMessage reply = callItem(item, QStringLiteral("Activate"), {0, 0});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitUntil([&] { return form->window.isVisible(); }));

    // Hidden again, the next left click shows it again.
    form->window.hide();
    callItem(item, QStringLiteral("Activate"), {0, 0});
    EXPECT_TRUE(waitUntil([&] { return form->window.isVisible(); }));

    // The icon leaves the notification area with the window.
    ASSERT_TRUE(bus.interface()->isServiceRegistered(item).value());
    form.reset();
    EXPECT_TRUE(waitUntil([&] { return !bus.interface()->isServiceRegistered(item).value(); }));
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DesktopWindowTest, TrayLeftClickRestoresAMinimizedWindow)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.showMinimized();
    settle();
    form.showFromTray();
    settle();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

TEST_F(DesktopWindowTest, AlwaysOnTopKeepsPositionAndSize)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    EXPECT_FALSE(ui.alwaysOnTopSwitch->isOn()) << "off without a stored choice";
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    form.move(210, 160);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    settle();
    const QRect before = form.geometry();
    const QPoint framePosition = form.pos();
    const WId nativeWindow = form.winId();

    for (const bool on : {true, false, true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ui.alwaysOnTopSwitch->setOn(on); // as the operator's click does
        settle();
        EXPECT_EQ(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint), on);
        ASSERT_NE(form.windowHandle(), nullptr);
        EXPECT_EQ(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), on);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.geometry(), before);
        EXPECT_EQ(form.pos(), framePosition);
        EXPECT_EQ(form.windowHandle()->geometry(), before) << "as the X server has it";
        EXPECT_EQ(form.winId(), nativeWindow) << "the native window is kept, not re-created";
    }
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DesktopWindowTest, AlwaysOnTopSetBeforeTheWindowIsShown)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    ui.alwaysOnTopSwitch->setOn(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_NE(form.windowHandle(), nullptr);
    EXPECT_TRUE(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

// The tray icon tells the state at a glance and carries a menu: Show,
// Schedule mode (checked while on) and Quit, which ends without asking even
// in schedule mode.
TEST_F(DesktopWindowTest, TrayToolTipAndMenuFollowTheWindow)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    // The icon is added from the event loop once the notification area answered.
    ASSERT_TRUE(waitUntil([&] { return MainWindowTestSeam::desktop(form)->trayIcon(); }));
    QSystemTrayIcon *tray = MainWindowTestSeam::desktop(form)->trayIcon();
    QMenu *menu = tray->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QList<QAction *> entries;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        entries << action;
    }
    ASSERT_EQ(texts, (QStringList{"Show", "Schedule mode", "Quit"}));
    QAction *show = entries[0];
    QAction *schedule = entries[1];
    QAction *quit = entries[2];
    EXPECT_TRUE(schedule->isCheckable());
    EXPECT_FALSE(schedule->isChecked());

    // The menu's schedule entry works the switch, and the tooltip follows.
    schedule->trigger();
    EXPECT_TRUE(ui.scheduleSwitch->isOn());
    EXPECT_TRUE(schedule->isChecked());
    EXPECT_EQ(
        tray->toolTip(),
        QStringLiteral("Talvoris \u2014 Waiting the device... \u2014 Stereo \u2014 Schedule on"));
    // The switch moved by the operator: the menu entry follows.
    ui.scheduleSwitch->setOn(false);
    EXPECT_FALSE(schedule->isChecked());
    ui.scheduleSwitch->setOn(true);
    EXPECT_TRUE(schedule->isChecked());

    // A device that does not answer: the read-out's words alone.
    StationCoreTestSeam::setDeviceAddress(own.station, QStringLiteral("127.0.0.1:1"));
    StationCoreTestSeam::statusTick(own.station);
    ASSERT_EQ(ui.currentPresetLabel->text(), QStringLiteral("Device not found."));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Device not found."));

    ASSERT_FALSE(form.isVisible());
    show->trigger();
    EXPECT_TRUE(form.isVisible());

    // Quit in schedule mode: no question, and the journal will say why.
    int quitRequests = 0;
    QObject::connect(&form, &MainWindow::quitRequested, [&] { ++quitRequests; });
    std::optional<SeenMessageBox> box;
    answerNextMessageBox(box, 1000, QMessageBox::Close);
    quit->trigger();
    QTest::qWait(1200);
    EXPECT_FALSE(box.has_value()) << "asked: " << box->text.toStdString();
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(form.endReason(), Journal::EndReason::QuitFromTray);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// The icon is marked while the device does not answer, and the notification
// area gets the marked picture; it is the program's own again once the
// device answers.
TEST_F(DesktopWindowTest, TrayIconMarkedWhileTheDeviceIsSilent)
{
    ASSERT_NE(notificationArea, nullptr) << "the stand-in notification area did not start";
    DeviceSimulator device;
    ASSERT_TRUE(device.start());
    const int registeredBefore = notificationArea->items().size();
    WindowWithStation own;
    MainWindow &form = own.window;
    ASSERT_TRUE(waitUntil([&] { return MainWindowTestSeam::desktop(form)->trayIcon(); }));
    QSystemTrayIcon *tray = MainWindowTestSeam::desktop(form)->trayIcon();
    ASSERT_TRUE(waitUntil([&] { return notificationArea->items().size() > registeredBefore; }));
    const QString item = notificationArea->items().last();
    StationCoreTestSeam::setDeviceAddress(own.station, qs(device.address()));
    StationCoreTestSeam::statusTick(own.station);
    ASSERT_TRUE(form.controlSnapshot().deviceReachable);
    const qint64 normalIcon = tray->icon().cacheKey();
    const QByteArray normalPixels = iconPixels(item);
    ASSERT_FALSE(normalPixels.isEmpty());
    EXPECT_FALSE(MainWindowTestSeam::desktop(form)->trayMarked());

    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(own.station);
    EXPECT_TRUE(MainWindowTestSeam::desktop(form)->trayMarked());
    EXPECT_NE(tray->icon().cacheKey(), normalIcon);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Device not found."));
    EXPECT_TRUE(waitUntil([&] {
        const QByteArray pixels = iconPixels(item);
        return !pixels.isEmpty() && pixels != normalPixels;
    })) << "the notification area still shows the normal picture";

    ASSERT_TRUE(device.setDown(false));
    StationCoreTestSeam::statusTick(own.station);
    EXPECT_FALSE(MainWindowTestSeam::desktop(form)->trayMarked());
    EXPECT_EQ(tray->icon().cacheKey(), normalIcon);
    EXPECT_TRUE(waitUntil([&] { return iconPixels(item) == normalPixels; }));
    EXPECT_TRUE(tray->toolTip().startsWith(QStringLiteral("Talvoris \u2014 ")))
        << tray->toolTip().toStdString();
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// A station the test makes reachable or not, as a service that runs or stopped.
class ServiceStationStub : public Station
{
public:
    ControlSnapshot shown;
    bool available = true;

    void setAvailable(bool reachable)
    {
        available = reachable;
        emit changed();
    }
    ControlSnapshot state() const override { return shown; }
    int selectedPosition() const override { return -1; }
    bool monoSwitchOn() const override { return shown.output == OutputMode::Mono; }
    QVector<PresetCatalogue::Entry> presetCatalogue() const override { return {}; }
    bool isAvailable() const override { return available; }
    bool endsWithView() const override { return false; }
    void selectPreset(int) override {}
    void setMono(bool) override {}
    void setScheduleMode(bool) override {}
    void setDeviceAddress(const QString &) override {}
    void reloadTimetable() override {}
    void saveTimetable(const QString &, const QByteArray &, QObject *, TimetableSaved) override {}
};

// The tray of a window whose service stopped tells only that: not the
// preset, mode and schedule the service told last, and its menu has no
// schedule to switch.
TEST_F(DesktopWindowTest, TrayOfAStoppedServiceTellsOnlyThat)
{
    ServiceStationStub station;
    station.shown.deviceAddress = QStringLiteral("192.0.2.7");
    station.shown.reachability = Reachability::Answering;
    station.shown.deviceReachable = true;
    station.shown.currentPreset = QStringLiteral("4 User: Talk");
    station.shown.output = OutputMode::Mono;
    station.shown.scheduleMode = true;
    MainWindow form(station);
    ASSERT_TRUE(waitUntil([&] { return MainWindowTestSeam::desktop(form)->trayIcon(); }));
    QSystemTrayIcon *tray = MainWindowTestSeam::desktop(form)->trayIcon();
    QAction *schedule = nullptr;
    for (QAction *action : tray->contextMenu()->actions())
        if (action->text() == DesktopIntegration::ScheduleActionText)
            schedule = action;
    ASSERT_NE(schedule, nullptr);
    const QString running =
        QStringLiteral("Talvoris \u2014 4 User: Talk \u2014 Mono \u2014 Schedule on");
    EXPECT_EQ(tray->toolTip().toStdString(), running.toStdString());
    EXPECT_TRUE(schedule->isEnabled());

    station.setAvailable(false);
    EXPECT_EQ(tray->toolTip().toStdString(), "Talvoris \u2014 Service stopped");
    EXPECT_FALSE(schedule->isEnabled());

    station.setAvailable(true);
    EXPECT_EQ(tray->toolTip().toStdString(), running.toStdString());
    EXPECT_TRUE(schedule->isEnabled());
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DesktopWindowTest, TrayToolTipNamesPresetModeAndSchedule)
{
    struct Row
    {
        Reachability reachability;
        const char *preset;
        OutputMode mode;
        bool schedule;
        const char *expected;
    };
    const Row rows[] = {
        {Reachability::Answering, "12 User: Rock", OutputMode::Stereo, true,
         "Talvoris \u2014 12 User: Rock \u2014 Stereo \u2014 Schedule on"},
        {Reachability::Answering, "3 Factory: Talk", OutputMode::Mono, false,
         "Talvoris \u2014 3 Factory: Talk \u2014 Mono \u2014 Schedule off"},
        {Reachability::NotFound, "Device not found.", OutputMode::Stereo, true,
         "Device not found."},
    };
    for (const Row &row : rows) {
        ControlSnapshot state;
        state.reachability = row.reachability;
        state.deviceReachable = row.reachability == Reachability::Answering;
        state.currentPreset = QString::fromUtf8(row.preset);
        state.output = row.mode;
        state.scheduleMode = row.schedule;
        EXPECT_EQ(DesktopIntegration::trayToolTip(state), QString::fromUtf8(row.expected));
    }
}

// Closing the window in schedule mode would stop the timetable: the operator
// is asked first, Cancel keeps the program running. Manual mode and the
// session's end close without a question.
TEST_F(DesktopWindowTest, ClosingInScheduleModeAsksFirst)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    ui.scheduleSwitch->setOn(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    std::optional<SeenMessageBox> box;
    answerNextMessageBox(box, 5000, QMessageBox::Cancel);
    EXPECT_FALSE(form.close());
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, MainWindow::CloseInScheduleModeQuestion);
    EXPECT_EQ(box->text, QStringLiteral("Schedule mode is on. Closing Talvoris stops the "
                                        "timetable. Close anyway?"));
    EXPECT_EQ(box->title, QStringLiteral("Talvoris"));
    EXPECT_EQ(box->ownerClass, QStringLiteral("MainWindow"));
    EXPECT_TRUE(box->buttons.contains(QStringLiteral("Close")));
    EXPECT_TRUE(box->buttons.contains(QStringLiteral("Cancel")));
    EXPECT_EQ(box->buttons.size(), 2);
    EXPECT_EQ(box->defaultButton, QStringLiteral("Cancel")) << "a slip of Enter keeps it";
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(ui.scheduleSwitch->isOn());
    EXPECT_EQ(form.endReason(), Journal::EndReason::Unknown);

    answerNextMessageBox(box, 5000, QMessageBox::Close);
    EXPECT_TRUE(form.close());
    ASSERT_TRUE(box.has_value());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.endReason(), Journal::EndReason::WindowClosed);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DesktopWindowTest, ClosingInManualModeAsksNothing)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    std::optional<SeenMessageBox> box;
    answerNextMessageBox(box, 1000, QMessageBox::Cancel);
    EXPECT_TRUE(form.close());
    QTest::qWait(1200);
    EXPECT_FALSE(box.has_value());
    EXPECT_EQ(form.endReason(), Journal::EndReason::WindowClosed);
}

// The session ends: Qt's quit event closes the windows, nobody is asked. Run
// in a process of its own (CTest does): the quit event ends every event loop
// of the process from then on, message boxes' included.
TEST_F(DesktopWindowTest, SessionEndClosesWithoutQuestion)
{
    {
        WindowWithStation own;
        MainWindow &form = own.window;
        const MainWindowControls ui(own);
        ui.scheduleSwitch->setOn(true);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        std::optional<SeenMessageBox> box;
        answerNextMessageBox(box, 1000, QMessageBox::Cancel);
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        QTest::qWait(1200);
        EXPECT_FALSE(box.has_value()) << "asked: " << box->text.toStdString();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.endReason(), Journal::EndReason::SessionEnd);
    }
}

// Always on top and the window's place come back at the next start, from the
// window's own file. The first start after an earlier version restores what
// that version kept in the settings file's [Window] section, and leaves the
// settings file as it was.
TEST_F(DesktopWindowTest, PlacementIsRememberedAcrossStarts)
{
    const QString folder = config.path() + QStringLiteral("/Veltrona");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString settings = folder + QStringLiteral("/Marlo.ini");
    const QString windowSettings = folder + QStringLiteral("/Window.ini");
    const QByteArray before = "[Settings]\r\nhostIP=\r\nworkMode=0\r\n[Cache]\r\n16=User 1\r\n"
                              "[Window]\r\nalwaysOnTop=1\r\nleft=300\r\ntop=200\r\n";
    ASSERT_TRUE(writeBytes(settings, before));
    {
        WindowWithStation own;
        MainWindow &form = own.window;
        const MainWindowControls ui(own);
        EXPECT_TRUE(ui.alwaysOnTopSwitch->isOn()) << "the earlier version's choice";
        EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        settle();
        EXPECT_EQ(form.pos(), QPoint(300, 200)) << "the earlier version's place";
        ui.alwaysOnTopSwitch->setOn(false);
        form.move(321, 234);
        settle();
        ASSERT_EQ(form.pos(), QPoint(321, 234));
        form.rememberPlacement();
    }
    EXPECT_EQ(readBytes(settings), before) << "the settings file is the station's alone";
    EXPECT_EQ(readBytes(windowSettings), "[Window]\nalwaysOnTop=0\nleft=321\ntop=234\n");

    {
        WindowWithStation againShown;
        MainWindow &again = againShown.window;
        const MainWindowControls ui(againShown);
        EXPECT_FALSE(ui.alwaysOnTopSwitch->isOn());
        ui.alwaysOnTopSwitch->setOn(true);
        again.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
        settle();
        EXPECT_EQ(again.pos(), QPoint(321, 234));
    }
    WindowWithStation thirdShown;
    MainWindow &third = thirdShown.window;
    EXPECT_TRUE(MainWindowControls(thirdShown).alwaysOnTopSwitch->isOn());
    EXPECT_TRUE(third.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(readBytes(settings), before);

    // A place on no screen (a monitor gone since) is left to the window manager.
    ASSERT_TRUE(
        writeBytes(windowSettings, "[Window]\r\nalwaysOnTop=0\r\nleft=5000\r\ntop=-4000\r\n"));
    WindowWithStation offScreenShown;
    MainWindow &offScreen = offScreenShown.window;
    EXPECT_FALSE(MainWindowControls(offScreenShown).alwaysOnTopSwitch->isOn());
    offScreen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&offScreen));
    settle();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(offScreen.geometry()))
        << offScreen.geometry().x() << "," << offScreen.geometry().y();
    EXPECT_EQ(readBytes(settings), before);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// Where the desktop cannot keep a window above others, the switch says so
// instead of pretending; a stored choice is kept for a desktop that can.
TEST_F(DesktopWindowTest, AlwaysOnTopDisabledWhereTheDesktopCannotKeepIt)
{
    EXPECT_TRUE(MainWindow::canKeepWindowOnTop(QStringLiteral("xcb")));
    EXPECT_FALSE(MainWindow::canKeepWindowOnTop(QStringLiteral("wayland")));
    EXPECT_FALSE(MainWindow::canKeepWindowOnTop(QStringLiteral("wayland-egl")));

    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    EXPECT_TRUE(ui.alwaysOnTopSwitch->isEnabled()) << "X11 keeps windows on top";
    EXPECT_TRUE(ui.alwaysOnTopSwitch->toolTip().isEmpty());
    MainWindowTestSeam::adaptToDesktop(form, QStringLiteral("wayland"));
    EXPECT_FALSE(ui.alwaysOnTopSwitch->isEnabled());
    EXPECT_TRUE(ui.alwaysOnTopSwitch->toolTip().contains(QStringLiteral("Wayland")))
        << ui.alwaysOnTopSwitch->toolTip().toStdString();
}

} // namespace
