// The preset-selection message on the session bus, end to end: another
// connection calls the method and the device simulator sees what the window
// sends. CTest runs this binary under a private dbus-run-session.
#include "ProgramProcess.h"
#include "app/SingleInstance.h"
#include "devicesim/DeviceSimulator.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/SwitchControl.h"
#include "support/BusCaller.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

using namespace talvoris::app;
using namespace talvoris::control;
using namespace talvoris::devicesim;
using namespace talvoris::platform;
using namespace talvoris::platform_widgets;
using namespace talvoris::ui;

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

const QString Service = ControlBus::ServiceName;
const QString Path = ControlBus::ObjectPath;
const QString Interface = DesktopIntegration::InterfaceName;
const QString Method = QStringLiteral("WM_SET_PROCESOR_PROGRAM");

// Another program on the same bus, asking the window to select a preset.
class Sender : public BusCaller
{
public:
    Sender() : BusCaller(QStringLiteral("test-sender")) {}

    Result select(qint64 wParam, qint64 lParam, const QString &service = Service)
    {
        return call(selectMessage(wParam, lParam, service));
    }

    static QDBusMessage selectMessage(qint64 wParam, qint64 lParam,
                                      const QString &service = Service)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, Path, Interface, Method);
        message << qlonglong(wParam) << qlonglong(lParam);
        return message;
    }
};

// The session bus of another login of the same user (a remote desktop beside
// the local one): a bus daemon of its own, sharing nothing with this test's
// bus but the user's runtime directory.
class PrivateBus
{
public:
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
    }

    bool start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(10000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(int(deadline.remainingTime()));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

class DesktopDbusTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    DeviceSimulator device;
    Sender sender;
    std::unique_ptr<WindowWithStation> form;
    std::optional<MainWindowControls> ui;
    QStringList errorBoxes;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ErrorBox::setPresenter([this](const QString &text) { errorBoxes << text; });
        ASSERT_TRUE(device.start());
    }

    void TearDown() override
    {
        form.reset();
        ErrorBox::setPresenter({});
    }

    // The window as it runs against the simulated device: 16 factory and 16
    // user presets in the list, preset 0 selected without a command.
    void makeForm()
    {
        form = std::make_unique<WindowWithStation>();
        ui.emplace(*form);
        StationCoreTestSeam::setDeviceAddress(form->station,
                                              QString::fromStdString(device.address()));
        StationCoreTestSeam::loadPresetCatalogue(form->station);
        ASSERT_EQ(ui->presetList->count(), 32);
        ASSERT_EQ(ui->presetList->selectedIndex(), 0);
        device.clearRequests();
    }

    static bool isReply(const QDBusMessage &m) { return m.type() == QDBusMessage::ReplyMessage; }

    // Status requests that arrived in [from, to).
    std::size_t statusPolls(SteadyClock::time_point from = SteadyClock::time_point::min(),
                            SteadyClock::time_point to = SteadyClock::time_point::max()) const
    {
        const auto all = device.requests();
        return std::size_t(std::count_if(all.begin(), all.end(), [&](const auto &r) {
            return r.target == "/Status_cfg.xml" && r.arrival >= from && r.arrival < to;
        }));
    }

    // Runs the event loop until `ms` have passed on `clock`.
    static void runUntil(const QElapsedTimer &clock, qint64 ms)
    {
        waitUntil([&] { return clock.elapsed() >= ms; }, int(std::max<qint64>(0, ms)) + 1000);
    }
};

