// The tray icon and always-on-top on a real X server. CTest runs this binary
// under its own dbus-run-session and xvfb-run, on the xcb platform; the
// notification area is a stand-in on that private bus.
#include "FakeStatusNotifierWatcher.h"
#include "platform/ErrorBox.h"
#include "platform/SwitchControl.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/TestSupport.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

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

    auto form = std::make_unique<MainWindow>();
    // The notification area is asked without waiting: the icon follows from
    // the event loop.
    ASSERT_TRUE(waitUntil([&] { return MainWindowTestSeam::desktop(*form)->trayIcon(); }));
    QSystemTrayIcon *tray = MainWindowTestSeam::desktop(*form)->trayIcon();
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Talvoris"));
    EXPECT_EQ(tray->contextMenu(), nullptr) << "no menu";

    // What the notification area learns: the icon, its picture and tooltip.
    ASSERT_TRUE(waitUntil([&] { return notificationArea->items().size() > registeredBefore; }));
    const QString item = notificationArea->items().last();
    EXPECT_EQ(toolTipTitle(item), QStringLiteral("Talvoris"));
    EXPECT_GT(iconPixmapCount(item), 0);

    // The window is hidden (never shown). Only a left click brings it up.
    ASSERT_FALSE(form->isVisible());
    const std::pair<const char *, QVariantList> others[] = {
        {"SecondaryActivate", {0, 0}}, // middle button
        {"ContextMenu", {0, 0}},       // right button
        {"Scroll", {1, QStringLiteral("vertical")}},
    };
    for (const auto &[method, args] : others) {
        SCOPED_TRACE(method);
        const QDBusMessage reply = callItem(item, QString::fromLatin1(method), args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_FALSE(form->isVisible());
    }
    const QDBusMessage reply = callItem(item, QStringLiteral("Activate"), {0, 0});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitUntil([&] { return form->isVisible(); }));

    // Hidden again, the next left click shows it again.
    form->hide();
    callItem(item, QStringLiteral("Activate"), {0, 0});
    EXPECT_TRUE(waitUntil([&] { return form->isVisible(); }));

    // The icon leaves the notification area with the window.
    ASSERT_TRUE(bus.interface()->isServiceRegistered(item).value());
    form.reset();
    EXPECT_TRUE(waitUntil([&] { return !bus.interface()->isServiceRegistered(item).value(); }));
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DesktopWindowTest, TrayLeftClickRestoresAMinimizedWindow)
{
    MainWindow form;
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
    MainWindow form;
    const MainWindowControls ui(form);
    EXPECT_FALSE(ui.alwaysOnTopSwitch->isOn()) << "not remembered across starts";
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
    MainWindow form;
    const MainWindowControls ui(form);
    ui.alwaysOnTopSwitch->setOn(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_NE(form.windowHandle(), nullptr);
    EXPECT_TRUE(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

} // namespace
