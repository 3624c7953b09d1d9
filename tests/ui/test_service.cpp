// The station run as the user service runs it: the real program started with
// --service, without a display, on the test's private session bus (CTest runs
// this binary under dbus-run-session), following the device simulator. It is
// driven by the command line and the Control interface and ended by SIGTERM.
#include "ProgramProcess.h"
#include "control/ControlState.h"
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "support/BusCaller.h"
#include "support/NotifySocket.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using namespace talvoris::control;
using namespace talvoris::device;
using namespace talvoris::devicesim;

namespace {

class ServiceTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QTemporaryDir state;
    DeviceSimulator device;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
        ASSERT_TRUE(device.start());
        device.setCurrentPreset(5);
        ASSERT_TRUE(writeSettingsWithDevice(config.path(), device.address()));
        // The journal of every process started here goes to the test's folder.
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }

    // A service as systemd starts it: no display server named, no Qt platform
    // chosen; given a `manager`, its notices go there, with a watchdog of
    // `watchdogUsec` when that is not empty.
    std::unique_ptr<ProgramProcess> startService(const NotifySocket *manager = nullptr,
                                                 const QString &watchdogUsec = QString())
    {
        auto service = std::make_unique<ProgramProcess>(config.path());
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            service->setEnvironment(QString::fromLatin1(name), QString());
        service->setEnvironment(QStringLiteral("NOTIFY_SOCKET"),
                                manager ? manager->path() : QString());
        service->setEnvironment(QStringLiteral("WATCHDOG_USEC"), watchdogUsec);
        service->start({QStringLiteral("--service")});
        EXPECT_TRUE(service->started());
        return service;
    }

    QDBusConnectionInterface *bus() { return QDBusConnection::sessionBus().interface(); }
    bool owned(const QString &name) { return bus()->isServiceRegistered(name).value(); }

    QVariant property(const QString &name)
    {
        QDBusMessage get =
            QDBusMessage::createMethodCall(ControlBus::ServiceName, ControlBus::ObjectPath,
                                           ControlBus::PropertiesInterface, QStringLiteral("Get"));
        get << ControlBus::InterfaceName << name;
        const QDBusMessage reply = call(get);
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // From a thread of its own, so that this thread's event loop runs meanwhile.
    QDBusMessage call(const QDBusMessage &message)
    {
        BusCaller caller(QStringLiteral("caller"));
        caller.start(message);
        return caller.finish().reply;
    }

    std::vector<std::string> commands() const
    {
        return device.targets({"/Status_cfg.xml", "/Monocfg.xml"});
    }

    QString journal() const
    {
        return readFile(state.path() + QStringLiteral("/Veltrona/talvoris.log"));
    }
};

