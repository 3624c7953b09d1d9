// A notification area that appears only after the program has started, as
// when autostart at login races the panel. CTest runs each case in a process
// of its own (Qt decides once per process whether the session bus has a
// notification area), under its own dbus-run-session and xvfb-run.
#include "FakeStatusNotifierWatcher.h"
#include "platform/ErrorBox.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

using namespace talvoris::platform_widgets;

namespace {

// Stands in for an XEmbed tray: a window of its own X connection that takes
// the system tray selection and announces it to the root window, then records
// the docking requests that tray icons send it.
class FakeXTray
{
public:
    FakeXTray()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        m_selection = atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
        m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    ~FakeXTray() { xcb_disconnect(m_connection); }

    bool ok() const { return !xcb_connection_has_error(m_connection) && m_window != 0; }

    // Takes the selection and sends the MANAGER announcement.
    void appear()
    {
        xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_root;
        event.type = atom("MANAGER");
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = m_selection;
        event.data.data32[2] = m_window;
        xcb_send_event(m_connection, false, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // The windows that asked to be docked so far.
    int dockRequests()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == m_opcode && message->data.data32[1] == 0) // REQUEST_DOCK
                    ++m_dockRequests;
            }
            std::free(event);
        }
        return m_dockRequests;
    }

private:
    xcb_atom_t atom(const QByteArray &name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, name.size(), name.constData()),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    int m_dockRequests = 0;
};

class LateNotificationAreaTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QStringList errorBoxes;
    std::unique_ptr<WindowWithStation> form;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under xvfb-run on the xcb platform (CTest does)";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ErrorBox::setPresenter([this](const QString &text) { errorBoxes << text; });
    }
    void TearDown() override
    {
        form.reset();
        ErrorBox::setPresenter({});
    }

    // The program has started on a desktop whose panel is not there yet.
    void startWithoutNotificationArea()
    {
        form = std::make_unique<WindowWithStation>();
        ASSERT_EQ(MainWindowTestSeam::desktop(form->window)->trayIcon(), nullptr)
            << "no notification area yet";
        QTest::qWait(300);
        ASSERT_EQ(MainWindowTestSeam::desktop(form->window)->trayIcon(), nullptr);
    }

    bool iconShown()
    {
        return waitUntil([&] {
            QSystemTrayIcon *tray = MainWindowTestSeam::desktop(form->window)->trayIcon();
            return tray && tray->isVisible();
        });
    }
};

TEST_F(LateNotificationAreaTest, StatusNotifierWatcherAppearsAfterStart)
{
    startWithoutNotificationArea();

    FakeNotificationArea area;
    ASSERT_TRUE(area.start());
    ASSERT_TRUE(iconShown());
    EXPECT_EQ(MainWindowTestSeam::desktop(form->window)->trayIcon()->toolTip(),
              QStringLiteral("Talvoris \u2014 Waiting the device... \u2014 Stereo \u2014 "
                             "Schedule off"))
        << "the state handed in before the icon came";
    ASSERT_TRUE(waitUntil([&] { return !area.items().isEmpty(); }))
        << "the icon is registered with the notification area";

    // The icon works: a left click (Activate) shows the hidden window.
    ASSERT_FALSE(form->window.isVisible());
    QDBusMessage click = QDBusMessage::createMethodCall(
        area.items().last(), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    click << 0 << 0;
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(click, 10000);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, 15000));
    EXPECT_TRUE(waitUntil([&] { return form->window.isVisible(); }));
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(LateNotificationAreaTest, XTrayAppearsAfterStart)
{
    FakeXTray tray;
    ASSERT_TRUE(tray.ok());
    startWithoutNotificationArea();

    tray.appear();
    ASSERT_TRUE(iconShown());
    EXPECT_TRUE(waitUntil([&] { return tray.dockRequests() > 0; }))
        << "the icon asks the tray to dock it";
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// Measures how late the window's event loop comes to a timer that should
// run every 10 ms: a blocking call on the window's thread shows as lateness.
class LatenessProbe
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(IntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_worstMs = std::max(m_worstMs, m_sinceLast.restart() - IntervalMs);
        });
        m_sinceLast.start();
        m_timer.start();
    }
    qint64 worstMs() const { return m_worstMs; }

private:
    static constexpr qint64 IntervalMs = 10;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_worstMs = 0;
};

// A StatusNotifierWatcher that owns its name but never answers, signalling
// twenty times: the window is asked about by the tray code without waiting,
// so its thread keeps answering within 100 ms all along, and no icon is
// added on an answer that never came.
TEST_F(LateNotificationAreaTest, SilentStatusNotifierWatcherNeverStallsTheWindow)
{
    SilentNotificationArea area;
    ASSERT_TRUE(area.start());

    QElapsedTimer construction;
    construction.start();
    form = std::make_unique<WindowWithStation>();
    const qint64 constructionMs = construction.elapsed();

    LatenessProbe probe;
    for (int i = 0; i < 20; ++i) {
        area.announceHost();
        QTest::qWait(50);
    }
    QTest::qWait(2500); // past the bound of any question still out
    std::cout << "window built in " << constructionMs << " ms; event loop at most "
              << probe.worstMs() << " ms late over 20 announcements; " << area.callsTaken()
              << " questions to the watcher\n";
    EXPECT_LT(probe.worstMs(), 100);
    EXPECT_LT(constructionMs, 1500) << "the start does not wait for the watcher either";
    EXPECT_GE(area.callsTaken(), 1) << "the watcher was asked";
    EXPECT_EQ(MainWindowTestSeam::desktop(form->window)->trayIcon(), nullptr);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

} // namespace
