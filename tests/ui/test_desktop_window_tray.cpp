// The tray icon on a real X server: shown with the window, its clicks, its
// tooltip and menu, its marked look while the device is silent, and a
// stopped service's. CTest runs this binary under its own dbus-run-session
// and xvfb-run; the notification area is a stand-in on that private bus.
#include "DesktopWindowFixture.h"
#include "support/FakeStation.h"

using namespace talvoris::control;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::ui;

namespace {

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
    EXPECT_EQ(form.endReason(), journal::EndReason::QuitFromTray);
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

// The tray of a window whose service stopped tells only that: not the
// preset, mode and schedule the service told last, and its menu has no
// schedule to switch.
TEST_F(DesktopWindowTest, TrayOfAStoppedServiceTellsOnlyThat)
{
    FakeStation station;
    station.mono = true;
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

} // namespace
