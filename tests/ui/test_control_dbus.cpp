// The Control interface and the command line that uses it, end to end: the
// window runs here against the device simulator, another connection (or the
// real program started with an option) talks to it over the session bus.
// CTest runs this binary under a private dbus-run-session.
#include "ProgramProcess.h"
#include "control/ControlState.h"
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "schedule/ScheduleFile.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"
#include "support/BusCaller.h"
#include "support/FakeClock.h"
#include "support/JournalReader.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"
#include "ui/ScheduleEditor.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

using namespace talvoris::control;
using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform;
using namespace talvoris::platform_widgets;
using namespace talvoris::schedule;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

const QString Service = ControlBus::ServiceName;
const QString Path = ControlBus::ObjectPath;
const QString Control = ControlBus::InterfaceName;

// An announcement as text, for a failure's message.
std::string describe(const QVariantMap &map)
{
    std::string text;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        text += it.key().toStdString() + "=" + it.value().toString().toStdString() + " ";
    return text;
}

// The properties of what should be on air (IntendedPresetNumber,
// IntendedOutputMode, IntendedBy, OnAirAsIntended, ChosenPresetPosition)
// left out: tests of the device's read-outs compare the rest.
QVariantMap withoutIntent(QVariantMap map)
{
    for (const char *name : {"IntendedPresetNumber", "IntendedOutputMode", "IntendedBy",
                             "OnAirAsIntended", "ChosenPresetPosition"})
        map.remove(QString::fromLatin1(name));
    return map;
}

// Another program on the bus: calls from a thread of its own, so the
// window's thread is free to answer, and keeps every PropertiesChanged.
class Watcher : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> changes;

    Watcher() : m_caller(QStringLiteral("watcher"))
    {
        m_caller.bus().connect(Service, Path, ControlBus::PropertiesInterface,
                               QStringLiteral("PropertiesChanged"), this,
                               SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

    QDBusMessage call(const QDBusMessage &message) { return m_caller.call(message).reply; }
    QDBusMessage callControl(const QString &method, const QVariant &argument)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Control, method);
        message << argument;
        return call(message);
    }
    QVariant property(const QString &name)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            Service, Path, ControlBus::PropertiesInterface, QStringLiteral("Get"));
        message << Control << name;
        const QDBusMessage reply = call(message);
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // Lets signals on their way arrive; `count` of them are expected in all.
    bool settle(int count)
    {
        const bool arrived = waitUntil([&] { return changes.size() >= count; }, 3000);
        waitUntil([] { return false; }, 300); // a duplicate would arrive meanwhile
        return arrived && changes.size() == count;
    }

public slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated)
    {
        EXPECT_EQ(interface, Control);
        EXPECT_TRUE(invalidated.isEmpty());
        changes << changed;
    }

private:
    BusCaller m_caller;
};

struct CommandLineRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

class ControlDbusTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QTemporaryDir state;
    DeviceSimulator device;
    std::unique_ptr<Watcher> watcher;
    // The station's clock for the tests that measure time on it.
    FakeClock fakeClock;
    std::unique_ptr<WindowWithStation> form;
    std::optional<MainWindowControls> ui;
    QStringList errorBoxes;
    QString journal;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        journal = journal::pathIn(state.path());
        journal::open(journal);
        ErrorBox::setPresenter([this](const QString &text) { errorBoxes << text; });
        ASSERT_TRUE(device.start());
        watcher = std::make_unique<Watcher>();
    }

    void TearDown() override
    {
        form.reset();
        watcher.reset();
        journal::close();
        ErrorBox::setPresenter({});
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    }

    // The window against the simulator, its presets read and one status tick
    // done; what that announced is forgotten.
    void makeForm(const Clock &stationClock = Clock::system())
    {
        form = std::make_unique<WindowWithStation>(stationClock);
        ui.emplace(*form);
        ASSERT_TRUE(StationCoreTestSeam::onSessionBus(form->station));
        StationCoreTestSeam::setDeviceAddress(form->station,
                                              QString::fromStdString(device.address()));
        StationCoreTestSeam::loadPresetCatalogue(form->station);
        ASSERT_EQ(ui->presetList->count(), 32);
        // Three ticks: the second reads the output mode, so what the device
        // runs of both kinds is known (and is what should be on air), and the
        // next tick is an output-mode tick again.
        for (int tick = 0; tick < 3; ++tick)
            StationCoreTestSeam::statusTick(form->station);
        waitUntil([] { return false; }, 300);
        watcher->changes.clear();
        device.clearRequests();
    }

    // What the window sent besides its status and output-mode polls.
    std::vector<std::string> targets() const
    {
        return device.targets({DevicePaths::StatusDocument.toStdString(),
                               DevicePaths::OutputModeDocument.toStdString()});
    }

    // The real program, started with `arguments` like a shell would; the
    // event loop runs meanwhile, since it calls back into this process.
    CommandLineRun commandLine(const QStringList &arguments)
    {
        QProcess process;
        process.start(ProgramProcess::program(), arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
};

// The simulator changes what it runs; each change is announced once, with
// only the properties it changed, and nothing is announced while it stays.
TEST_F(ControlDbusTest, EachChangeIsAnnouncedOnce)
{
    makeForm();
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
            StationCoreTestSeam::statusTick(form->station);
        const int expected = step.announced.isEmpty() ? 0 : 1;
        ASSERT_TRUE(watcher->settle(expected)) << watcher->changes.size() << " announcements";
        if (expected) {
            EXPECT_EQ(withoutIntent(watcher->changes.constFirst()), step.announced)
                << describe(watcher->changes.constFirst());
        }
    }
    // It came back in stereo after it had been switched to mono on its own:
    // it gets mono back, which the next output-mode tick announces.
    EXPECT_TRUE(device.mono());
    watcher->changes.clear();
    StationCoreTestSeam::statusTick(form->station);
    StationCoreTestSeam::statusTick(form->station);
    ASSERT_TRUE(watcher->settle(1));
    EXPECT_EQ(withoutIntent(watcher->changes.constFirst()), (QVariantMap{{"OutputMode", "Mono"}}))
        << describe(watcher->changes.constFirst());
}

TEST_F(ControlDbusTest, NothingAnnouncedOverTenSecondsOfUnchangedPolling)
{
    makeForm();
    const std::size_t pollsBefore = device.requestCount();
    ui->statusTimer->setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.elapsed() >= 10000; }, 12000);
    ui->statusTimer->setEnabled(false);
    EXPECT_GE(device.requestCount() - pollsBefore, 9u) << "the monitor polled all along";
    EXPECT_TRUE(watcher->changes.isEmpty());
    EXPECT_EQ(journalEvents(journal).filter("device").size(), 0);
}

TEST_F(ControlDbusTest, PropertiesAndIntrospection)
{
    makeForm();
    ui->scheduleSwitch->setOn(true);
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

// Each method does what the window's control does, and the device gets
// exactly that control's command. The reply says whether the device took it;
// a position past the list sends nothing.
TEST_F(ControlDbusTest, MethodsActThroughTheWindowsControls)
{
    makeForm();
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
            StationCoreTestSeam::statusTick(form->station);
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
    EXPECT_EQ(ui->presetList->selectedIndex(), 16) << "a refused position changes nothing";
    EXPECT_FALSE(ui->monoSwitch->isOn());
    EXPECT_EQ(StationCoreTestSeam::workMode(form->station), 2);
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
        << describe(scheduleChanges[0]);

    const QStringList lines = journalEvents(journal);
    EXPECT_TRUE(lines.contains("preset 32 (1 User: My preset 1) sent: bus: taken"));
    EXPECT_TRUE(lines.contains("mono on sent: bus: taken"));
}

// A command the device did not take is an error reply that says why, after
// the command was tried; the choice is kept as the window keeps it.
TEST_F(ControlDbusTest, ReplyComesAfterAFailedCommand)
{
    makeForm();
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
        EXPECT_EQ(ui->monoSwitch->isOn(), mono);
        EXPECT_EQ(ui->presetList->selectedIndex(), position);
        ASSERT_TRUE(device.setDown(false));
        device.clearFaults();
    }
    // Once it is back, the kept choice (of the outage only) went out.
    EXPECT_EQ(journalEvents(journal).filter("mono on sent: bus: not taken (").size(), 1);
    EXPECT_EQ(journalEvents(journal).filter("mono off sent: bus: not taken (").size(), 1);
}