// The whole life of a service: it needs no display, takes the program's name
// and the service's beside it, follows the device, does what the command line
// and the Control interface ask exactly once, and ends cleanly on SIGTERM.
TEST_F(ServiceTest, RunsTheStationWithoutADisplayAndEndsOnSigterm)
{
    const std::unique_ptr<ProgramProcess> service = startService();
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::ServiceName); }, 20000))
        << service->standardError().toStdString();
    EXPECT_TRUE(owned(ControlBus::StationServiceName));
    // The catalogue a second after the start, then the status monitor.
    ASSERT_TRUE(waitUntil([&] { return property("Presets").toStringList().size() == 32; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return property("CurrentPresetNumber") == QVariant(5); }, 10000));
    // Serving no metrics, it has not loaded their HTTP server nor the TLS
    // libraries that server brings.
    const QString maps = readFile(QStringLiteral("/proc/%1/maps").arg(service->pid()));
    ASSERT_TRUE(maps.contains("talvoris-service")) << maps.toStdString();
    for (const char *library : {"talvoris-metrics", "libcpp-httplib", "libssl", "libcrypto.so"})
        EXPECT_FALSE(maps.contains(QLatin1String(library))) << library;

    const ProgramRun status = runCommandLine({"--status"});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.contains("DeviceReachable: on\n")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("CurrentPreset: 6 Factory: Dance\n"));
    EXPECT_TRUE(status.out.endsWith("Service: running\n")) << status.out.toStdString();

    // The command line: done only once the device took it, sent once.
    device.clearRequests();
    const ProgramRun preset = runCommandLine({"--preset", "17"});
    EXPECT_EQ(preset.exitCode, 0) << preset.err.toStdString();
    EXPECT_EQ(commands(), std::vector<std::string>{"/syscmd.cgi?curPST=21"});

    // The Control interface from another program.
    device.clearRequests();
    QDBusMessage setMono =
        QDBusMessage::createMethodCall(ControlBus::ServiceName, ControlBus::ObjectPath,
                                       ControlBus::InterfaceName, QStringLiteral("SetMono"));
    setMono << true;
    EXPECT_EQ(call(setMono).type(), QDBusMessage::ReplyMessage);
    // The output mode, not read yet, first: a device already in it hears nothing.
    EXPECT_EQ(commands(), (std::vector<std::string>{DevicePaths::OutputModeDocument.toStdString(),
                                                    monoCommandPath(true).toStdString()}));
    QDBusMessage schedule = QDBusMessage::createMethodCall(
        ControlBus::ServiceName, ControlBus::ObjectPath, ControlBus::InterfaceName,
        QStringLiteral("SetScheduleMode"));
    schedule << true;
    EXPECT_EQ(call(schedule).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(property("ScheduleMode"), QVariant(true));
    // The old preset-selection message, on the same object.
    device.clearRequests();
    QDBusMessage message = QDBusMessage::createMethodCall(
        ControlBus::ServiceName, ControlBus::ObjectPath, ControlBus::ServiceName,
        QStringLiteral("WM_SET_PROCESOR_PROGRAM"));
    message << qlonglong(0) << qlonglong(2);
    EXPECT_EQ(call(message).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(commands(), std::vector<std::string>{"/syscmd.cgi?curPST=02"});
    // Activate has no window to show, and says so by replying all the same.
    QDBusMessage activate = QDBusMessage::createMethodCall(
        ControlBus::ServiceName, QStringLiteral("/net/veltrona/Talvoris"),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    activate << QVariantMap();
    EXPECT_EQ(call(activate).type(), QDBusMessage::ReplyMessage);

    service->terminate();
    ASSERT_TRUE(service->waitForEnd(10000));
    EXPECT_TRUE(service->endedNormally());
    EXPECT_EQ(service->exitCode(), 0) << service->standardError().toStdString();
    EXPECT_FALSE(owned(ControlBus::ServiceName));
    EXPECT_FALSE(owned(ControlBus::StationServiceName));
    const QString lines = journal();
    EXPECT_TRUE(lines.contains("program started, version ")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("preset 33 (2 User: My preset 2) sent: command line: taken"))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains("mono on sent: bus: taken"));
    EXPECT_TRUE(lines.contains("schedule mode on by bus"));
    EXPECT_TRUE(lines.trimmed().endsWith("(signal SIGTERM)")) << lines.toStdString();

    // Gone, it is not started again by asking for it: there is no activation file.
    const ProgramRun after = runCommandLine({"--status"});
    EXPECT_EQ(after.exitCode, 1);
    EXPECT_TRUE(after.err.contains("not running")) << after.err.toStdString();
    EXPECT_FALSE(owned(ControlBus::ServiceName));
}

// Under systemd: the service says it runs once its names are held and its
// interface answers, feeds the watchdog from its event loop at half the
// interval asked for, and says it is ending on SIGTERM. `talvoris --service`
// hands over in the same process, so the notices come from the process
// systemd started.
TEST_F(ServiceTest, TellsSystemdItRunsAndFeedsTheWatchdog)
{
    NotifySocket manager;
    ASSERT_TRUE(manager.isOpen());
    const std::unique_ptr<ProgramProcess> service = startService(&manager, "600000");
    const QString ready = QStringLiteral("READY=1\nSTATUS=running the station");
    ASSERT_TRUE(manager.waitFor(ready, 20000))
        << manager.notices().join(" | ").toStdString() << service->standardError().toStdString();
    EXPECT_TRUE(owned(ControlBus::ServiceName));
    EXPECT_TRUE(owned(ControlBus::StationServiceName));
    EXPECT_EQ(bus()->servicePid(ControlBus::ServiceName).value(), quint32(service->pid()));
    EXPECT_EQ(property("DeviceAddress"), QVariant(qs(device.address())));

    // Every 300 ms: three feeds within two seconds, however busy the machine.
    ASSERT_TRUE(manager.waitFor(QStringLiteral("WATCHDOG=1"), 2000, 3))
        << manager.notices().join(" | ").toStdString();
    EXPECT_EQ(manager.notices().count(ready), 1);

    service->terminate();
    ASSERT_TRUE(service->waitForEnd(10000));
    EXPECT_EQ(service->exitCode(), 0);
    EXPECT_EQ(manager.notices().constLast(), QStringLiteral("STOPPING=1"));
}

// One station per user: a second service, or a window program, meets the
// first and refuses to become a second poller of the device.
TEST_F(ServiceTest, ASecondServiceRefusesToStart)
{
    const std::unique_ptr<ProgramProcess> first = startService();
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::StationServiceName); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return property("Presets").toStringList().size() == 32; }, 20000));

    const std::unique_ptr<ProgramProcess> second = startService();
    ASSERT_TRUE(second->waitForEnd(15000));
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(second->standardError().contains("already runs the station"));
    EXPECT_TRUE(first->running());
    first->terminate();
    ASSERT_TRUE(first->waitForEnd(10000));
    EXPECT_EQ(first->exitCode(), 0);
}