// One window, one call after another: what each call sends depends on what
// is selected, so the rows run in order on the same window.
TEST_F(DesktopDbusTest, SelectsThePresetListPositionItIsSent)
{
    makeForm();
    ASSERT_TRUE(StationCoreTestSeam::onSessionBus(form->station));

    constexpr qint64 Min64 = std::numeric_limits<qint64>::min();
    constexpr qint64 Max64 = std::numeric_limits<qint64>::max();
    struct Row
    {
        const char *what;
        qint64 wParam;
        qint64 lParam;
        int selected;
        const char *sent; // nullptr: nothing sent
    };
    const Row rows[] = {
        {"first user preset with 16 factory presets", 0, 16, 16, "/syscmd.cgi?curPST=20"},
        {"a factory preset", 0, 5, 5, "/syscmd.cgi?curPST=05"},
        {"the same index again", 0, 5, 5, nullptr},
        {"-1 clears the selection", 0, -1, -1, nullptr},
        {"-1 again", 0, -1, -1, nullptr},
        {"wParam is ignored", 12345, 7, 7, "/syscmd.cgi?curPST=07"},
        {"another wParam, same index", -1, 7, 7, nullptr},
        {"any wParam", Min64, 9, 9, "/syscmd.cgi?curPST=09"},
        {"any wParam", Max64, 10, 10, "/syscmd.cgi?curPST=0a"},
        {"beyond the list, converted", 0, 60, 60, "/syscmd.cgi?curPST=4c"},
        {"far beyond the list", 0, 300, 300, "/syscmd.cgi?curPST=13c"},
        {"only the low 32 bits count", 0, 0x100000003LL, 3, "/syscmd.cgi?curPST=03"},
        {"low 32 bits all set read as -1", 0, 0xFFFFFFFFLL, -1, nullptr},
        {"a negative 64-bit number", 0, Min64, 0, "/syscmd.cgi?curPST=00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        device.clearRequests();
        const Sender::Result result = sender.select(row.wParam, row.lParam);
        EXPECT_TRUE(isReply(result.reply)) << result.reply.errorMessage().toStdString();
        EXPECT_TRUE(result.reply.arguments().isEmpty());
        EXPECT_EQ(ui->presetList->selectedIndex(), row.selected);
        if (row.sent)
            EXPECT_EQ(device.targets(), std::vector<std::string>{row.sent});
        else
            EXPECT_TRUE(device.targets().empty());
    }
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DesktopDbusTest, ReplyComesOnlyAfterTheCommandCompleted)
{
    makeForm();
    const auto delay = 400ms;
    device.setSlowDelay(delay);
    device.setFault(DeviceSimulator::Fault::Slow, "/syscmd.cgi");

    const Sender::Result result = sender.select(0, 16);
    ASSERT_TRUE(isReply(result.reply));
    const auto requests = device.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/syscmd.cgi?curPST=20");
    // The simulator answered no earlier than `delay` after the request came
    // in, and the window answers the caller only after that.
    EXPECT_GE(result.repliedAt - requests[0].arrival, delay);
}

TEST_F(DesktopDbusTest, ReplyComesAfterAFailedCommandToo)
{
    makeForm();
    ASSERT_TRUE(device.setDown(true));
    const Sender::Result result = sender.select(0, 16);
    EXPECT_TRUE(isReply(result.reply)) << result.reply.errorMessage().toStdString();
    EXPECT_EQ(ui->presetList->selectedIndex(), 16);
    EXPECT_TRUE(errorBoxes.isEmpty()) << "a failed command is silent";
}

TEST_F(DesktopDbusTest, ObeyedInScheduleMode)
{
    makeForm();
    ui->scheduleSwitch->setOn(true);
    ASSERT_EQ(StationCoreTestSeam::workMode(form->station), 2);
    device.clearRequests();

    const Sender::Result result = sender.select(0, 20);
    ASSERT_TRUE(isReply(result.reply));
    EXPECT_EQ(ui->presetList->selectedIndex(), 20);
    EXPECT_EQ(device.targets(), std::vector<std::string>{"/syscmd.cgi?curPST=24"});
    EXPECT_EQ(StationCoreTestSeam::workMode(form->station), 2);
}

TEST_F(DesktopDbusTest, ObeyedWhileAModalDialogIsOpen)
{
    makeForm();
    QDialog dialog(&form->window);
    bool answeredWhileOpen = false;
    // The call is sent once the dialog runs and is handled by the dialog's
    // own modal loop; the dialog closes when the reply is in.
    QTimer::singleShot(0, &dialog, [&] { sender.start(Sender::selectMessage(0, 16)); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (sender.done() && dialog.isVisible()) {
            answeredWhileOpen = true;
            dialog.accept();
        }
    });
    poll.start(5);
    QTimer::singleShot(20000, &dialog, &QDialog::reject); // never hang the suite
    dialog.exec();

    const Sender::Result result = sender.finish();
    EXPECT_TRUE(answeredWhileOpen);
    EXPECT_TRUE(isReply(result.reply));
    EXPECT_EQ(ui->presetList->selectedIndex(), 16);
    EXPECT_EQ(device.targets(), std::vector<std::string>{"/syscmd.cgi?curPST=20"});
}

TEST_F(DesktopDbusTest, ServiceLeavesTheBusWithTheWindow)
{
    makeForm();
    QDBusConnectionInterface *bus = sender.bus().interface();
    EXPECT_TRUE(bus->isServiceRegistered(Service).value());
    form.reset();
    EXPECT_FALSE(bus->isServiceRegistered(Service).value());
    EXPECT_EQ(sender.select(0, 16).reply.type(), QDBusMessage::ErrorMessage);

    // A new window offers it again.
    makeForm();
    EXPECT_TRUE(isReply(sender.select(0, 16).reply));
    EXPECT_EQ(device.targets(), std::vector<std::string>{"/syscmd.cgi?curPST=20"});
}

TEST_F(DesktopDbusTest, NameHeldByAnotherInstance)
{
    // Another instance came first and keeps the name.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
    ASSERT_TRUE(other.registerService(Service));

    makeForm();
    EXPECT_FALSE(StationCoreTestSeam::onSessionBus(form->station));
    EXPECT_TRUE(errorBoxes.isEmpty()) << "the program runs on without a word";

    // Calls reach the other instance (which has no such object here), never
    // this window - not even through this connection's own address.
    EXPECT_EQ(sender.select(0, 16).reply.type(), QDBusMessage::ErrorMessage);
    const QString ownAddress = QDBusConnection::sessionBus().baseService();
    EXPECT_EQ(sender.select(0, 16, ownAddress).reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(ui->presetList->selectedIndex(), 0);
    EXPECT_TRUE(device.targets().empty());

    // The window itself works as ever.
    ui->presetList->setSelectedIndex(5);
    EXPECT_EQ(device.targets(), std::vector<std::string>{"/syscmd.cgi?curPST=05"});

    // Closing this window leaves the other instance's name alone.
    form.reset();
    EXPECT_TRUE(sender.bus().interface()->isServiceRegistered(Service).value());
    EXPECT_EQ(sender.bus().interface()->serviceOwner(Service).value(), other.baseService());
    other.unregisterService(Service);
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

// The command lines the README gives other programs and shells.
TEST_F(DesktopDbusTest, StandardToolsSelectAPreset)
{
    makeForm();
    struct Tool
    {
        QString program;
        QStringList arguments;
        const char *sent;
    };
    const Tool tools[] = {
        {"gdbus",
         {"call", "--session", "--dest", "net.veltrona.Talvoris", "--object-path", "/Talvoris",
          "--method", "net.veltrona.Talvoris.WM_SET_PROCESOR_PROGRAM", "0", "16"},
         "/syscmd.cgi?curPST=20"},
        {"dbus-send",
         {"--session", "--print-reply", "--dest=net.veltrona.Talvoris", "/Talvoris",
          "net.veltrona.Talvoris.WM_SET_PROCESOR_PROGRAM", "int64:0", "int64:5"},
         "/syscmd.cgi?curPST=05"},
        {"gdbus",
         {"call", "--session", "--dest", "net.veltrona.Talvoris", "--object-path", "/Talvoris",
          "--method", "net.veltrona.Talvoris.WM_SET_PROCESOR_PROGRAM", "--", "0", "-1"},
         nullptr},
    };
    for (const Tool &tool : tools) {
        SCOPED_TRACE(tool.arguments.join(' ').toStdString());
        if (QStandardPaths::findExecutable(tool.program).isEmpty()) {
            ADD_FAILURE() << tool.program.toStdString() << " is not installed";
            continue;
        }
        device.clearRequests();
        QProcess process;
        process.start(tool.program, tool.arguments);
        ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        if (tool.sent)
            EXPECT_EQ(device.targets(), std::vector<std::string>{tool.sent});
        else
            EXPECT_TRUE(device.targets().empty());
    }
    EXPECT_EQ(ui->presetList->selectedIndex(), -1);
}

// The offscreen platform has no notification area: no icon, and no failure.
TEST_F(DesktopDbusTest, NoNotificationAreaNoIcon)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    makeForm();
    EXPECT_EQ(MainWindowTestSeam::desktop(form->window)->trayIcon(), nullptr);
    EXPECT_TRUE(errorBoxes.isEmpty());

    // Showing the window the way a tray click does still works.
    form->window.hide();
    form->window.showFromTray();
    EXPECT_TRUE(form->window.isVisible());
}

// A launcher clicked again while the window sits in the tray: the second
// start shows the running window and ends at once, and only one program
// follows the device.
TEST_F(DesktopDbusTest, SecondStartShowsTheRunningWindowAndEnds)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    ASSERT_TRUE(writeSettingsWithDevice(config.path(), device.address()));
    // The running program, as its entry starts it.
    SingleInstance running;
    ASSERT_EQ(running.claim(), SingleInstance::Outcome::Run);
    form = std::make_unique<WindowWithStation>();
    ui.emplace(*form);
    connectGuarded(&running, &SingleInstance::showRequested, &form->window,
                   &MainWindow::showForActivation);
    EXPECT_TRUE(StationCoreTestSeam::onSessionBus(form->station))
        << "the window's method, same name";
    ASSERT_FALSE(form->window.isVisible()) << "in the tray";
    ASSERT_TRUE(waitUntil([&] { return statusPolls() >= 2; }, 8000)) << "follows the device";

    const SteadyClock::time_point secondStarted = SteadyClock::now();
    QElapsedTimer clock;
    clock.start();
    ProgramProcess second(config.path());
    second.start();
    ASSERT_TRUE(second.started());
    EXPECT_TRUE(second.waitForEnd(15000)) << "the second start is still running";
    const qint64 endedAfterMs = clock.elapsed();
    std::cout << "second start ended after " << endedAfterMs << " ms\n";
    EXPECT_TRUE(second.endedNormally());
    EXPECT_EQ(second.exitCode(), 0) << second.standardError().toStdString();
    EXPECT_LT(endedAfterMs, 5000);
    EXPECT_TRUE(waitUntil([&] { return form->window.isVisible(); }, 2000))
        << "the running window is shown";

    // One status request a second, over six seconds from the second start:
    // a second program would have doubled them from its first second on.
    runUntil(clock, 6000);
    const std::size_t polls = statusPolls(secondStarted, secondStarted + 6s);
    EXPECT_GE(polls, 5u);
    EXPECT_LE(polls, 7u);
    EXPECT_TRUE(errorBoxes.isEmpty());
    form.reset();
}

// Two logins of one user, each with its own session bus: the program of one
// holds the lock in the shared runtime directory, so a start in the other
// gets the name on its own bus but must not run. It gives the name back,
// says which process holds the lock, and ends with status 1; the device
// still hears one program only.
TEST_F(DesktopDbusTest, OneProgramPerUserAcrossSessionsWithBusesOfTheirOwn)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    ASSERT_TRUE(writeSettingsWithDevice(config.path(), device.address()));
    PrivateBus otherLogin;
    ASSERT_TRUE(otherLogin.start());
    ProgramProcess first(config.path());
    first.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), otherLogin.address());
    first.start();
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitUntil([&] { return statusPolls() >= 1; }, 8000)) << "the first program runs";
    const QString lockFile = SingleInstance::lockFilePath();
    const QString holder = QStringLiteral("process %1,").arg(first.pid());

    // This bus's name is free, and is taken and given back at once.
    {
        SingleInstance here;
        EXPECT_EQ(here.claim(), SingleInstance::Outcome::Refused);
        EXPECT_TRUE(here.refusal().contains(holder)) << here.refusal().toStdString();
        EXPECT_TRUE(here.refusal().contains(lockFile)) << here.refusal().toStdString();
        EXPECT_FALSE(sender.bus().interface()->isServiceRegistered(Service).value())
            << "the name was kept";
    }

    // The real program, started on this test's bus.
    ProgramProcess second(config.path());
    second.start();
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.waitForEnd(15000)) << "the second start is still running";
    EXPECT_TRUE(second.endedNormally());
    EXPECT_EQ(second.exitCode(), 1);
    const QString why = second.standardError();
    EXPECT_TRUE(why.contains(QStringLiteral("already running"))) << why.toStdString();
    EXPECT_TRUE(why.contains(holder)) << why.toStdString();
    EXPECT_TRUE(why.contains(lockFile)) << why.toStdString();
    EXPECT_FALSE(sender.bus().interface()->isServiceRegistered(Service).value());

    // One status request a second: a second program would have doubled them.
    device.clearRequests();
    QElapsedTimer clock;
    clock.start();
    runUntil(clock, 4000);
    EXPECT_TRUE(first.running());
    EXPECT_GE(statusPolls(), 3u);
    EXPECT_LE(statusPolls(), 5u);
}

