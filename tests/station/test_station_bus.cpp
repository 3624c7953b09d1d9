// The station's Control interface and the command line that uses it, without
// a window: the station runs here against the device simulator, another
// connection (or the real program started with an option) talks to it over
// the session bus. CTest runs this binary under a private dbus-run-session.
#include "control/ControlState.h"
#include "device/DeviceWeb.h"
#include "journal/Journal.h"
#include "platform/Guarded.h"
#include "schedule/ScheduleFile.h"
#include "station/AppPaths.h"
#include "support/ControlBusWatcher.h"
#include "support/JournalReader.h"
#include "support/StationCoreTestSeam.h"
#include "support/StationFixture.h"
#include "support/TestSupport.h"
#include "ui/ProgramProcess.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>
#include <memory>

using namespace talvoris::control;
using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
using namespace talvoris::platform;
using namespace talvoris::schedule;
using namespace talvoris::station;

namespace {

const QString Service = ControlBus::ServiceName;
const QString Path = ControlBus::ObjectPath;

class StationBusTest : public StationFixture
{
protected:
    QTemporaryDir state;
    std::unique_ptr<ControlBusWatcher> watcher;
    // What guarded handlers let escape: none is expected.
    QStringList escapedErrors;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        StationFixture::SetUp();
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        setGuardedErrorReporter([this](const QString &text) { escapedErrors << text; });
        watcher = std::make_unique<ControlBusWatcher>();
    }

    void TearDown() override
    {
        station.reset();
        watcher.reset();
        StationFixture::TearDown();
        setGuardedErrorReporter({});
        EXPECT_TRUE(escapedErrors.isEmpty()) << escapedErrors.join('\n').toStdString();
    }

    // The station against the simulator, its presets read and three status
    // ticks done; what that announced is forgotten.
    void startAtTheDevice()
    {
        start();
        ASSERT_TRUE(StationCoreTestSeam::onSessionBus(*station));
        StationCoreTestSeam::setDeviceAddress(*station, QString::fromStdString(device.address()));
        StationCoreTestSeam::loadPresetCatalogue(*station);
        ASSERT_EQ(station->state().presets.size(), 32);
        // Three ticks: the second reads the output mode, so what the device
        // runs of both kinds is known (and is what should be on air), and the
        // next tick is an output-mode tick again.
        for (int tick = 0; tick < 3; ++tick)
            StationCoreTestSeam::statusTick(*station);
        waitUntil([] { return false; }, 300);
        watcher->changes.clear();
        device.clearRequests();
    }

    // What the station sent besides its status and output-mode polls.
    std::vector<std::string> targets() const
    {
        return device.targets({DevicePaths::StatusDocument.toStdString(),
                               DevicePaths::OutputModeDocument.toStdString()});
    }
};