// A window started while the service runs is a view of the service's
// station, not a second station: it takes no lock and writes no journal, a
// later start raises it instead of opening another, and when it ends the
// service runs on.
TEST_F(ServiceTest, AWindowStartedBesideTheServiceAttachesToIt)
{
    const std::unique_ptr<ProgramProcess> service = startService();
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::StationServiceName); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return property("Presets").toStringList().size() == 32; }, 20000));
    const auto servicePid = bus()->servicePid(ControlBus::ServiceName).value();

    ProgramProcess window(config.path());
    window.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.start();
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::AttachedWindowName); }, 20000))
        << window.standardError().toStdString();
    EXPECT_EQ(bus()->servicePid(ControlBus::AttachedWindowName).value(), quint32(window.pid()));
    EXPECT_EQ(bus()->servicePid(ControlBus::ServiceName).value(), servicePid)
        << "the station stays the service's";

    // A second start raises the attached window and ends.
    ProgramProcess again(config.path());
    again.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    again.start();
    ASSERT_TRUE(again.waitForEnd(20000));
    EXPECT_EQ(again.exitCode(), 0) << again.standardError().toStdString();
    EXPECT_TRUE(window.running());

    // The window ends; the service and its station go on.
    window.terminate();
    ASSERT_TRUE(window.waitForEnd(10000));
    EXPECT_FALSE(owned(ControlBus::AttachedWindowName));
    EXPECT_TRUE(service->running());
    EXPECT_EQ(bus()->servicePid(ControlBus::ServiceName).value(), servicePid);
    device.clearRequests();
    EXPECT_TRUE(device.waitForRequests(2, std::chrono::seconds(5))) << "the service still polls";

    service->terminate();
    ASSERT_TRUE(service->waitForEnd(10000));
    // Only the service wrote the journal.
    EXPECT_EQ(journal().count(QStringLiteral("program started")), 1) << journal().toStdString();
}