// While "Device not found." shows, it is drawn in the warning colour and the
// output mode (the last one known) dimmed; the next answer draws both as usual.
TEST_F(ControlDbusTest, ALostDeviceIsDrawnAsSuch)
{
    makeForm();
    Style::apply(&form->window);
    const auto colour = [](QLabel *label) {
        return label->palette().color(label->foregroundRole()).name();
    };
    const QString normal = colour(ui->currentPresetLabel);
    ASSERT_NE(normal, QString(Style::WarningColour));
    ASSERT_EQ(colour(ui->outputModeLabel), normal);

    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(form->station);
    ASSERT_EQ(ui->currentPresetLabel->text(), "Device not found.");
    EXPECT_EQ(colour(ui->currentPresetLabel), QString(Style::WarningColour));
    EXPECT_EQ(colour(ui->outputModeLabel), QString(Style::DimmedColour));
    EXPECT_EQ(ui->outputModeLabel->text(), "Stereo") << "the last one known";

    ASSERT_TRUE(device.setDown(false));
    StationCoreTestSeam::statusTick(form->station);
    EXPECT_EQ(ui->currentPresetLabel->text(), "1 Factory: Rock");
    EXPECT_EQ(colour(ui->currentPresetLabel), normal);
    EXPECT_EQ(colour(ui->outputModeLabel), normal);
}

TEST_F(ControlDbusTest, CommandLineActsOnTheRunningProgram)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    makeForm();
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
        const CommandLineRun run = commandLine(row.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(targets(), row.sent);
    }
    EXPECT_EQ(StationCoreTestSeam::workMode(form->station), 2);

    StationCoreTestSeam::statusTick(form->station);
    const CommandLineRun status = commandLine({"--status"});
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
    const CommandLineRun json = commandLine({"--status", "--json"});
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
TEST_F(ControlDbusTest, StatusTellsTheService)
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
        const CommandLineRun text = commandLine({"--status"});
        EXPECT_EQ(text.exitCode, 1);
        EXPECT_EQ(text.out, "Service: " + word + "\n");
        EXPECT_EQ(text.err, notRunning);
        const CommandLineRun json = commandLine({"--status", "--json"});
        EXPECT_EQ(json.exitCode, 1);
        EXPECT_EQ(json.out, "{\"Service\":\"" + word + "\"}\n");
        EXPECT_EQ(json.err, notRunning);
    }

    makeForm();
    const auto serviceLine = [this] {
        const CommandLineRun run = commandLine({"--status"});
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
        const CommandLineRun json = commandLine({"--status", "--json"});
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
TEST_F(ControlDbusTest, CommandLineSaysWhenTheDeviceDidNotTakeIt)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    makeForm();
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
        const CommandLineRun run = commandLine(row.arguments);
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

TEST_F(ControlDbusTest, CommandLineWithoutARunningProgramOrWithBadArguments)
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
        const CommandLineRun run = commandLine(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_TRUE(run.err.startsWith(row.message)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << "one line";
        // --status tells the service's state even with nothing running.
        EXPECT_EQ(run.out, row.arguments == QStringList{"--status"} ? "Service: off\n" : "");
    }
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(Service).value())
        << "no window was started";

    // A bad value sends nothing to a running program either.
    makeForm();
    EXPECT_EQ(commandLine({"--preset", "4", "--mono", "maybe"}).exitCode, 2);
    EXPECT_TRUE(targets().empty());
}

