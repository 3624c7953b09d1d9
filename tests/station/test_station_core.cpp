// The station without any window, end to end against the device simulator:
// the catalogue, the status monitor, the operator's and the timetable's
// commands, in the order and with the texts the window program has always had.
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "schedule/ScheduleTestSupport.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"
#include "station/StationProxy.h"
#include "support/StationCoreTestSeam.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <set>

using namespace talvoris::control;
using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::station;

namespace {

class StationCoreTest : public StationFixture
{
protected:
    int changes = 0;

    void SetUp() override
    {
        StationFixture::SetUp();
        device.setCurrentPreset(0);
    }

    void start() override
    {
        StationFixture::start();
        QObject::connect(station.get(), &Station::changed, [this] { ++changes; });
    }

    void scheduleTickAt(const QTime &time)
    {
        clock.advance(clock.localTime().time().msecsTo(time));
        StationCoreTestSeam::scheduleTick(*station);
    }

    std::vector<std::string> commands() const
    {
        return device.targets({DevicePaths::StatusDocument.toStdString(),
                               DevicePaths::OutputModeDocument.toStdString()});
    }
};

TEST_F(StationCoreTest, CatalogueStatusCommandsAndTimetableWithoutAWindow)
{
    // A device stored, schedule mode on, and a timetable with 6 Factory and
    // mono on from 10:00.
    writeData(QStringLiteral("Marlo.ini"),
              "[Settings]\r\nhostIP=" + QByteArray::fromStdString(device.address()) +
                  "\r\nworkMode=2\r\n");
    writeData(QStringLiteral("Week.sch"), scheduleBytes({{40, {5, 1}}}));
    clock.set(QDate(2024, 6, 3), QTime(10, 7));
    start();
    EXPECT_EQ(station->deviceAddress(), QString::fromStdString(device.address()));
    EXPECT_TRUE(station->state().scheduleMode);

    // Nothing goes out before the catalogue has told the device's numbering.
    scheduleTickAt(QTime(10, 7, 1));
    EXPECT_EQ(device.requestCount(), 0u);

    // The catalogue first, a second after the start, then the status
    // monitor. With the numbering known, the timetable's quarter hour goes
    // out: its preset, then its mono code, once.
    StationCoreTestSeam::catalogueTick(*station);
    EXPECT_EQ(commands(), (std::vector<std::string>{"/syscmd.cgi?curPST=05",
                                                    monoCommandPath(true).toStdString()}));
    EXPECT_TRUE(StationCoreTestSeam::statusMonitorRunning(*station));
    ControlSnapshot state = station->state();
    ASSERT_EQ(state.presets.size(), 32);
    EXPECT_EQ(state.presets.first(), QStringLiteral("1 Factory: Rock"));
    EXPECT_EQ(state.currentPreset, QStringLiteral("1 Factory: Rock"));
    device.clearRequests();
    scheduleTickAt(QTime(10, 7, 2));
    scheduleTickAt(QTime(10, 7, 3));
    EXPECT_TRUE(commands().empty()) << "each difference once";
    EXPECT_EQ(station->selectedPosition(), 5);
    EXPECT_TRUE(station->monoSwitchOn());
    EXPECT_EQ(station->state().scheduleFile, QStringLiteral("Week.sch"));
    EXPECT_EQ(station->state().timetableState, TimetableState::Loaded);

    // The status monitor shows what the device runs, and sends nothing.
    device.clearRequests();
    StationCoreTestSeam::statusTick(*station);
    StationCoreTestSeam::statusTick(*station);
    EXPECT_TRUE(commands().empty());
    state = station->state();
    EXPECT_TRUE(state.deviceReachable);
    EXPECT_EQ(state.currentPreset, QStringLiteral("6 Factory: Dance"));
    EXPECT_EQ(state.currentPresetPosition, 5);
    EXPECT_EQ(state.output, OutputMode::Mono);

    // The operator's choice goes out before the call returns, once.
    const int before = changes;
    station->selectPreset(3);
    EXPECT_EQ(commands(), std::vector<std::string>{"/syscmd.cgi?curPST=03"});
    EXPECT_GT(changes, before) << "the views hear of the choice";
    station->selectPreset(3);
    EXPECT_EQ(commands().size(), 1u) << "a position already chosen sends nothing";

    // The next quarter hour puts the timetable's preset back.
    device.clearRequests();
    scheduleTickAt(QTime(10, 15));
    EXPECT_EQ(commands(), std::vector<std::string>{"/syscmd.cgi?curPST=05"});

    EXPECT_EQ(
        journalEvents(journal),
        (QStringList{
            "schedule mode on at start-up",
            "timetable loaded: " + config.path() + "/Veltrona/Week.sch",
            "catalogue loaded from " + QString::fromStdString(device.address()) + ": 32 presets",
            "preset 5 (6 Factory: Dance) sent: timetable 10:00 (Week.sch): taken",
            "mono on sent: timetable 10:00 (Week.sch): taken",
            "preset 3 (4 Factory: Classic) sent: operator: taken",
            "preset 5 (6 Factory: Dance) sent: timetable 10:15 (Week.sch): taken",
        }));
}

// The station's catalogue as the schedule editor compares it.
std::vector<std::string> entryTexts(const QVector<PresetCatalogue::Entry> &entries)
{
    std::vector<std::string> texts;
    for (const PresetCatalogue::Entry &entry : entries)
        texts.push_back(std::to_string(entry.number) + " " + entry.name.toStdString() + " / " +
                        entry.text.toStdString());
    return texts;
}

// The station's state is typed, in step with the read-outs: lost exactly
// while the read-out says "Device not found." and no answer came since,
// whatever preset text the read-out keeps; the output mode, the timetable's
// state, the preset numbers and positions and the intent each of their
// kinds. Every state the station publishes on the way, turned into the
// bus's properties and read back as a window attached to a service reads
// them, gives the same state; and the preset list's texts give back the
// catalogue the station hands out.
TEST_F(StationCoreTest, TypedStateSurvivesTheBus)
{
    DeviceSimulator other;
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(other.setDown(true));
    other.setUserPresets({32, 33});
    other.setPresetName(33, "Evening talk");
    writeData(QStringLiteral("Marlo.ini"),
              "[Settings]\r\nhostIP=" + QByteArray::fromStdString(device.address()) + "\r\n");
    start();
    std::vector<ControlSnapshot> published;
    QObject::connect(station.get(), &Station::changed,
                     [&] { published.push_back(station->state()); });

    struct Expected
    {
        Reachability reachability;
        const char *readOut;
        OutputMode output;
        const char *outputText;
    };
    const auto check = [&](const char *step, const Expected &expected) {
        SCOPED_TRACE(step);
        const ControlSnapshot state = station->state();
        EXPECT_EQ(state.reachability, expected.reachability);
        EXPECT_EQ(state.deviceReachable, expected.reachability == Reachability::Answering);
        EXPECT_EQ(state.currentPreset, QString::fromUtf8(expected.readOut));
        EXPECT_EQ(state.output, expected.output);
        EXPECT_EQ(Station::outputModeText(state.output), QString::fromUtf8(expected.outputText));
        EXPECT_EQ(state.presets.size(), station->presetCatalogue().size());
        EXPECT_EQ(entryTexts(presetEntriesOfTexts(state.presets)),
                  entryTexts(station->presetCatalogue()));
        published.push_back(state);
    };

    check("before the first request",
          {Reachability::Waiting, "Waiting the device...", OutputMode::Stereo, "Stereo"});
    EXPECT_TRUE(station->presetCatalogue().isEmpty());
    StationCoreTestSeam::catalogueTick(*station);
    check("the catalogue answered",
          {Reachability::Answering, "1 Factory: Rock", OutputMode::Stereo, "Stereo"});
    EXPECT_EQ(station->state().currentPresetNumber, 0);
    EXPECT_EQ(station->state().currentPresetPosition, 0);
    device.setMono(true);
    StationCoreTestSeam::statusTick(*station);
    StationCoreTestSeam::statusTick(*station); // every other tick reads the output mode
    check("mono reported", {Reachability::Answering, "1 Factory: Rock", OutputMode::Mono, "Mono"});

    // Another device that does not answer: nothing is known of it yet, and
    // the read-outs keep what the last one reported.
    station->setDeviceAddress(QString::fromStdString(other.address()));
    check("changed to a silent device",
          {Reachability::Waiting, "1 Factory: Rock", OutputMode::Mono, "Mono"});
    StationCoreTestSeam::statusTick(*station);
    check("its status request failed",
          {Reachability::NotFound, "Device not found.", OutputMode::Mono, "Mono"});

    // It answers, but without the current preset: found, though the
    // read-out still says otherwise.
    other.overrideCurPst(std::nullopt);
    ASSERT_TRUE(other.setDown(false));
    StationCoreTestSeam::statusTick(*station);
    check("answers without CUR_PST",
          {Reachability::Answering, "Device not found.", OutputMode::Stereo, "Stereo"});

    // Its catalogue, with a user preset: the numbers are the device's.
    other.clearCurPstOverride();
    other.setCurrentPreset(33);
    StationCoreTestSeam::catalogueTick(*station);
    check("the other catalogue answered",
          {Reachability::Answering, "2 User: Evening talk", OutputMode::Stereo, "Stereo"});
    const QVector<PresetCatalogue::Entry> catalogue = station->presetCatalogue();
    ASSERT_FALSE(catalogue.isEmpty());
    EXPECT_EQ(catalogue.constLast().number, 33);
    EXPECT_EQ(catalogue.constLast().name, QStringLiteral("Evening talk"));
    EXPECT_EQ(station->state().currentPresetNumber, 33);
    EXPECT_EQ(station->state().currentPresetPosition, catalogue.size() - 1);

    // The operator's intent, both output modes and a preset.
    station->setMono(true);
    station->setMono(false);
    station->selectPreset(0);
    EXPECT_EQ(station->state().intendedPresetNumber, 0);
    EXPECT_EQ(station->state().intendedOutput, OutputMode::Stereo);

    // A timetable in force, then one that is rejected.
    writeData(QStringLiteral("Week.sch"), scheduleBytes({{40, {5, 1}}}));
    station->reloadTimetable();
    EXPECT_EQ(station->state().timetableState, TimetableState::Loaded);
    writeData(QStringLiteral("Week.sch"), "SCH.02\r\n");
    station->reloadTimetable();
    EXPECT_EQ(station->state().timetableState, TimetableState::Rejected);

    ASSERT_FALSE(published.empty());
    std::set<TimetableState> timetableStates;
    std::set<std::optional<OutputMode>> intendedOutputs;
    std::set<std::optional<int>> presetNumbers;
    for (const ControlSnapshot &state : published) {
        SCOPED_TRACE(state.currentPreset.toStdString() + " / " +
                     Station::outputModeText(state.output).toStdString());
        ControlSnapshot read;
        StationProxy::readBusProperties(state.busProperties(), read);
        EXPECT_TRUE(read == state);
        EXPECT_EQ(read.reachability, state.reachability);
        EXPECT_EQ(read.output, state.output);
        EXPECT_EQ(read.timetableState, state.timetableState);
        EXPECT_EQ(read.currentPresetNumber, state.currentPresetNumber);
        EXPECT_EQ(read.currentPresetPosition, state.currentPresetPosition);
        EXPECT_EQ(read.intendedPresetNumber, state.intendedPresetNumber);
        EXPECT_EQ(read.intendedOutput, state.intendedOutput);
        // The properties one by one, as announcements bring them.
        const QVariantMap bus = state.busProperties();
        EXPECT_EQ(ControlBus::reachabilityOf(bus.value(ControlProperty::DeviceReachable).toBool(),
                                             bus.value(ControlProperty::CurrentPreset).toString()),
                  state.reachability);
        EXPECT_EQ(ControlBus::outputModeOfText(bus.value(ControlProperty::OutputMode).toString()),
                  state.output);
        EXPECT_EQ(ControlBus::timetableStateOfText(
                      bus.value(ControlProperty::ScheduleFileState).toString()),
                  state.timetableState);
        timetableStates.insert(state.timetableState);
        intendedOutputs.insert(state.intendedOutput);
        presetNumbers.insert(state.currentPresetNumber);
    }
    // Every kind went through.
    EXPECT_EQ(timetableStates.size(), 3u);
    EXPECT_EQ(intendedOutputs.size(), 3u);
    EXPECT_TRUE(presetNumbers.count(std::nullopt) && presetNumbers.count(0) &&
                presetNumbers.count(33));
    // What a window attached to a service knows before its first reading.
    EXPECT_EQ(ControlBus::outputModeOfText(QString()), OutputMode::Unknown);
    EXPECT_EQ(ControlBus::reachabilityOf(false, QString()), Reachability::Waiting);
    EXPECT_EQ(ControlBus::timetableStateOfText(QString()), TimetableState::None);
}

// The station's answers to other programs: taken only when the device took
// the command, refused before anything is sent when it names no preset.
TEST_F(StationCoreTest, RequestsAreAnsweredWithWhatTheDeviceDid)
{
    writeData(QStringLiteral("Marlo.ini"),
              "[Settings]\r\nhostIP=" + QByteArray::fromStdString(device.address()) + "\r\n");
    start();
    StationCoreTestSeam::catalogueTick(*station);
    device.clearRequests();

    using Source = journal::CommandSource;
    EXPECT_EQ(station->selectPresetOnRequest(32, Source::Bus).kind,
              CommandAnswer::Kind::InvalidArgument);
    EXPECT_EQ(station->selectPresetOnRequest(17, Source::Bus).kind, CommandAnswer::Kind::Taken);
    EXPECT_EQ(station->setMonoOnRequest(true, Source::CommandLine).kind,
              CommandAnswer::Kind::Taken);
    ASSERT_TRUE(device.setDown(true));
    const CommandAnswer lost = station->setMonoOnRequest(false, Source::Bus);
    EXPECT_EQ(lost.kind, CommandAnswer::Kind::NotTaken);
    EXPECT_EQ(lost.text, QStringLiteral("device not reachable: the choice is kept and sent when "
                                        "the device answers"));
    ASSERT_TRUE(device.setDown(false));
    EXPECT_EQ(commands(), (std::vector<std::string>{"/syscmd.cgi?curPST=21",
                                                    monoCommandPath(true).toStdString()}));
}

// The station needs no GUI: neither Qt Gui nor Qt Widgets is even loaded.
TEST_F(StationCoreTest, RunsWithoutAnyGuiLibrary)
{
    start();
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Core"));
    EXPECT_FALSE(mapped.contains("libQt6Gui"));
    EXPECT_FALSE(mapped.contains("libQt6Widgets"));
}

// A timetable saved through the station: written as sent, journaled, and
// in force as today's at once; a file that cannot be written is journaled
// and its reason comes back.
TEST_F(StationCoreTest, SavedTimetableIsWrittenJournaledAndReadAgain)
{
    clock.set(QDate(2024, 6, 3), QTime(10, 7)); // a Monday
    start();
    StationCoreTestSeam::stopScheduleTicks(*station);
    const QString folder = config.path() + QStringLiteral("/Veltrona");
    EXPECT_EQ(station->state().scheduleFile, StationCore::NoTimetableText);

    QStringList answers;
    QObject caller;
    const auto save = [&](const QString &name, const QByteArray &content) {
        const qsizetype before = answers.size();
        station->saveTimetable(name, content, &caller,
                               [&](const QString &error) { answers << error; });
        EXPECT_EQ(answers.size(), before + 1) << "answered once, at once on this thread";
        return answers.value(before, QStringLiteral("(no answer)"));
    };

    const QByteArray week = scheduleBytes({{40, {5, 1}}, {95, {47, 0}}});
    EXPECT_EQ(save(QStringLiteral("Week.sch"), week), QString());
    EXPECT_EQ(readBytes(folder + QStringLiteral("/Week.sch")), week);
    EXPECT_EQ(station->state().scheduleFile, QStringLiteral("Week.sch"));
    EXPECT_EQ(station->state().timetableState, TimetableState::Loaded);

    // Another day's file is stored but leaves today's in force.
    const QByteArray date = scheduleBytes({{0, {-1, 1}}});
    EXPECT_EQ(save(QStringLiteral("2024-12-25.sch"), date), QString());
    EXPECT_EQ(readBytes(folder + QStringLiteral("/2024-12-25.sch")), date);
    EXPECT_EQ(station->state().scheduleFile, QStringLiteral("Week.sch"));

    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("Saturday.sch"))); // cannot be replaced
    const QString failure = save(QStringLiteral("Saturday.sch"), week);
    EXPECT_FALSE(failure.isEmpty());

    // No one to tell: the save is made all the same.
    bool called = false;
    station->saveTimetable(QStringLiteral("Sunday.sch"), week, nullptr,
                           [&](const QString &) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(readBytes(folder + QStringLiteral("/Sunday.sch")), week);

    EXPECT_EQ(journalEvents(journal),
              (QStringList{
                  "timetable saved: " + folder + "/Week.sch",
                  "timetable loaded: " + folder + "/Week.sch",
                  "timetable saved: " + folder + "/2024-12-25.sch",
                  "timetable save failed: " + folder + "/Saturday.sch (" + failure + ")",
                  "timetable saved: " + folder + "/Sunday.sch",
              }));
}