// A box without a desktop: the device is chosen and the timetable read again
// from the command line, through the running service. An address that is no
// host and port is refused wherever it enters, and nothing is stored.
TEST_F(ServiceTest, TheCommandLineChoosesTheDeviceAndReloadsTheTimetable)
{
    const std::unique_ptr<ProgramProcess> service = startService();
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::StationServiceName); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return property("Presets").toStringList().size() == 32; }, 20000));
    const QString first = QString::fromStdString(device.address());
    const QString settings = config.path() + "/Veltrona/Marlo.ini";

    DeviceSimulator other;
    ASSERT_TRUE(other.start());
    other.setFactoryPresetCount(10);
    const QString second = QString::fromStdString(other.address());

    // Refused before anything is sent: on the command line with status 2,
    // on the bus with InvalidArgs.
    for (const QString &bad : {first + "/x?y=", "admin:pw@" + first, QString(300, u'a')}) {
        SCOPED_TRACE(bad.left(40).toStdString());
        const ProgramRun refused = runCommandLine({"--device", bad});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(refused.err.startsWith("talvoris: --device: not a device address: "))
            << refused.err.toStdString();
        QDBusMessage set = QDBusMessage::createMethodCall(
            ControlBus::ServiceName, ControlBus::ObjectPath, ControlBus::InterfaceName,
            QStringLiteral("SetDeviceAddress"));
        set << bad;
        const QDBusMessage reply = call(set);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs")
            << reply.errorMessage().toStdString();
        EXPECT_EQ(property("DeviceAddress").toString(), first);
        EXPECT_TRUE(readFile(settings).contains("hostIP=" + first + "\r\n"));
    }

    const ProgramRun chosen = runCommandLine({"--device", second});
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err.toStdString();
    EXPECT_EQ(chosen.out,
              "Device " + second + ": the running Talvoris follows it; 26 presets read.\n");
    EXPECT_EQ(property("DeviceAddress").toString(), second);
    EXPECT_EQ(property("Presets").toStringList().size(), 26); // 10 factory, 16 user
    EXPECT_TRUE(readFile(settings).contains("hostIP=" + second + "\r\n"))
        << readFile(settings).toStdString();
    EXPECT_TRUE(
        journal().contains("device changed to " + second + " by command line (was " + first + ")"))
        << journal().toStdString();

    // A timetable copied onto the box is read when told to.
    ASSERT_EQ(runCommandLine({"--schedule", "on"}).exitCode, 0);
    EXPECT_EQ(runCommandLine({"--reload"}).out, "Timetable: none found (none)\n");
    QByteArray week = "SCH.01\r\n0000000000\r\n";
    for (int slot = 0; slot < 96; ++slot)
        week += "-1 | -1\r\n";
    writeFile(config.path() + "/Veltrona/Week.sch", week);
    const ProgramRun reload = runCommandLine({"--reload"});
    EXPECT_EQ(reload.exitCode, 0) << reload.err.toStdString();
    EXPECT_EQ(reload.out, "Timetable: Week.sch (loaded)\n");
    EXPECT_EQ(property("ScheduleFileState").toString(), "loaded");

    service->terminate();
    ASSERT_TRUE(service->waitForEnd(10000));
}

// A device that accepts and never answers holds up neither the bus nor the
// end: --status is answered at once while a status request hangs, and
// SIGTERM ends the service within a second, with the journal's end line.
TEST_F(ServiceTest, ASilentDeviceHoldsUpNeitherTheBusNorTheEnd)
{
    const std::unique_ptr<ProgramProcess> service = startService();
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::StationServiceName); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return property("Presets").toStringList().size() == 32; }, 20000));
    device.setFault(DeviceSimulator::Fault::Silent);
    const std::size_t before = device.requestCount();
    ASSERT_TRUE(device.waitForRequests(before + 1, std::chrono::seconds(20)));

    QElapsedTimer took;
    took.start();
    const ProgramRun status = runCommandLine({"--status"});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    // A whole process start: far below the 3 s the request may hang.
    EXPECT_LT(took.elapsed(), 1500);

    took.restart();
    service->terminate();
    ASSERT_TRUE(service->waitForEnd(10000));
    EXPECT_LT(took.elapsed(), 1000);
    EXPECT_EQ(service->exitCode(), 0) << service->standardError().toStdString();
    EXPECT_TRUE(journal().trimmed().endsWith("(signal SIGTERM)")) << journal().toStdString();
    device.clearFaults();
}

// A hand-edited settings file with an address that is no host and port: the
// station runs without a device rather than send the commands elsewhere,
// and the journal says why.
TEST_F(ServiceTest, AStoredAddressThatIsNoDeviceAddressIsNotUsed)
{
    const QString stored = QString::fromStdString(device.address()) + "/x?y=";
    ASSERT_TRUE(writeSettingsWithDevice(config.path(), stored.toStdString()));
    const std::unique_ptr<ProgramProcess> service = startService();
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::StationServiceName); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return journal().contains("device address refused"); }, 10000));
    EXPECT_TRUE(journal().contains("device address refused (settings file): it has a path "
                                   "(\"/x?y=\"); give the host and port only"))
        << journal().toStdString();
    EXPECT_EQ(property("DeviceAddress").toString(), QString());
    QThread::msleep(1500); // past the catalogue's second
    EXPECT_TRUE(device.requests().empty()) << "nothing goes to the device";
    service->terminate();
    ASSERT_TRUE(service->waitForEnd(10000));
}