// The simulator changes what it runs; each change is announced once, with
// only the properties it changed, and nothing is announced while it stays.
TEST_F(StationBusTest, EachChangeIsAnnouncedOnce)
{
    startAtTheDevice();
    ASSERT_EQ(watcher->property("DeviceReachable"), QVariant(true));
    ASSERT_EQ(watcher->property("CurrentPresetNumber"), QVariant(0));

    struct Step
    {
        const char *what;
        std::function<void()> change;
        int ticks; // the output mode is read every second tick
        QVariantMap announced;
    };
    const Step steps[] = {
        {"another preset",
         [&] { device.setCurrentPreset(33); },
         1,
         {{"CurrentPreset", "2 User: My preset 2"},
          {"CurrentPresetNumber", 33},
          {"CurrentPresetPosition", 17}}},
        {"the same preset", [] {}, 2, {}},
        {"mono", [&] { device.setMono(true); }, 2, {{"OutputMode", "Mono"}}},
        {"device away",
         [&] { device.setDown(true); },
         2,
         {{"DeviceReachable", false},
          {"CurrentPreset", "Device not found."},
          {"CurrentPresetNumber", -1},
          {"CurrentPresetPosition", -1}}},
        {"device back in stereo",
         [&] {
             device.setMono(false);
             device.setDown(false);
         },
         1, // not an output-mode tick, but the mode is read at once after a break
         {{"DeviceReachable", true},
          {"CurrentPreset", "2 User: My preset 2"},
          {"CurrentPresetNumber", 33},
          {"CurrentPresetPosition", 17},
          {"OutputMode", "Stereo"}}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        watcher->changes.clear();
        step.change();
        for (int i = 0; i < step.ticks; ++i)
            StationCoreTestSeam::statusTick(*station);
        const int expected = step.announced.isEmpty() ? 0 : 1;
        ASSERT_TRUE(watcher->settle(expected)) << watcher->changes.size() << " announcements";
        if (expected) {
            EXPECT_EQ(withoutIntent(watcher->changes.constFirst()), step.announced)
                << describeAnnouncement(watcher->changes.constFirst());
        }
    }
    // It came back in stereo after it had been switched to mono on its own:
    // it gets mono back, which the next output-mode tick announces.
    EXPECT_TRUE(device.mono());
    watcher->changes.clear();
    StationCoreTestSeam::statusTick(*station);
    StationCoreTestSeam::statusTick(*station);
    ASSERT_TRUE(watcher->settle(1));
    EXPECT_EQ(withoutIntent(watcher->changes.constFirst()), (QVariantMap{{"OutputMode", "Mono"}}))
        << describeAnnouncement(watcher->changes.constFirst());
}

TEST_F(StationBusTest, NothingAnnouncedOverTenSecondsOfUnchangedPolling)
{
    startAtTheDevice();
    const std::size_t pollsBefore = device.requestCount();
    timer("statusTimer")->setEnabled(true);
    QElapsedTimer elapsed;
    elapsed.start();
    waitUntil([&] { return elapsed.elapsed() >= 10000; }, 12000);
    timer("statusTimer")->setEnabled(false);
    EXPECT_GE(device.requestCount() - pollsBefore, 9u) << "the monitor polled all along";
    EXPECT_TRUE(watcher->changes.isEmpty());
    EXPECT_EQ(journalEvents(journal).filter("device").size(), 0);
}

TEST_F(StationBusTest, PropertiesAndIntrospection)
{
    startAtTheDevice();
    station->setScheduleMode(true);
    const QVariantMap expected = {
        {"DeviceAddress", QString::fromStdString(device.address())},
        {"DeviceReachable", true},
        {"CurrentPreset", "1 Factory: Rock"},
        {"CurrentPresetNumber", 0},
        {"CurrentPresetPosition", 0},
        {"OutputMode", "Stereo"},
        {"ScheduleMode", true},
        {"ScheduleFile", "none found"},
        {"ScheduleFileState", "none"},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(watcher->property(it.key()), it.value()) << it.key().toStdString();
    const QStringList presets = watcher->property("Presets").toStringList();
    ASSERT_EQ(presets.size(), 32);
    EXPECT_EQ(presets[16], "1 User: My preset 1");

    QDBusMessage introspect = QDBusMessage::createMethodCall(
        Service, Path, "org.freedesktop.DBus.Introspectable", "Introspect");
    const QString xml = watcher->call(introspect).arguments().value(0).toString();
    EXPECT_TRUE(xml.contains("<interface name=\"net.veltrona.Talvoris\">"));
    EXPECT_TRUE(xml.contains("<interface name=\"net.veltrona.Talvoris.Control\">"));
    EXPECT_TRUE(xml.contains("name=\"WM_SET_PROCESOR_PROGRAM\""));
    EXPECT_FALSE(xml.contains("QDBusMessage"));
    EXPECT_TRUE(xml.contains("<property name=\"Presets\" type=\"as\" access=\"read\""));
}

const QString NotTaken = ControlBus::NotTakenError;
const QString InvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// Each method does what the operator's request of its kind does, and the
// device gets exactly that request's command. The reply says whether the device took it;
// a position past the list sends nothing.
TEST_F(StationBusTest, MethodsActAsTheOperatorsRequests)
{
    startAtTheDevice();
    struct Row
    {
        const char *method;
        QVariant argument;
        std::vector<std::string> sent;
        QString error; // empty: a plain reply
        int ticksBefore = 0;
    };
    const Row rows[] = {
        {"SelectPreset", 16, {"/syscmd.cgi?curPST=20"}, {}}, // device preset 32
        // Already selected: nothing is sent, and until the device reports
        // running it, nothing says it does.
        {"SelectPreset", 16, {}, NotTaken},
        {"SelectPreset", 16, {}, {}, 1},
        {"SelectPreset", 32, {}, InvalidArgs}, // one past the list: device number 48
        {"SelectPreset", 300, {}, InvalidArgs},
        {"SelectPreset", -1, {}, InvalidArgs},
        {"SetMono", true, {monoCommandPath(true).toStdString()}, {}},
        {"SetMono", true, {}, NotTaken},
        {"SetMono", true, {}, {}, 2}, // the output mode is read every second tick
        {"SetMono", false, {monoCommandPath(false).toStdString()}, {}},
        {"SetScheduleMode", true, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.argument.toString().toStdString() +
                     " after " + std::to_string(row.ticksBefore) + " ticks");
        for (int i = 0; i < row.ticksBefore; ++i)
            StationCoreTestSeam::statusTick(*station);
        device.clearRequests();
        const QDBusMessage reply = watcher->callControl(row.method, row.argument);
        if (row.error.isEmpty()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << reply.errorMessage().toStdString();
        } else {
            EXPECT_EQ(reply.errorName(), row.error) << reply.errorMessage().toStdString();
        }
        EXPECT_EQ(targets(), row.sent);
    }
    EXPECT_EQ(station->selectedPosition(), 16) << "a refused position changes nothing";
    EXPECT_FALSE(station->monoSwitchOn());
    EXPECT_EQ(StationCoreTestSeam::workMode(*station), 2);
    EXPECT_EQ(Settings::readInt(Settings::Section, Settings::WorkModeKey, 0), 2);
    waitUntil([] { return false; }, 300);
    // The switch is announced once, as the reply goes; what the station
    // then decided about the intent follows on its own.
    QList<QVariantMap> scheduleChanges;
    for (const QVariantMap &change : watcher->changes)
        if (change.contains("ScheduleMode"))
            scheduleChanges << change;
    ASSERT_EQ(scheduleChanges.size(), 1);
    EXPECT_EQ(withoutIntent(scheduleChanges[0]), (QVariantMap{{"ScheduleMode", true}}))
        << describeAnnouncement(scheduleChanges[0]);

    const QStringList lines = journalEvents(journal);
    EXPECT_TRUE(lines.contains("preset 32 (1 User: My preset 1) sent: bus: taken"));
    EXPECT_TRUE(lines.contains("mono on sent: bus: taken"));
}

// A command the device did not take is an error reply that says why, after
// the command was tried; the choice is kept as the operator's is.
TEST_F(StationBusTest, ReplyComesAfterAFailedCommand)
{
    startAtTheDevice();
    struct Row
    {
        const char *what;
        std::function<void()> fault;
        QString reason;
    };
    const Row rows[] = {
        {"device away", [&] { ASSERT_TRUE(device.setDown(true)); },
         "device not reachable: the choice is kept and sent when the device answers"},
        {"an error status", [&] { device.setFault(DeviceSimulator::Fault::ErrorStatus); },
         "the device answered HTTP 500"},
    };
    bool mono = false;
    int position = 2;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.fault();
        mono = !mono;
        ++position;
        for (const auto &[method, argument] :
             {std::pair<QString, QVariant>{"SetMono", mono}, {"SelectPreset", position}}) {
            const QDBusMessage reply = watcher->callControl(method, argument);
            EXPECT_EQ(reply.errorName(), NotTaken) << method.toStdString();
            EXPECT_EQ(reply.errorMessage(), row.reason);
        }
        EXPECT_EQ(station->monoSwitchOn(), mono);
        EXPECT_EQ(station->selectedPosition(), position);
        ASSERT_TRUE(device.setDown(false));
        device.clearFaults();
    }
    // Once it is back, the kept choice (of the outage only) went out.
    EXPECT_EQ(journalEvents(journal).filter("mono on sent: bus: not taken (").size(), 1);
    EXPECT_EQ(journalEvents(journal).filter("mono off sent: bus: not taken (").size(), 1);
}
TEST_F(StationBusTest, CommandLineActsOnTheRunningProgram)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    startAtTheDevice();
    struct Row
    {
        QStringList arguments;
        std::vector<std::string> sent;
    };
    const Row rows[] = {
        {{"--preset", "17"}, {"/syscmd.cgi?curPST=21"}},
        {{"--preset=5"}, {"/syscmd.cgi?curPST=05"}},
        {{"--mono", "on"}, {monoCommandPath(true).toStdString()}},
        {{"--mono", "off"}, {monoCommandPath(false).toStdString()}},
        {{"--schedule", "on"}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        device.clearRequests();
        const ProgramRun run = runCommandLine(row.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(targets(), row.sent);
    }
    EXPECT_EQ(StationCoreTestSeam::workMode(*station), 2);

    StationCoreTestSeam::statusTick(*station);
    const ProgramRun status = runCommandLine({"--status"});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    const QStringList statusLines = status.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(statusLines.size(), 18) << status.out.toStdString();
    EXPECT_EQ(statusLines[0], "DeviceAddress: " + QString::fromStdString(device.address()));
    EXPECT_EQ(statusLines[1], "DeviceReachable: on");
    EXPECT_EQ(statusLines[2], "CurrentPreset: 6 Factory: Dance");
    EXPECT_EQ(statusLines[3], "CurrentPresetNumber: 5");
    EXPECT_EQ(statusLines[4], "CurrentPresetPosition: 5");
    EXPECT_TRUE(statusLines[5].startsWith("Presets: 1 Factory: Rock | 2 Factory: Pop | "));
    EXPECT_EQ(statusLines[6], "OutputMode: Stereo");
    EXPECT_EQ(statusLines[7], "ScheduleMode: on");
    EXPECT_EQ(statusLines[8], "ScheduleFile: none found");
    EXPECT_EQ(statusLines[9], "ScheduleFileState: none");
    // What should be on air: the last choice, which the device runs.
    EXPECT_EQ(statusLines[10], "ChosenPresetPosition: 5");
    EXPECT_EQ(statusLines[11], "IntendedPresetNumber: 5");
    EXPECT_EQ(statusLines[12], "IntendedOutputMode: Stereo");
    EXPECT_TRUE(statusLines[13].startsWith("IntendedBy: ")) << statusLines[13].toStdString();
    EXPECT_EQ(statusLines[14], "OnAirAsIntended: on");
    EXPECT_EQ(statusLines[15], "Metrics: off");
    EXPECT_EQ(statusLines[16], "Autostart: off");
    EXPECT_EQ(statusLines[17], "Service: off");

    // The same state as one typed JSON object.
    const ProgramRun json = runCommandLine({"--status", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_EQ(json.out.count('\n'), 1);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(object.size(), 18) << json.out.toStdString();
    EXPECT_EQ(object["DeviceReachable"], QJsonValue(true));
    EXPECT_EQ(object["CurrentPresetPosition"], QJsonValue(5));
    EXPECT_EQ(object["Presets"].toArray().size(), 32);
    EXPECT_EQ(object["ScheduleMode"], QJsonValue(true));
    EXPECT_EQ(object["Autostart"], QJsonValue(false));
    EXPECT_EQ(object["Service"], QJsonValue("off"));
}

// --status ends with the service's state: "running" while a program started
// with --service holds its bus name, "enabled" while the user's manager
// would start one, "off" otherwise. With nothing running it still prints
// that line, so an operator tells a stopped service from one never set up.
TEST_F(StationBusTest, StatusTellsTheService)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    const QString unitFile = config.path() + "/units/talvoris.service";
    writeFile(unitFile, "[Service]\n");
    const QString wants = config.path() + "/systemd/user/default.target.wants";
    const QString link = wants + "/talvoris.service";
    const QString notRunning = "talvoris: Talvoris is not running in this session.\n";

    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "nothing runs, enabled" : "nothing runs, not enabled");
        if (enabled) {
            ASSERT_TRUE(QDir().mkpath(wants));
            ASSERT_TRUE(QFile::link(unitFile, link));
        }
        const QString word = enabled ? "enabled" : "off";
        const ProgramRun text = runCommandLine({"--status"});
        EXPECT_EQ(text.exitCode, 1);
        EXPECT_EQ(text.out, "Service: " + word + "\n");
        EXPECT_EQ(text.err, notRunning);
        const ProgramRun json = runCommandLine({"--status", "--json"});
        EXPECT_EQ(json.exitCode, 1);
        EXPECT_EQ(json.out, "{\"Service\":\"" + word + "\"}\n");
        EXPECT_EQ(json.err, notRunning);
    }

    startAtTheDevice();
    const auto serviceLine = [this] {
        const ProgramRun run = runCommandLine({"--status"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 18) << run.out.toStdString();
        EXPECT_EQ(lines.value(16), "Autostart: off");
        return lines.value(17);
    };
    EXPECT_EQ(serviceLine(), "Service: enabled");
    ASSERT_TRUE(QFile::remove(link));
    EXPECT_EQ(serviceLine(), "Service: off");

    // A connection of its own holds the name a program started with
    // --service holds beside the program's.
    const QString connectionName = QStringLiteral("station-service");
    {
        QDBusConnection station =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        ASSERT_TRUE(station.registerService(ControlBus::StationServiceName))
            << station.lastError().message().toStdString();
        EXPECT_EQ(serviceLine(), "Service: running");
        const ProgramRun json = runCommandLine({"--status", "--json"});
        EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).object()["Service"],
                  QJsonValue("running"));
        station.unregisterService(ControlBus::StationServiceName);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    EXPECT_EQ(serviceLine(), "Service: off");
}

// What the device did not take, the command line says on standard error and
// ends with status 3; a position past the list is refused with status 2 and
// sends nothing.
TEST_F(StationBusTest, CommandLineSaysWhenTheDeviceDidNotTakeIt)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    startAtTheDevice();
    struct Row
    {
        QStringList arguments;
        std::function<void()> fault;
        int exitCode;
        QString message;
        std::vector<std::string> sent;
    };
    const Row rows[] = {
        {{"--preset", "32"},
         [] {},
         2,
         "talvoris: --preset 32: position 32 is outside the preset list (0 to 31)\n",
         {}},
        {{"--preset", "3"},
         [&] { device.setFault(DeviceSimulator::Fault::ErrorStatus); },
         3,
         "talvoris: --preset 3: the device answered HTTP 500\n",
         {"/syscmd.cgi?curPST=03"}},
        {{"--mono", "on"},
         [&] { ASSERT_TRUE(device.setDown(true)); },
         3,
         "talvoris: --mono on: device not reachable: the choice is kept and sent when the "
         "device answers\n",
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        row.fault();
        device.clearRequests();
        const ProgramRun run = runCommandLine(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode);
        // The whole of it: nothing else, such as Qt's "invalid type" lines
        // from a bus thread still busy with the error reply at the exit.
        EXPECT_EQ(run.err.toStdString(), row.message.toStdString());
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(targets(), row.sent);
        ASSERT_TRUE(device.setDown(false));
        device.clearFaults();
    }
}

TEST_F(StationBusTest, CommandLineWithoutARunningProgramOrWithBadArguments)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    struct Row
    {
        QStringList arguments;
        int exitCode;
        const char *message;
    };
    const Row rows[] = {
        {{"--status"}, 1, "talvoris: Talvoris is not running in this session.\n"},
        {{"--preset", "3"}, 1, "talvoris: Talvoris is not running in this session.\n"},
        {{"--mono", "on"}, 1, "talvoris: Talvoris is not running in this session.\n"},
        {{"--schedule", "off"}, 1, "talvoris: Talvoris is not running in this session.\n"},
        {{"--preset", "three"}, 2, "talvoris: --preset takes a preset list position, not 'three'."},
        {{"--preset", "99999999999"}, 2, "talvoris: --preset takes a preset list position"},
        {{"--preset"}, 2, "talvoris: Missing value after '--preset'."},
        {{"--mono", "yes"}, 2, "talvoris: --mono takes on or off, not 'yes'."},
        {{"--schedule", "1"}, 2, "talvoris: --schedule takes on or off, not '1'."},
        {{"--status", "extra"}, 2, "talvoris: Unexpected argument 'extra'."},
        {{"--preset", "-1"}, 2, "talvoris: --preset takes a preset list position, not '-1'."},
        {{"--status", "--journal"},
         2,
         "talvoris: choose one of --status, --check, --preset, --mono, "
         "--schedule, --device, --discover, --reload, --journal, --autostart."},
        {{"--json"}, 2, "talvoris: --json goes with --status, --check or --discover."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const ProgramRun run = runCommandLine(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_TRUE(run.err.startsWith(row.message)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << "one line";
        // --status tells the service's state even with nothing running.
        EXPECT_EQ(run.out, row.arguments == QStringList{"--status"} ? "Service: off\n" : "");
    }
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(Service).value())
        << "no window was started";

    // A bad value sends nothing to a running program either.
    startAtTheDevice();
    EXPECT_EQ(runCommandLine({"--preset", "4", "--mono", "maybe"}).exitCode, 2);
    EXPECT_TRUE(targets().empty());
}

// A simulated day in schedule mode against a healthy device: the timetable
// and each scheduled command are journaled once; the ticks in between,
// the day change reloading the same timetable included, add nothing.
TEST_F(StationBusTest, JournalOfAScheduledDayGrowsOnlyWithEvents)
{
    const QString week = config.path() + "/Veltrona/Week.sch";
    QByteArray bytes = "SCH.01\r\n0000000000\r\n";
    for (int slot = 0; slot < ScheduleSlotCount; ++slot)
        bytes += slot == 40 ? "2 | 1\r\n" : "-1 | -1\r\n"; // 10:00: preset 2, mono
    QDir().mkpath(config.path() + "/Veltrona");
    QFile file(week);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    clock.set(QDate(2024, 6, 3), QTime(0, 0, 30));
    startAtTheDevice();
    timer("scheduleTimer")->setEnabled(false);
    station->setScheduleMode(true);
    const qsizetype before = journalEvents(journal).size();

    // One minute a step for a day and a quarter hour: every status tick is
    // answered, so the device never counts as lost.
    for (int minute = 0; minute < 24 * 60 + 15; ++minute) {
        StationCoreTestSeam::scheduleTick(*station);
        StationCoreTestSeam::statusTick(*station);
        clock.advance(60 * 1000);
    }
    const QStringList lines = journalEvents(journal).mid(before);
    EXPECT_EQ(lines,
              (QStringList{"timetable loaded: " + week,
                           "preset 2 (3 Factory: Talk) sent: timetable 10:00 (Week.sch): taken",
                           "mono on sent: timetable 10:00 (Week.sch): taken"}))
        << lines.join('\n').toStdString();
    EXPECT_EQ(watcher->property("ScheduleFile"), QVariant("Week.sch"));
    EXPECT_EQ(watcher->property("ScheduleFileState"), QVariant("loaded"));
}

} // namespace