// Two starts at the same moment (a double click on the launcher): one runs,
// the other hands over to it and ends.
TEST_F(DesktopDbusTest, TwoStartsAtOnceLeaveOneProgram)
{
    ASSERT_TRUE(writeSettingsWithDevice(config.path(), device.address()));
    ProgramProcess first(config.path());
    ProgramProcess second(config.path());
    first.start();
    second.start();
    ASSERT_TRUE(first.started() && second.started());
    ASSERT_TRUE(waitUntil([&] { return !first.running() || !second.running(); }, 15000));
    ProgramProcess &ended = first.running() ? second : first;
    ProgramProcess &runs = first.running() ? first : second;
    EXPECT_TRUE(ended.endedNormally());
    EXPECT_EQ(ended.exitCode(), 0) << ended.standardError().toStdString();

    // The other one is the program: it holds the name and follows the device.
    ASSERT_TRUE(waitUntil([&] { return statusPolls() >= 1; }, 8000));
    device.clearRequests();
    QElapsedTimer clock;
    clock.start();
    runUntil(clock, 4000);
    EXPECT_TRUE(runs.running());
    EXPECT_GE(statusPolls(), 3u);
    EXPECT_LE(statusPolls(), 5u);
    EXPECT_TRUE(sender.bus().interface()->isServiceRegistered(Service).value());
    runs.kill();
    EXPECT_TRUE(
        waitUntil([&] { return !sender.bus().interface()->isServiceRegistered(Service).value(); }));
}