// A window program started at login runs the station: a service started
// beside it neither fails (systemd would start it again every few seconds)
// nor becomes a second station. It waits, says so once, and takes the
// station when the window program ends.
TEST_F(ServiceTest, AServiceBesideAWindowProgramWaitsForItAndTakesOver)
{
    ProgramProcess window(config.path());
    window.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.start();
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::ServiceName); }, 20000));
    const auto windowPid = bus()->servicePid(ControlBus::ServiceName).value();
    ASSERT_EQ(windowPid, quint32(window.pid()));

    // Systemd sees a service that runs while it waits, not a start that
    // never ends and would be killed after TimeoutStartSec.
    NotifySocket manager;
    ASSERT_TRUE(manager.isOpen());
    const std::unique_ptr<ProgramProcess> service = startService(&manager);
    const QString waiting =
        QStringLiteral("waiting for the window program (pid %1) to end").arg(windowPid);
    ASSERT_TRUE(waitUntil([&] { return journal().contains(waiting); }, 20000))
        << journal().toStdString() << service->standardError().toStdString();
    ASSERT_TRUE(manager.waitFor("READY=1\nSTATUS=" + waiting, 5000))
        << manager.notices().join(" | ").toStdString();
    QThread::msleep(1500);
    EXPECT_TRUE(service->running()) << service->standardError().toStdString();
    EXPECT_FALSE(owned(ControlBus::StationServiceName)) << "a waiting service is no station";
    EXPECT_EQ(bus()->servicePid(ControlBus::ServiceName).value(), windowPid);

    window.terminate();
    ASSERT_TRUE(window.waitForEnd(10000));
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::StationServiceName); }, 20000))
        << service->standardError().toStdString();
    EXPECT_EQ(bus()->servicePid(ControlBus::ServiceName).value(), quint32(service->pid()));
    ASSERT_TRUE(waitUntil([&] { return property("Presets").toStringList().size() == 32; }, 20000));
    EXPECT_EQ(journal().count(waiting), 1) << journal().toStdString();
    EXPECT_TRUE(manager.waitFor(QStringLiteral("READY=1\nSTATUS=running the station"), 5000))
        << manager.notices().join(" | ").toStdString();

    service->terminate();
    ASSERT_TRUE(service->waitForEnd(10000));
    EXPECT_EQ(service->exitCode(), 0);
}

// The names that decide what a start becomes are checked, not trusted: a
// process holding the service's or the attached window's name without
// answering as one neither keeps a service from refusing, nor turns every
// window start into a dead view or an exit.
TEST_F(ServiceTest, NamesHeldByStrangersDecideNothing)
{
    QDBusConnection stranger =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
    ASSERT_TRUE(stranger.isConnected());
    ASSERT_TRUE(stranger.registerService(ControlBus::StationServiceName));
    ASSERT_TRUE(stranger.registerService(ControlBus::AttachedWindowName));

    // A service that cannot own its name does not run.
    const std::unique_ptr<ProgramProcess> service = startService();
    ASSERT_TRUE(service->waitForEnd(15000));
    EXPECT_EQ(service->exitCode(), 1);
    EXPECT_TRUE(service->standardError().contains("already runs the station"));
    EXPECT_FALSE(owned(ControlBus::ServiceName));

    // A window start says why and runs the station itself: it polls the device.
    ProgramProcess window(config.path());
    window.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.start();
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::ServiceName); }, 30000))
        << window.standardError().toStdString();
    EXPECT_EQ(bus()->servicePid(ControlBus::ServiceName).value(), quint32(window.pid()));
    ASSERT_TRUE(waitUntil([&] { return property("Presets").toStringList().size() == 32; }, 20000));
    const QString said = window.standardError();
    EXPECT_TRUE(said.contains("which did not answer as a Talvoris service")) << said.toStdString();
    window.terminate();
    ASSERT_TRUE(window.waitForEnd(10000));

    // Beside a real service, a window start whose name is held by a stranger
    // attaches all the same instead of ending.
    ASSERT_TRUE(stranger.unregisterService(ControlBus::StationServiceName));
    const std::unique_ptr<ProgramProcess> real = startService();
    ASSERT_TRUE(waitUntil([&] { return owned(ControlBus::StationServiceName); }, 20000));
    ProgramProcess attached(config.path());
    attached.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    attached.start();
    ASSERT_TRUE(attached.started());
    QString attachedSaid;
    ASSERT_TRUE(waitUntil(
        [&] {
            attachedSaid += attached.standardError();
            return attachedSaid.contains("did not answer the request to show its window");
        },
        20000))
        << attachedSaid.toStdString();
    QThread::msleep(1000);
    EXPECT_TRUE(attached.running()) << "the window stays open";
    attached.terminate();
    ASSERT_TRUE(attached.waitForEnd(10000));
    real->terminate();
    ASSERT_TRUE(real->waitForEnd(10000));
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
}

} // namespace