// The command line's commands are journaled as its own, told apart from
// other programs' calls by the program file the caller runs: so the window
// here is the real program.
TEST_F(ControlDbusTest, CommandLineCommandsAreJournaledAsSuch)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    ASSERT_TRUE(writeSettingsWithDevice(config.path(), device.address()));
    ProgramProcess program(config.path());
    program.start();
    ASSERT_TRUE(program.started());
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(waitUntil([&] { return bus->isServiceRegistered(Service).value(); }, 20000));
    // The presets are read a second after the start.
    ASSERT_TRUE(
        waitUntil([&] { return watcher->property("Presets").toStringList().size() == 32; }, 20000));

    EXPECT_EQ(commandLine({"--preset", "17"}).exitCode, 0);
    EXPECT_EQ(commandLine({"--mono", "on"}).exitCode, 0);
    EXPECT_EQ(watcher->callControl("SetMono", false).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(commandLine({"--schedule", "on"}).exitCode, 0);
    EXPECT_EQ(watcher->callControl("SetScheduleMode", false).type(), QDBusMessage::ReplyMessage);
    // The switch is replied to at once and carried out on the station's
    // thread a moment later.
    EXPECT_TRUE(
        waitUntil([&] { return readFile(journal).contains("schedule mode off by bus"); }, 5000));
    program.kill();

    const QStringList lines = journalEvents(journal);
    EXPECT_TRUE(lines.contains("preset 33 (2 User: My preset 2) sent: command line: taken"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("mono on sent: command line: taken"));
    EXPECT_TRUE(lines.contains("mono off sent: bus: taken"));
    EXPECT_EQ(lines.filter("schedule mode"),
              (QStringList{"schedule mode on by command line", "schedule mode off by bus"}));
}

// --- the journal at the window's call sites ---------------------------------------------

// A simulated day in schedule mode against a healthy device: the timetable
// and each scheduled command are journaled once; the ticks in between,
// the day change reloading the same timetable included, add nothing.
TEST_F(ControlDbusTest, JournalOfAScheduledDayGrowsOnlyWithEvents)
{
    const QString week = config.path() + "/Veltrona/Week.sch";
    QByteArray bytes = "SCH.01\r\n0000000000\r\n";
    for (int slot = 0; slot < ScheduleSlotCount; ++slot)
        bytes += slot == 40 ? "2 | 1\r\n" : "-1 | -1\r\n"; // 10:00: preset 2, mono
    QDir().mkpath(config.path() + "/Veltrona");
    QFile file(week);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    fakeClock.set(QDate(2024, 6, 3), QTime(0, 0, 30));
    makeForm(fakeClock);
    ui->scheduleTimer->setEnabled(false);
    ui->scheduleSwitch->setOn(true);
    const qsizetype before = journalEvents(journal).size();

    // One minute a step for a day and a quarter hour: every status tick is
    // answered, so the device never counts as lost.
    for (int minute = 0; minute < 24 * 60 + 15; ++minute) {
        StationCoreTestSeam::scheduleTick(form->station);
        StationCoreTestSeam::statusTick(form->station);
        fakeClock.advance(60 * 1000);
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

// The schedule editor's Save, failed and then done (journaled by the
// window's station), and a settings value that could not be written.
TEST_F(ControlDbusTest, JournalOfSavesAndFailedWrites)
{
    AppPaths::initialise();
    const QString folder = AppPaths::dataDirectory();
    StationCore station; // the window's station, which the editor saves through
    ScheduleEditor editor(nullptr, station);
    auto *dayList = editor.findChild<QComboBox *>("dayList");
    auto *saveButton = editor.findChild<QPushButton *>("saveButton");
    ASSERT_TRUE(dayList && saveButton);
    const qsizetype before = journalEvents(journal).size();

    ASSERT_TRUE(QDir(folder).mkdir("Saturday.sch")); // cannot be replaced by a file
    for (const QString day : {"Saturday.sch", "Sunday.sch"}) {
        dayList->setCurrentIndex(dayList->findText(day));
        saveButton->click();
    }
    // Seen here, so no longer an unexpected box.
    const QStringList saveErrors = std::exchange(errorBoxes, {});
    EXPECT_EQ(saveErrors, QStringList{"Save error"});

    // The settings file cannot be written where a folder stands in its way.
    ASSERT_TRUE(QDir().mkpath(AppPaths::settingsFile() + "/blocked"));
    EXPECT_FALSE(Settings::writeText(Settings::Section, Settings::WorkModeKey, "2"));

    // The saves and the failed write; the station's reading of today's
    // timetable after the save is journaled too, by the day of the week.
    QStringList lines;
    for (const QString &line : journalEvents(journal).mid(before)) {
        if (line.startsWith("timetable save") || line.startsWith("settings write"))
            lines << line;
    }
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("timetable save failed: " + folder + "/Saturday.sch ("));
    EXPECT_EQ(lines[1], "timetable saved: " + folder + "/Sunday.sch");
    EXPECT_EQ(lines[2],
              "settings write failed: " + AppPaths::settingsFile() + " (Settings/workMode)");
}

} // namespace

#include "test_control_dbus.moc"