// What launchers call: the freedesktop application interface beside the
// program's own method. Activate shows the window; the program has no files
// to open and no actions.
TEST_F(DesktopDbusTest, ActivationInterfaceAsLaunchersCallIt)
{
    SingleInstance running;
    ASSERT_EQ(running.claim(), SingleInstance::Outcome::Run);
    makeForm();
    connectGuarded(&running, &SingleInstance::showRequested, &form->window,
                   &MainWindow::showForActivation);
    QStringList tokens;
    QObject::connect(&running, &SingleInstance::showRequested,
                     [&](const QString &token) { tokens << token; });
    ASSERT_FALSE(form->window.isVisible());

    struct Row
    {
        const char *method;
        QVariantList arguments;
        bool succeeds;
    };
    const Row rows[] = {
        {"Open", {QStringList{"file:///tmp/x"}, QVariantMap()}, false},
        {"ActivateAction", {QStringLiteral("quit"), QVariantList(), QVariantMap()}, false},
        {"Activate", {QVariantMap{{"desktop-startup-id", QStringLiteral("id")}}}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.method);
        QDBusMessage call = QDBusMessage::createMethodCall(
            Service, SingleInstance::ActivationPath, QStringLiteral("org.freedesktop.Application"),
            QString::fromLatin1(row.method));
        call.setArguments(row.arguments);
        const QDBusMessage reply = sender.call(call).reply;
        EXPECT_EQ(isReply(reply), row.succeeds) << reply.errorMessage().toStdString();
        if (!row.succeeds) {
            EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
        }
        EXPECT_EQ(form->window.isVisible(), row.succeeds);
    }
    EXPECT_EQ(tokens, QStringList{QStringLiteral("id")}) << "the X11 startup id under its name";

    // A launcher's token under either name reaches the window.
    tokens.clear();
    for (const QString &key :
         {QStringLiteral("activation-token"), QStringLiteral("desktop-startup-id")}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            Service, SingleInstance::ActivationPath, QStringLiteral("org.freedesktop.Application"),
            QStringLiteral("Activate"));
        call << QVariantMap{{key, QStringLiteral("token-") + key}};
        EXPECT_TRUE(isReply(sender.call(call).reply));
    }
    EXPECT_EQ(tokens, (QStringList{"token-activation-token", "token-desktop-startup-id"}));

    // The program's own method is where it was.
    EXPECT_TRUE(isReply(sender.select(0, 16).reply));
    EXPECT_EQ(device.targets(), std::vector<std::string>{"/syscmd.cgi?curPST=20"});
    form.reset();
}