// The name and the content come from outside (the bus): only the
// timetables' own names, and only a whole timetable as the program writes
// it. A refused save touches no file and journals nothing.
TEST_F(StationCoreTest, SaveRefusesOtherNamesAndContent)
{
    clock.set(QDate(2024, 6, 3), QTime(10, 7));
    start();
    StationCoreTestSeam::stopScheduleTicks(*station);
    const QString folder = config.path() + QStringLiteral("/Veltrona");
    const QByteArray good = scheduleBytes({{40, {5, 1}}});
    writeData(QStringLiteral("Week.sch"), scheduleBytes({{1, {2, 0}}}));
    const QByteArray weekBefore = readBytes(folder + QStringLiteral("/Week.sch"));

    const QString names[] = {
        "../Week.sch",
        "/tmp/Week.sch",
        "sub/Week.sch",
        "Week.sch/",
        "./Week.sch",
        "week.sch",
        "Week.SCH",
        "Marlo.ini",
        "Week",
        "Week.sch.tmp",
        "",
        "Someday.sch",
        "2024-02-30.sch",
        "2024-1-05.sch",
        "on-air.state",
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(StationCore::timetableSaveRefusal(name, good).isEmpty());
        EXPECT_FALSE(station->storeTimetable(name, good).isEmpty());
    }
    for (const char *name :
         {"Week.sch", "Sunday.sch", "Monday.sch", "Saturday.sch", "2024-02-29.sch"})
        EXPECT_EQ(StationCore::timetableSaveRefusal(QString::fromLatin1(name), good), QString())
            << name;

    QByteArray lowerPreset = good;
    lowerPreset.replace("5 | 1", "-2 | 1");
    const std::pair<const char *, QByteArray> contents[] = {
        {"empty", QByteArray()},
        {"no timetable", "not a timetable\r\n"},
        {"the header alone", "SCH.01\r\n0000000000\r\n"},
        {"the newer version", scheduleBytes({{40, {5, 1}}}, "SCH.02\r\n")},
        {"95 slots", good.left(good.size() - 9)},
        {"a slot line without its line end", good.left(good.size() - 2)},
        {"a 97th line", good + "-1 | -1\r\n"},
        {"a preset code past 47", scheduleBytes({{3, {48, -1}}})},
        {"a preset code below -1", lowerPreset},
        {"a mono code of 2", scheduleBytes({{3, {-1, 2}}})},
        {"a line written otherwise", QByteArray(good).replace("5 | 1", "5|1")},
        {"a line the reader takes as 0", QByteArray(good).replace("5 | 1", "x | 1")},
        {"another header", QByteArray(good).replace("0000000000", "0000000001")},
        {"bare LF line ends", QByteArray(good).replace("\r\n", "\n")},
        {"far too long", good + QByteArray(8000, ' ')},
    };
    for (const auto &[what, content] : contents) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(
            StationCore::timetableSaveRefusal(QStringLiteral("Week.sch"), content).isEmpty());
        QString answer = QStringLiteral("(no answer)");
        QObject caller;
        station->saveTimetable(QStringLiteral("Week.sch"), content, &caller,
                               [&](const QString &error) { answer = error; });
        EXPECT_FALSE(answer.isEmpty());
    }
    EXPECT_EQ(readBytes(folder + QStringLiteral("/Week.sch")), weekBefore);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{QStringLiteral("Week.sch")}));
    EXPECT_FALSE(QFile::exists(config.path() + QStringLiteral("/Week.sch")));
    EXPECT_EQ(journalEvents(journal), QStringList{}) << "a refused save journals nothing";
    EXPECT_EQ(station->state().scheduleFile, StationCore::NoTimetableText) << "nothing read again";
}

} // namespace

