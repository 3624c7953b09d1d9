// Two processes that change settings at the same time: the real service
// (`talvoris --service`, a process of its own on the test's private session
// bus) switches schedule mode as the bus asks it and stores workMode, while a
// window attached to it, in this process as `talvoris` runs one, keeps moving
// and switching always-on-top and stores its placement. Each file has one
// writer, so neither process undoes the other's change. CTest runs this binary
// under dbus-run-session.
#include "ProgramProcess.h"
#include "control/ControlState.h"
#include "platform/ProfileFile.h"
#include "platform/SwitchControl.h"
#include "station/AppPaths.h"
#include "station/StationProxy.h"
#include "support/MainWindowControls.h"
#include "support/TestSupport.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

using namespace talvoris::control;
using namespace talvoris::platform;
using namespace talvoris::platform_widgets;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

class AttachedWindowSettingsTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QTemporaryDir state;
    std::unique_ptr<ProgramProcess> service;
    QDBusConnection windowBus = QDBusConnection(QString());
    std::unique_ptr<StationProxy> proxy;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        AppPaths::initialise();

        // As systemd starts it: no display, no Qt platform.
        service = std::make_unique<ProgramProcess>(config.path());
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            service->setEnvironment(QString::fromLatin1(name), QString());
        service->start({QStringLiteral("--service")});
        ASSERT_TRUE(service->started());

        windowBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("attached"));
        ASSERT_TRUE(windowBus.isConnected());
        // As the program's attached window does.
        ASSERT_TRUE(windowBus.registerService(ControlBus::AttachedWindowName));
        proxy = std::make_unique<StationProxy>(windowBus);
        ASSERT_TRUE(waitUntil([&] { return proxy->isAvailable(); }, 20000))
            << service->standardError().toStdString();
    }

    void TearDown() override
    {
        proxy.reset();
        windowBus.unregisterService(ControlBus::AttachedWindowName);
        windowBus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("attached"));
        if (service) {
            service->terminate();
            EXPECT_TRUE(service->waitForEnd(10000));
        }
    }

    // Another program asks the service over the bus; the reply comes at once,
    // the change follows on the service's station thread.
    static void askScheduleMode(bool on)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(ControlBus::ServiceName, ControlBus::ObjectPath,
                                           ControlBus::InterfaceName, "SetScheduleMode");
        call << on;
        QDBusConnection::sessionBus().send(call);
    }

    // How many schedule-mode changes the service has carried out: it journals
    // each one after storing it.
    int scheduleModeChanges() const
    {
        const QString journal = readFile(state.path() + QStringLiteral("/Veltrona/talvoris.log"));
        return int(journal.count(QStringLiteral("schedule mode on by ")) +
                   journal.count(QStringLiteral("schedule mode off by ")));
    }

    static int storedWorkMode()
    {
        return ProfileFile::readInt(AppPaths::settingsFile(), Settings::Section,
                                    Settings::WorkModeKey, -1);
    }
};

// What the window's next start restores: a fresh window reads it.
struct Restored
{
    bool alwaysOnTop;
    QPoint corner;
};

TEST_F(AttachedWindowSettingsTest, NeitherProcessUndoesTheOthersChanges)
{
    MainWindow window(*proxy);
    SwitchControl *alwaysOnTop = findMainWindowControl<SwitchControl>(window, "alwaysOnTopSwitch");
    window.move(50, 50);
    window.show(); // the place is stored only for a window on the screen
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));

    const auto restore = [&] {
        MainWindow next(*proxy);
        return Restored{findMainWindowControl<SwitchControl>(next, "alwaysOnTopSwitch")->isOn(),
                        next.pos()};
    };

    constexpr int Rounds = 40;
    bool onTop = false;
    QPoint corner(50, 50);
    int windowChanges = 0;
    std::vector<std::string> lost;
    for (int round = 0; round < Rounds; ++round) {
        const bool scheduleOn = round % 2 == 0;
        askScheduleMode(scheduleOn);
        // The window keeps changing its own settings, a few times at least and
        // until the service has carried its change out, so that their writes meet.
        int changesThisRound = 0;
        const bool carriedOut = waitUntil(
            [&] {
                ++windowChanges;
                ++changesThisRound;
                if (windowChanges % 2 == 0) {
                    onTop = !onTop;
                    alwaysOnTop->setOn(onTop); // as the operator's click does
                } else {
                    corner = QPoint(50 + windowChanges % 200, 60 + windowChanges % 150);
                    window.move(corner);
                    window.rememberPlacement();
                }
                return changesThisRound >= 4 && scheduleModeChanges() == round + 1;
            },
            20000);
        ASSERT_TRUE(carriedOut) << "round " << round << ": the service did not switch";

        const int workMode = storedWorkMode();
        if (workMode != (scheduleOn ? 2 : 0))
            lost.push_back("round " + std::to_string(round) + ": the service's workMode " +
                           (scheduleOn ? "2" : "0") + " lost, the file has " +
                           std::to_string(workMode));
        const Restored restored = restore();
        if (restored.alwaysOnTop != onTop || restored.corner != corner)
            lost.push_back(
                "round " + std::to_string(round) + ": the window's change lost: always on top " +
                (restored.alwaysOnTop ? "on" : "off") + " at " +
                std::to_string(restored.corner.x()) + "," + std::to_string(restored.corner.y()) +
                " instead of " + (onTop ? "on" : "off") + " at " + std::to_string(corner.x()) +
                "," + std::to_string(corner.y()));
    }
    std::string lostText;
    for (const std::string &line : lost)
        lostText += line + '\n';
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << Rounds << " rounds lost a write:\n"
                              << lostText;

    // Each file holds the last value of its one writer; the settings file
    // has no window section.
    EXPECT_EQ(storedWorkMode(), 0);
    const QString windowFile = AppPaths::dataFile(QStringLiteral("Window.ini"));
    EXPECT_EQ(ProfileFile::readInt(windowFile, "Window", "alwaysOnTop", -1), onTop ? 1 : 0);
    EXPECT_EQ(ProfileFile::readInt(windowFile, "Window", "left", -1), corner.x());
    EXPECT_EQ(ProfileFile::readInt(windowFile, "Window", "top", -1), corner.y());
    EXPECT_FALSE(readFile(AppPaths::settingsFile()).contains("[Window]"))
        << readFile(AppPaths::settingsFile()).toStdString();
}

} // namespace