// A second start from a launcher carries the launcher's token to the running
// program, which needs it to raise its window on Wayland; on X11 the startup
// id stands in for it.
TEST_F(DesktopDbusTest, SecondStartHandsOnItsActivationToken)
{
    SingleInstance running;
    ASSERT_EQ(running.claim(), SingleInstance::Outcome::Run);
    QStringList tokens;
    QObject::connect(&running, &SingleInstance::showRequested,
                     [&](const QString &token) { tokens << token; });

    struct Row
    {
        const char *what;
        const char *xdgActivationToken;
        const char *desktopStartupId;
        const char *arrives;
    };
    const Row rows[] = {
        {"Wayland", "wayland-token-1", nullptr, "wayland-token-1"},
        {"X11", nullptr, "launcher-1_TIME4242", "launcher-1_TIME4242"},
        {"both: Wayland's first", "wayland-token-2", "launcher-2_TIME1", "wayland-token-2"},
        {"none", nullptr, nullptr, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        tokens.clear();
        ProgramProcess second(config.path());
        second.setEnvironment(QStringLiteral("XDG_ACTIVATION_TOKEN"),
                              QString::fromLatin1(row.xdgActivationToken));
        second.setEnvironment(QStringLiteral("DESKTOP_STARTUP_ID"),
                              QString::fromLatin1(row.desktopStartupId));
        second.start();
        ASSERT_TRUE(second.started());
        EXPECT_TRUE(second.waitForEnd(15000));
        EXPECT_EQ(second.exitCode(), 0) << second.standardError().toStdString();
        EXPECT_EQ(tokens, QStringList{QString::fromLatin1(row.arrives)});
    }
}

} // namespace