// A choice by hand survives a restart of the station within its quarter hour:
// the device, back with its power-on preset, gets the operator's choice, not
// the timetable's. A state file that is unreadable, from another device or
// too old is ignored, with its journal line, and the timetable's preset goes out.
TEST_F(StationCoreTest, AChoiceByHandSurvivesARestart)
{
    const QByteArray address = QByteArray::fromStdString(device.address());
    writeData(QStringLiteral("Marlo.ini"),
              "[Settings]\r\nhostIP=" + address + "\r\nworkMode=2\r\n");
    writeData(QStringLiteral("Week.sch"), scheduleBytes({{40, {5, -1}}}));
    clock.set(QDate(2024, 6, 3), QTime(10, 5));
    start();
    scheduleTickAt(QTime(10, 5, 1));
    StationCoreTestSeam::catalogueTick(*station);
    station->selectPreset(3);
    ASSERT_EQ(commands(),
              (std::vector<std::string>{"/syscmd.cgi?curPST=05", "/syscmd.cgi?curPST=03"}));
    station.reset();

    // The device restarted too, with its power-on preset.
    device.setCurrentPreset(0);
    device.clearRequests();
    clock.advance(60 * 1000);
    start();
    scheduleTickAt(QTime(10, 6, 1));
    StationCoreTestSeam::catalogueTick(*station);
    EXPECT_EQ(commands(), std::vector<std::string>{"/syscmd.cgi?curPST=03"});
    EXPECT_EQ(station->state().intendedBy, QStringLiteral("operator 10:05"));
    station.reset();

    const QString stateFile = config.path() + QStringLiteral("/on-air.state");
    const qint64 now = QDateTime(QDate(2024, 6, 3), QTime(10, 7), Qt::UTC).toMSecsSinceEpoch();
    const auto stateFor = [](const QByteArray &device, qint64 since) {
        return "[OnAir]\ndevice=" + device + "\npreset=3\npreset.position=3\npreset.by=operator\n" +
               "preset.why=operator\npreset.since=" + QByteArray::number(since) + "\n";
    };
    struct Case
    {
        const char *what;
        QByteArray bytes;
        const char *reason;
    };
    const Case cases[] = {
        {"unreadable", QByteArray("\x01\x02 not a state file"), "unreadable"},
        {"another device", stateFor("192.0.2.1:80", now - 60 * 1000), "another device"},
        {"too old", stateFor(address, now - 20 * 60 * 1000), "too old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes(stateFile, c.bytes));
        device.setCurrentPreset(0);
        device.clearRequests();
        clock.set(QDate(2024, 6, 3), QTime(10, 7));
        start();
        scheduleTickAt(QTime(10, 7, 1));
        StationCoreTestSeam::catalogueTick(*station);
        EXPECT_EQ(commands(), std::vector<std::string>{"/syscmd.cgi?curPST=05"});
        EXPECT_TRUE(journalEvents(journal).contains(QStringLiteral("on-air state ignored: ") +
                                                    stateFile + " (" + c.reason + ")"))
            << journalEvents(journal).join('\n').toStdString();
        station.reset();
    }
}

// The runner speaks a moment after the quarter hour begins. A change seen
// on the device or a choice made before its word gives way to the
// timetable; one made since the quarter hour began stands until the next.
TEST_F(StationCoreTest, TheLaterWordStandsAtTheQuarterHour)
{
    struct Case
    {
        const char *name;
        QTime at;        // when the device's change is seen, or the choice made
        bool frontPanel; // the device's own change; otherwise the operator's choice
        std::vector<std::string> sentAtTheQuarterHour;
    };
    const std::vector<Case> cases = {
        {"front panel seen before the quarter hour",
         QTime(10, 14, 59, 900),
         true,
         {"/syscmd.cgi?curPST=05"}},
        {"front panel seen as the quarter hour began", QTime(10, 15, 0, 3), true, {}},
        {"operator before the quarter hour",
         QTime(10, 14, 59, 900),
         false,
         {"/syscmd.cgi?curPST=05"}},
        {"operator as the quarter hour began", QTime(10, 15, 0, 2), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeData(QStringLiteral("Marlo.ini"),
                  "[Settings]\r\nhostIP=" + QByteArray::fromStdString(device.address()) +
                      "\r\nworkMode=2\r\n");
        writeData(QStringLiteral("Week.sch"), scheduleBytes({{40, {5, -1}}}));
        device.setCurrentPreset(0);
        clock.set(QDate(2024, 6, 3), QTime(10, 7));
        start();
        StationCoreTestSeam::stopScheduleTicks(*station);
        StationCoreTestSeam::catalogueTick(*station);
        scheduleTickAt(QTime(10, 7, 1));
        StationCoreTestSeam::statusTick(*station);
        ASSERT_EQ(device.currentPreset(), 5);

        clock.advance(clock.localTime().time().msecsTo(c.at));
        if (c.frontPanel) {
            device.setCurrentPreset(7);
            StationCoreTestSeam::statusTick(*station);
            ASSERT_EQ(station->state().intendedPresetNumber, 7);
        } else {
            station->selectPreset(7);
            ASSERT_EQ(device.currentPreset(), 7);
        }
        device.clearRequests();
        scheduleTickAt(QTime(10, 15, 0, 5));
        EXPECT_EQ(commands(), c.sentAtTheQuarterHour);
        EXPECT_EQ(station->state().intendedPresetNumber, c.sentAtTheQuarterHour.empty() ? 7 : 5);
        station.reset();
        QFile::remove(config.path() + QStringLiteral("/on-air.state"));
    }
}

// Everything that reads the time for the station reads the clock it was
// built with: the left-over temporary of an interrupted settings save goes
// once it is a minute old by that clock (by the file system's it was written
// just now), the journal's lines carry its time, and a device's absence is
// measured on it.
TEST_F(StationCoreTest, EverythingReadsTheStationsClock)
{
    const QByteArray address = QByteArray::fromStdString(device.address());
    const QString temporary = config.path() + QStringLiteral("/Veltrona/Marlo.ini.AbCdEf");
    const struct
    {
        qint64 clockAheadSeconds;
        bool removed;
    } ages[] = {{30, false}, {90, true}};
    for (const auto &age : ages) {
        SCOPED_TRACE(age.clockAheadSeconds);
        writeData(QStringLiteral("Marlo.ini"), "[Settings]\r\nhostIP=" + address + "\r\n");
        writeData(QStringLiteral("Marlo.ini.AbCdEf"), "[Settings]\r\n");
        clock.setLocal(QDateTime::currentDateTimeUtc().addSecs(age.clockAheadSeconds));
        start();
        EXPECT_EQ(!QFile::exists(temporary), age.removed);
        station.reset();
        QFile::remove(temporary);
    }

    clock.set(QDate(2024, 6, 3), QTime(10, 7));
    start();
    StationCoreTestSeam::catalogueTick(*station);
    StationCoreTestSeam::stopStatusMonitor(*station);
    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(*station);
    clock.advance(125 * 1000);
    ASSERT_TRUE(device.setDown(false));
    StationCoreTestSeam::statusTick(*station);

    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const auto lineOf = [&](const QByteArray &event) {
        for (const QByteArray &line : lines)
            if (line.contains(event))
                return QString::fromUtf8(line);
        return QString();
    };
    const QString lost = journal::lineFor(QDateTime(QDate(2024, 6, 3), QTime(10, 7), Qt::UTC),
                                          QStringLiteral("device lost at ") + address +
                                              QStringLiteral(": not reachable ("));
    EXPECT_TRUE(lineOf("device lost at ").startsWith(lost))
        << lineOf("device lost at ").toStdString();
    EXPECT_EQ(lineOf("device found again at "),
              journal::lineFor(QDateTime(QDate(2024, 6, 3), QTime(10, 9, 5), Qt::UTC),
                               QStringLiteral("device found again at ") + address +
                                   QStringLiteral(", away 2 min 5 s")));
}
