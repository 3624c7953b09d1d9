#include "ScheduleTestSupport.h"
#include "schedule/ScheduleRunner.h"

#include "journal/Journal.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/WindowWithStation.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"
#include "ui/ScheduleEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <memory>
#include <optional>

using namespace talvoris::control;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::schedule;
using namespace talvoris::station;
using namespace talvoris::ui;

// --- the runner's rules ------------------------------------------------------

TEST(ScheduleRunnerRules, SlotOfTheDay)
{
    const std::pair<QTime, int> cases[] = {
        {QTime(0, 0), 0},    {QTime(0, 14, 59), 0}, {QTime(0, 15), 1},   {QTime(10, 7), 40},
        {QTime(10, 15), 41}, {QTime(12, 0), 48},    {QTime(23, 45), 95}, {QTime(23, 59, 59), 95},
    };
    for (const auto &[time, slot] : cases)
        EXPECT_EQ(scheduleSlotOf(time), slot) << time.toString().toStdString();
}

TEST(ScheduleRunnerRules, PresetCarriedForwardToAListPosition)
{
    struct Case
    {
        const char *what;
        SlotMap entries;
        int slot;
        int userPresetOffset;
        std::optional<int> position;
    };
    const Case cases[] = {
        {"earlier code carried over empty entries", {{8, {5, -1}}}, 40, 16, 5},
        {"nothing before the first code", {{8, {5, -1}}}, 7, 16, std::nullopt},
        {"the current slot's own code", {{8, {5, -1}}, {40, {9, -1}}}, 40, 16, 9},
        {"a later slot does not count", {{41, {9, -1}}}, 40, 16, std::nullopt},
        {"user preset with 16 factory presets", {{0, {40, -1}}}, 10, 16, 24},
        {"user preset with 32 factory presets", {{0, {40, -1}}}, 10, 0, 40},
        {"user preset with 20 factory presets", {{0, {35, -1}}}, 10, 12, 23},
        {"factory preset 31", {{0, {31, -1}}}, 95, 16, 31},
        {"99 stops the carry", {{0, {3, -1}}, {20, {99, -1}}}, 20, 16, std::nullopt},
        {"99 stops it later too", {{0, {3, -1}}, {20, {99, -1}}}, 60, 16, std::nullopt},
        {"before the 99 the carry holds", {{0, {3, -1}}, {20, {99, -1}}}, 19, 16, 3},
        {"a valid code after the 99", {{0, {3, -1}}, {20, {99, -1}}, {30, {7, -1}}}, 31, 16, 7},
        {"48 is no preset", {{0, {48, -1}}}, 0, 16, std::nullopt},
        {"-2 is no preset", {{0, {4, -1}}, {1, {-2, -1}}}, 1, 16, std::nullopt},
        {"mono codes play no part", {{0, {4, 1}}, {5, {-1, 0}}}, 5, 16, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scheduledPresetPosition(timetable(c.entries), c.slot, c.userPresetOffset),
                  c.position)
            << c.what;
}

TEST(ScheduleRunnerRules, MonoSwitchFollowsOnlyZeroAndOne)
{
    struct Case
    {
        int code;
        bool on;
        std::optional<bool> target;
    };
    const Case cases[] = {
        {0, true, false},         {0, false, std::nullopt}, {1, false, true},
        {1, true, std::nullopt},  {-1, true, std::nullopt}, {-1, false, std::nullopt},
        {2, false, std::nullopt}, {2, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scheduledMonoSwitch(c.code, c.on), c.target) << c.code << " " << c.on;
}

// --- the runner in the main window -------------------------------------------

namespace {

const QDate Monday(2024, 6, 3);
const QDate Friday(2024, 5, 31);
const QDate Saturday(2024, 6, 1);

// The main window with a fake clock and its own empty data folder. No device
// address is stored, so nothing but the runner moves the two controls; the
// device's numbering counts as read (the default one), as after a catalogue load.
class RunnerTest : public ScheduleFolderTest
{
protected:
    QTemporaryDir state;
    QString journal = state.path() + "/talvoris.log";
    std::unique_ptr<WindowWithStation> form;
    std::optional<MainWindowControls> ui;
    std::unique_ptr<QSignalSpy> presetChanges;
    std::unique_ptr<QSignalSpy> monoChanges;

    void SetUp() override
    {
        ScheduleFolderTest::SetUp();
        journal::open(journal);
    }
    void TearDown() override { journal::close(); }

    void startForm()
    {
        form = std::make_unique<WindowWithStation>(clock);
        ui.emplace(*form);
        StationCoreTestSeam::markNumberingKnown(form->station);
        ui->scheduleTimer->stop(); // the test drives the tick itself
        presetChanges = std::make_unique<QSignalSpy>(&form->station, &StationCore::presetChosen);
        monoChanges = std::make_unique<QSignalSpy>(&form->station, &StationCore::monoChosen);
    }
    void scheduleMode(bool on) { ui->scheduleSwitch->setOn(on); }
    // The clock runs on to `time` (both clocks move), or, for an earlier
    // time, is set back to it.
    void tickAt(const QTime &time) { tickAt(clock.localTime().date(), time); }
    void tickAt(const QDate &date, const QTime &time)
    {
        const qint64 ms = clock.localTime().msecsTo(QDateTime(date, time, Qt::UTC));
        if (ms >= 0)
            clock.advance(ms);
        else
            clock.set(date, time);
        StationCoreTestSeam::scheduleTick(form->station);
    }
    // The next tick comes `ms` later on the monotonic clock and finds the
    // local clock at `time`: anything else than ms later is a step.
    void tickAfter(qint64 ms, const QTime &time)
    {
        clock.advanceMonotonic(ms);
        clock.setTime(time);
        StationCoreTestSeam::scheduleTick(form->station);
    }
    int selected() const { return ui->presetList->selectedIndex(); }
    bool mono() const { return ui->monoSwitch->isOn(); }
    // The journal's events that begin with `start`.
    QStringList journalLines(const QString &start) const
    {
        QStringList lines;
        for (const QString &line : journalEvents(journal))
            if (line.startsWith(start))
                lines << line;
        return lines;
    }
};

} // namespace

TEST_F(RunnerTest, CarriesThePresetForwardAndReassertsItEveryQuarterHour)
{
    writeFile("Week.sch", {{8, {5, -1}}});
    startForm();
    scheduleMode(true);

    tickAt(Monday, QTime(10, 7));
    EXPECT_EQ(selected(), 5);
    EXPECT_EQ(presetChanges->count(), 1);
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Week.sch");

    tickAt(QTime(10, 8));
    tickAt(QTime(10, 14, 59));
    EXPECT_EQ(presetChanges->count(), 1) << "the same quarter hour is handled once";

    tickAt(QTime(10, 15));
    EXPECT_EQ(presetChanges->count(), 1) << "a new quarter hour with the same preset sends nothing";
    tickAt(QTime(10, 20));
    ui->presetList->setSelectedIndex(3); // the operator, at 10:20
    tickAt(QTime(10, 21));
    tickAt(QTime(10, 29, 59));
    EXPECT_EQ(selected(), 3);
    tickAt(QTime(10, 30));
    EXPECT_EQ(selected(), 5) << "the scheduled preset comes back at the next quarter hour";
    EXPECT_EQ(presetChanges->count(), 3);
    EXPECT_EQ(monoChanges->count(), 0);
}

TEST_F(RunnerTest, InvalidCodeStopsTheCarryUntilTheNextValidOne)
{
    writeFile("Week.sch", {{0, {3, -1}}, {20, {99, -1}}, {30, {40, -1}}});
    startForm();
    scheduleMode(true);

    tickAt(Monday, QTime(4, 59));
    EXPECT_EQ(selected(), 3);
    tickAt(QTime(5, 0));
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(presetChanges->count(), 1);

    ui->presetList->setSelectedIndex(7); // the operator, at 05:10
    tickAt(QTime(5, 15));
    tickAt(QTime(7, 15));
    EXPECT_EQ(selected(), 7) << "from 05:00 on no preset is applied";
    tickAt(QTime(7, 30));
    EXPECT_EQ(selected(), 24) << "user preset 40 with 16 factory presets";
}

TEST_F(RunnerTest, MonoCodesApplyOnlyToTheirOwnSlot)
{
    writeFile("Week.sch", {{4, {-1, 1}}, {6, {-1, 0}}, {8, {-1, 7}}});
    startForm();
    scheduleMode(true);

    tickAt(Monday, QTime(1, 0));
    EXPECT_TRUE(mono());
    ui->monoSwitch->setOn(false); // the operator
    tickAt(QTime(1, 15));
    EXPECT_FALSE(mono()) << "an empty mono code is not carried forward";
    ui->monoSwitch->setOn(true);
    tickAt(QTime(1, 30));
    EXPECT_FALSE(mono());
    ui->monoSwitch->setOn(true);
    tickAt(QTime(2, 0));
    EXPECT_TRUE(mono()) << "a mono code other than 0 and 1 changes nothing";
    EXPECT_EQ(monoChanges->count(), 5);
    EXPECT_EQ(presetChanges->count(), 0);
    EXPECT_EQ(selected(), -1);
}

TEST_F(RunnerTest, SendsNothingWhenTheControlsAlreadyAgree)
{
    writeFile("Week.sch", {{40, {7, 1}}, {41, {7, 0}}});
    startForm();
    ui->presetList->setSelectedIndex(7);
    ui->monoSwitch->setOn(true);
    presetChanges->clear();
    monoChanges->clear();
    scheduleMode(true);

    tickAt(Monday, QTime(10, 7));
    EXPECT_EQ(presetChanges->count(), 0);
    EXPECT_EQ(monoChanges->count(), 0);
    tickAt(QTime(10, 15));
    EXPECT_EQ(presetChanges->count(), 0);
    EXPECT_EQ(monoChanges->count(), 1);
    EXPECT_FALSE(mono());
}

TEST_F(RunnerTest, NothingHappensInManualModeAndSwitchingOnAppliesTheCurrentSlot)
{
    writeFile("Week.sch", {{8, {5, -1}}, {40, {-1, 1}}});
    startForm();

    tickAt(Monday, QTime(10, 0));
    EXPECT_FALSE(StationCoreTestSeam::lastScheduleDay(form->station).isValid())
        << "manual mode does not even load a timetable";
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);

    clock.setTime(QTime(10, 7, 30));
    scheduleMode(true);
    EXPECT_EQ(presetChanges->count(), 0) << "the switch itself applies nothing";
    tickAt(QTime(10, 7, 31));
    EXPECT_EQ(selected(), 5);
    EXPECT_TRUE(mono());
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(form->station), Monday);

    // Off: the device keeps its state and the tick rests. The timetable is
    // reloaded on the same day only by a new day or the editor's closing.
    scheduleMode(false);
    writeFile("Week.sch", {{8, {6, -1}}});
    ui->monoSwitch->setOn(false);
    tickAt(QTime(10, 30));
    EXPECT_EQ(selected(), 5);
    scheduleMode(true);
    tickAt(QTime(10, 31));
    EXPECT_EQ(selected(), 5) << "the table loaded this morning still holds";
    EXPECT_TRUE(mono()) << "slot 42 has no mono code, so the day's last one (10:00) is in force";
}

TEST_F(RunnerTest, MidnightLoadsTheNewDaysFileAndAppliesSlotZero)
{
    writeFile("Week.sch", {{95, {9, -1}}});
    writeFile("Saturday.sch", {{0, {2, 1}}});
    startForm();
    scheduleMode(true);

    tickAt(Friday, QTime(23, 59, 59));
    EXPECT_EQ(selected(), 9);
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Week.sch");
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(form->station), Friday);

    tickAt(Saturday, QTime(0, 0, 0));
    EXPECT_EQ(form->window.controlSnapshot().scheduleFile, "Saturday.sch");
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Saturday.sch");
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(form->station), Saturday);
    EXPECT_EQ(selected(), 2);
    EXPECT_TRUE(mono());

    tickAt(Monday, QTime(0, 0, 1));
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Week.sch") << "no Monday.sch: the week file";
    EXPECT_EQ(selected(), 2) << "nothing before slot 95 on a week day";
}

// A holiday's own file takes over at the midnight that begins it and hands
// back to the usual files at the next; the weekday's file waits a week.
TEST_F(RunnerTest, MidnightChangesIntoAndOutOfADateFile)
{
    const QDate tuesday = Monday.addDays(1);
    writeFile("Week.sch", {{0, {7, 0}}, {95, {9, -1}}});
    writeFile("Tuesday.sch", {{0, {4, -1}}});
    writeFile("2024-06-04.sch", {{0, {2, 1}}, {60, {3, -1}}});
    startForm();
    scheduleMode(true);

    tickAt(Monday, QTime(23, 59, 59));
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Week.sch");
    EXPECT_EQ(selected(), 9);

    tickAt(tuesday, QTime(0, 0, 0));
    EXPECT_EQ(form->window.controlSnapshot().scheduleFile, "2024-06-04.sch");
    EXPECT_EQ(ui->scheduleFileLabel->text(), "2024-06-04.sch");
    EXPECT_EQ(selected(), 2);
    EXPECT_TRUE(mono());
    tickAt(QTime(15, 0));
    EXPECT_EQ(selected(), 3);

    tickAt(tuesday.addDays(1), QTime(0, 0, 0));
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Week.sch");
    EXPECT_EQ(selected(), 7);
    EXPECT_FALSE(mono());

    tickAt(tuesday.addDays(7), QTime(0, 15));
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Tuesday.sch");
    EXPECT_EQ(selected(), 4);
}

// Schedule mode left off for a while and turned on again on the same day
// number of a later month or year: a new day all the same.
TEST_F(RunnerTest, TheSameDayNumberInALaterMonthOrYearIsANewDay)
{
    struct Case
    {
        QDate later;
        QString file;
        int preset;
    };
    const Case cases[] = {
        {QDate(2024, 7, 3), "Wednesday.sch", 6}, // the next month, a Wednesday
        {QDate(2025, 6, 3), "Tuesday.sch", 7},   // the next year, a Tuesday
    };
    writeFile("Week.sch", {{8, {5, -1}}});
    writeFile("Wednesday.sch", {{8, {6, -1}}});
    writeFile("Tuesday.sch", {{8, {7, -1}}});
    for (const Case &c : cases) {
        startForm();
        scheduleMode(true);
        tickAt(Monday, QTime(10, 0));
        ASSERT_EQ(selected(), 5);
        scheduleMode(false);

        clock.set(c.later, QTime(10, 0));
        scheduleMode(true);
        StationCoreTestSeam::scheduleTick(form->station);
        EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(form->station), c.later);
        EXPECT_EQ(ui->scheduleFileLabel->text(), c.file);
        EXPECT_EQ(selected(), c.preset) << c.file.toStdString();
    }
}

// The window's label, the bus and the journal say the same about the
// timetable in force: none, a rejected file (named, so the operator knows
// which to mend, but applying nothing), or a loaded one.
TEST_F(RunnerTest, MissingAndRejectedFilesApplyNothing)
{
    startForm();
    scheduleMode(true);
    for (const QTime &t : {QTime(0, 0), QTime(6, 0), QTime(12, 30), QTime(23, 59)})
        tickAt(Monday, t);
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);
    EXPECT_EQ(ui->scheduleFileLabel->text(), "none found") << "nothing was opened";
    EXPECT_EQ(form->window.controlSnapshot().scheduleFile, "none found");
    EXPECT_EQ(ControlBus::timetableStateText(form->window.controlSnapshot().timetableState),
              "none");

    writeFile("Week.sch", {{0, {4, 1}}}, "SCH.02\r\n");
    tickAt(Monday.addDays(1), QTime(0, 0));
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Week.sch") << "a rejected file is named all the same";
    EXPECT_EQ(form->window.controlSnapshot().scheduleFile, "Week.sch");
    EXPECT_EQ(ControlBus::timetableStateText(form->window.controlSnapshot().timetableState),
              "rejected");
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);
    for (const ScheduleSlotCodes &s : StationCoreTestSeam::schedule(form->station))
        EXPECT_EQ(s.preset, -1);

    // A day with its own file, then a day with no file at all: the label
    // does not go on naming the last file.
    QFile::remove(file("Week.sch"));
    writeFile("Wednesday.sch", {{0, {4, -1}}});
    tickAt(Monday.addDays(2), QTime(0, 15));
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Wednesday.sch");
    EXPECT_EQ(ControlBus::timetableStateText(form->window.controlSnapshot().timetableState),
              "loaded");
    EXPECT_EQ(selected(), 4);
    tickAt(Monday.addDays(3), QTime(0, 30));
    EXPECT_EQ(ui->scheduleFileLabel->text(), "none found");
    EXPECT_EQ(form->window.controlSnapshot().scheduleFile, "none found");
    EXPECT_EQ(ControlBus::timetableStateText(form->window.controlSnapshot().timetableState),
              "none");

    EXPECT_EQ(journalLines("timetable "),
              (QStringList{"timetable loaded: none found",
                           "timetable rejected: Week.sch (not a timetable of this version)",
                           "timetable loaded: " + file("Wednesday.sch"),
                           "timetable loaded: none found"}));
}

// A date's own file that exists but is rejected is passed over, as if it
// were absent: the weekday's file or the week file runs the day. Weekday
// files and the week file keep their rule: rejected means an empty table.
TEST_F(RunnerTest, RejectedDateFileFallsBackToTheWeekdayOrWeekFile)
{
    const QDate christmas(2026, 12, 25); // a Friday
    QByteArray noise(50 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(25).fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                   noise.size() / sizeof(quint32));
    const QByteArray wrongVersion = scheduleBytes({{0, {1, 1}}}, "SCH.02\r\n");
    struct Case
    {
        const char *what;
        QByteArray dateFile;
        bool friday;         // Friday.sch: preset 4 from 00:00
        bool fridayRejected; // ... with a version line of another version
        bool week;           // Week.sch: preset 6 from 00:00
        QString label;
        QString state;
        int preset;
        QStringList lines;
    };
    const QString dateLine =
        "timetable rejected: 2026-12-25.sch (not a timetable of this version); ";
    const Case cases[] = {
        {"another version, Friday.sch there",
         wrongVersion,
         true,
         false,
         true,
         "Friday.sch",
         "loaded",
         4,
         {dateLine + "using Friday.sch"}},
        {"50 MB of random bytes, only Week.sch",
         noise,
         false,
         false,
         true,
         "Week.sch",
         "loaded",
         6,
         {dateLine + "using Week.sch"}},
        {"an empty file, only Week.sch",
         QByteArray(),
         false,
         false,
         true,
         "Week.sch",
         "loaded",
         6,
         {dateLine + "using Week.sch"}},
        {"Friday.sch rejected as well: an empty table, Week.sch is not used",
         wrongVersion,
         true,
         true,
         true,
         "Friday.sch",
         "rejected",
         -1,
         {dateLine + "using Friday.sch",
          "timetable rejected: Friday.sch (not a timetable of this version)"}},
        {"no other file",
         noise,
         false,
         false,
         false,
         "none found",
         "none",
         -1,
         {dateLine + "none found"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dataDir).removeRecursively();
        QDir().mkpath(dataDir);
        ASSERT_TRUE(writeBytes(file("2026-12-25.sch"), c.dateFile));
        if (c.friday)
            writeFile("Friday.sch", {{0, {4, -1}}}, c.fridayRejected ? "SCH.02\r\n" : "SCH.01\r\n");
        if (c.week)
            writeFile("Week.sch", {{0, {6, -1}}});
        startForm();
        scheduleMode(true);
        const qsizetype before = journalLines("timetable ").size();
        tickAt(christmas, QTime(9, 0));
        EXPECT_EQ(ui->scheduleFileLabel->text(), c.label);
        EXPECT_EQ(form->window.controlSnapshot().scheduleFile, c.label);
        EXPECT_EQ(ControlBus::timetableStateText(form->window.controlSnapshot().timetableState),
                  c.state);
        EXPECT_EQ(selected(), c.preset);
        EXPECT_EQ(journalLines("timetable ").mid(before), c.lines);
    }
}

// Who switched schedule mode on or off is journaled: the stored setting at
// start-up, the operator, or another program over the bus.
TEST_F(RunnerTest, ScheduleModeSwitchesAreJournaledWithWhoDidIt)
{
    ASSERT_TRUE(writeBytes(file("Marlo.ini"), "[Settings]\nworkMode=2\n"));
    startForm();
    ASSERT_TRUE(ui->scheduleSwitch->isOn());
    scheduleMode(false);
    scheduleMode(true);
    scheduleMode(true); // already on: nothing happens
    // As the bus hands them to the station.
    StationCoreTestSeam::scheduleModeRequest(form->station, false, journal::CommandSource::Bus);
    StationCoreTestSeam::scheduleModeRequest(form->station, true,
                                             journal::CommandSource::CommandLine);
    ui->presetList->setSelectedIndex(3);
    EXPECT_EQ(journalLines("schedule mode"),
              (QStringList{"schedule mode on at start-up", "schedule mode off by operator",
                           "schedule mode on by operator", "schedule mode off by bus",
                           "schedule mode on by command line"}));
    EXPECT_TRUE(journalLines("preset 3 sent").isEmpty()) << "no device is chosen: nothing goes out";
}

TEST_F(RunnerTest, ShortFileLeavesTheMissingSlotsEmpty)
{
    QByteArray bytes = "SCH.01\r\n0000000000\r\n";
    for (int k = 0; k < 10; ++k)
        bytes += k == 9 ? "4 | 1\r\n" : "-1 | -1\r\n";
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch", bytes));
    startForm();
    ScheduleTable leftovers; // a previous load's
    leftovers.fill({8, 0});
    StationCoreTestSeam::setSchedule(form->station, leftovers);
    scheduleMode(true);
    tickAt(Monday, QTime(20, 0));
    EXPECT_EQ(selected(), 4);
    EXPECT_TRUE(mono()) << "slot 80 is missing; the day's last mono code (02:15) is in force";
    EXPECT_EQ(StationCoreTestSeam::schedule(form->station)[80].preset, -1);
}

TEST_F(RunnerTest, UnreadableClockDoesNothing)
{
    writeFile("Week.sch", {{0, {4, 1}}});
    startForm();
    scheduleMode(true);
    clock.setReadable(false);
    StationCoreTestSeam::scheduleTick(form->station);
    StationCoreTestSeam::loadTodaysSchedule(form->station);
    EXPECT_FALSE(StationCoreTestSeam::lastScheduleDay(form->station).isValid());
    EXPECT_EQ(ui->scheduleFileLabel->text(), "none found") << "nothing was loaded";
    EXPECT_EQ(form->window.controlSnapshot().scheduleFile, "none found");
    EXPECT_EQ(ControlBus::timetableStateText(form->window.controlSnapshot().timetableState),
              "none");
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);
}

TEST_F(RunnerTest, PresetBeyondTheListIsSelectedAllTheSame)
{
    writeFile("Week.sch", {{0, {35, -1}}});
    startForm();
    ASSERT_EQ(ui->presetList->count(), 0);
    scheduleMode(true);
    tickAt(Monday, QTime(8, 0));
    EXPECT_EQ(selected(), 19);
    EXPECT_EQ(presetChanges->count(), 1);
}

// --- the clock stepping back or jumping ---------------------------------------

// Whatever the clock does, the tick applies the quarter hour the timetable
// has in force, except after a correction of up to a minute back, which
// waits for the clock to come back so that the preset never flips there and
// back. Each case starts from slot 41 just applied at 10:15:00.2.
TEST_F(RunnerTest, ClockCorrectionsWaitWhileStepsBackApplyTheSlotInForce)
{
    struct Tick
    {
        qint64 afterMs; // on the monotonic clock since the tick before
        QTime time;     // what the local clock reads then
    };
    struct Case
    {
        const char *what;
        std::vector<Tick> ticks;
        int preset;     // selected after the last tick
        bool mono;      // the mono switch after the last tick
        int changes;    // preset and mono commands sent after the start
        int clockLines; // "clock moved" lines
    };
    const Case cases[] = {
        {"a time sync puts the clock back 1.1 s, the tick after lands after the boundary",
         {{805, QTime(10, 14, 59, 900)}, {105, QTime(10, 15, 0, 5)}},
         8,
         false,
         0,
         0},
        {"put back 50 s: a minute of ticks in the earlier quarter hour wait",
         {{1000, QTime(10, 14, 11, 200)},
          {1000, QTime(10, 14, 12, 200)},
          {40000, QTime(10, 14, 52, 200)},
          {8000, QTime(10, 15, 0, 200)},
          {900000, QTime(10, 30, 0, 200)}},
         3,
         false,
         1,
         0},
        {"put back 2 min: the earlier quarter hour at once, the later one again at its time",
         {{1000, QTime(10, 13, 1, 200)}, {1000, QTime(10, 13, 2, 200)}, {118000, QTime(10, 15)}},
         8,
         false,
         4,
         1},
        {"put back 2 min while waiting after a correction: at once",
         {{805, QTime(10, 14, 59, 900)}, {1000, QTime(10, 13)}},
         5,
         true,
         2,
         1},
        {"put back 70 s while a device request held the tick 20 s: a step, at once",
         {{21000, QTime(10, 14, 11, 200)}},
         5,
         true,
         2,
         1},
        {"a tick 90 s late is no step of the clock",
         {{90000, QTime(10, 16, 30, 200)}},
         8,
         false,
         0,
         0},
        {"set forward half an hour: the slot in force at once",
         {{1000, QTime(10, 45, 1, 200)}},
         3,
         false,
         1,
         1},
    };
    writeFile("Week.sch", {{40, {5, 1}}, {41, {8, 0}}, {42, {3, -1}}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        startForm();
        scheduleMode(true);
        clock.set(Monday, QTime(10, 14, 59));
        StationCoreTestSeam::scheduleTick(form->station);
        tickAfter(1200, QTime(10, 15, 0, 200));
        ASSERT_EQ(selected(), 8);
        ASSERT_FALSE(mono());
        presetChanges->clear();
        monoChanges->clear();
        const qsizetype clockLinesBefore = journalLines("clock moved").size();

        for (const Tick &tick : c.ticks)
            tickAfter(tick.afterMs, tick.time);
        EXPECT_EQ(selected(), c.preset);
        EXPECT_EQ(mono(), c.mono);
        EXPECT_EQ(presetChanges->count() + monoChanges->count(), c.changes);
        EXPECT_EQ(journalLines("clock moved").size() - clockLinesBefore, c.clockLines);
    }
}

// A clock that ran fast is put right: 12:05 back to 10:06 on the same date.
// The 10:00 slot's preset is on air at once, not only at 12:15, and the
// journal says what happened to the clock.
TEST_F(RunnerTest, ClockPutBackByHoursAppliesTheSlotInForceAtOnce)
{
    writeFile("Week.sch", {{40, {5, 1}}, {48, {8, 0}}});
    startForm();
    scheduleMode(true);
    clock.set(Monday, QTime(12, 5, 9));
    StationCoreTestSeam::scheduleTick(form->station);
    ASSERT_EQ(selected(), 8);
    ASSERT_FALSE(mono());

    tickAfter(1000, QTime(10, 6));
    EXPECT_EQ(selected(), 5);
    EXPECT_TRUE(mono()) << "the 10:00 slot's own mono code comes with it";
    EXPECT_EQ(journalLines("clock moved"), QStringList{"clock moved from 12:05:10 to 10:06:00"});

    // Set forward again, beyond the next change.
    tickAfter(1000, QTime(12, 30));
    EXPECT_EQ(selected(), 8);
    EXPECT_EQ(journalLines("clock moved").size(), 2);
    EXPECT_EQ(journalLines("clock moved").constLast(), "clock moved from 10:06:01 to 12:30:00");
}

// When summer time ends, 02:59:59 CEST is followed by 02:00:00 CET: the
// operator's timetable, written in local time, runs the repeated hour again
// from its first slot. The system clock itself ran on, so this is not a
// step of the clock; the journal notes the change of local time instead.
TEST_F(RunnerTest, EndOfSummerTimeRunsTheRepeatedHourAgain)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    writeFile("Sunday.sch",
              {{4, {2, 0}}, {8, {5, 1}}, {10, {7, -1}}, {11, {-1, 0}}, {12, {9, -1}}});
    const QDate sunday(2026, 10, 25); // the last Sunday of October
    // 01:59:59 CEST is 23:59:59 UTC of the day before.
    clock.setLocal(QDateTime(sunday.addDays(-1), QTime(23, 59, 59), Qt::UTC).toTimeZone(berlin));
    ASSERT_EQ(clock.localTime().time(), QTime(1, 59, 59));
    startForm();
    scheduleMode(true);

    struct Expected
    {
        qint64 afterMs; // real time since the tick before
        QTime local;    // the local time then
        int preset;
        bool mono;
    };
    const Expected ticks[] = {
        {0, QTime(1, 59, 59), 2, false},
        {1000, QTime(2, 0), 5, true},
        {1800000, QTime(2, 30), 7, true},
        {900000, QTime(2, 45), 7, false},
        {899000, QTime(2, 59, 59), 7, false},
        {1000, QTime(2, 0), 5, true}, // 02:00 CET: the repeated hour from its first slot
        {900000, QTime(2, 15), 5, true},
        {900000, QTime(2, 30), 7, true},
        {900000, QTime(2, 45), 7, false},
        {900000, QTime(3, 0), 9, false},
    };
    for (const Expected &t : ticks) {
        clock.advance(t.afterMs);
        ASSERT_EQ(clock.localTime().time(), t.local);
        StationCoreTestSeam::scheduleTick(form->station);
        EXPECT_EQ(selected(), t.preset) << t.local.toString().toStdString();
        EXPECT_EQ(mono(), t.mono) << t.local.toString().toStdString();
    }
    EXPECT_EQ(presetChanges->count(), 6);
    EXPECT_EQ(monoChanges->count(), 4);
    EXPECT_TRUE(journalLines("clock moved").isEmpty()) << "no step of the system clock";
    EXPECT_EQ(journalLines("local time changed"),
              QStringList{"local time changed from 03:00:00 (UTC+02:00) to 02:00:00 (UTC+01:00)"});
}

// A time sync that puts the clock back across midnight holds the new day's
// first quarter hour and its timetable: nothing flips to yesterday's last
// slot and back. A larger step back across midnight is the clock set to
// another time: yesterday's slot in force at once; and so is a jump forward.
TEST_F(RunnerTest, ClockCorrectedBackAcrossMidnightHoldsTheNewDay)
{
    writeFile("Week.sch", {{0, {2, -1}}, {50, {4, -1}}, {95, {9, -1}}});
    startForm();
    scheduleMode(true);
    tickAt(Monday.addDays(1), QTime(0, 0, 0, 300));
    ASSERT_EQ(selected(), 2);
    presetChanges->clear();

    tickAt(Monday, QTime(23, 59, 59, 800)); // half a second back
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(form->station), Monday.addDays(1));
    tickAt(Monday.addDays(1), QTime(0, 0, 0, 100));
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(presetChanges->count(), 0) << "no command there and back";

    tickAt(Monday, QTime(23, 50)); // ten minutes back: set, not corrected
    EXPECT_EQ(selected(), 9);
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(form->station), Monday);
    tickAt(Monday.addDays(1), QTime(12, 40));
    EXPECT_EQ(selected(), 4);
    EXPECT_EQ(presetChanges->count(), 2);
}

// Just after summer time ends (02:00:10 CET), a time sync puts the system
// clock back 30 s: the local time reads 02:59:40 CEST, a later slot number
// than 02:00 CET's but an earlier moment. The repeated hour's first quarter
// hour stays in force; nothing flips to 02:45's preset and back.
TEST_F(RunnerTest, ClockCorrectedBackJustAfterSummerTimeEndsHoldsTheQuarterHour)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    writeFile("Sunday.sch", {{8, {5, 1}}, {11, {7, 0}}});
    const QDate sunday(2026, 10, 25);
    // 02:59:59 CEST is 00:59:59 UTC.
    clock.setLocal(QDateTime(sunday, QTime(0, 59, 59), Qt::UTC).toTimeZone(berlin));
    ASSERT_EQ(clock.localTime().time(), QTime(2, 59, 59));
    startForm();
    scheduleMode(true);
    StationCoreTestSeam::scheduleTick(form->station);
    ASSERT_EQ(selected(), 7);
    clock.advance(11000); // 02:00:10 CET
    ASSERT_EQ(clock.localTime().time(), QTime(2, 0, 10));
    StationCoreTestSeam::scheduleTick(form->station);
    ASSERT_EQ(selected(), 5);
    ASSERT_TRUE(mono());
    presetChanges->clear();
    monoChanges->clear();

    clock.step(-30 * 1000); // the correction: 02:59:40 CEST
    clock.advanceMonotonic(1000);
    ASSERT_EQ(clock.localTime().time(), QTime(2, 59, 40));
    StationCoreTestSeam::scheduleTick(form->station);
    for (int second = 0; second < 25; ++second) {
        clock.advance(1000);
        StationCoreTestSeam::scheduleTick(form->station);
    }
    ASSERT_EQ(clock.localTime().time(), QTime(2, 0, 5));
    EXPECT_EQ(selected(), 5);
    EXPECT_TRUE(mono());
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);
}

// The tick comes just after each second of the clock begins, also the first
// one, and follows the clock when it is set: a quarter hour's preset goes out
// milliseconds after the quarter hour, not up to a second later.
TEST_F(RunnerTest, TickLandsJustAfterEachSecondOfTheClock)
{
    writeFile("Week.sch", {{40, {5, -1}}, {41, {8, -1}}});
    clock.set(Monday, QTime(10, 14, 59, 900));
    form = std::make_unique<WindowWithStation>(clock);
    ui.emplace(*form);
    StationCoreTestSeam::markNumberingKnown(form->station);
    QSignalSpy ticks(ui->scheduleTimer, &QTimer::timeout);
    ASSERT_TRUE(ui->scheduleTimer->isActive());
    EXPECT_GT(ui->scheduleTimer->interval(), 100);
    EXPECT_LE(ui->scheduleTimer->interval(), 110) << "due just after 10:15:00";
    ui->scheduleSwitch->setOn(true);

    // The clock as it reads when the tick comes.
    clock.setTime(QTime(10, 15, 0, 5));
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_LT(waited.elapsed(), 400);
    EXPECT_EQ(ui->presetList->selectedIndex(), 8);
    EXPECT_GE(ui->scheduleTimer->interval(), 1000);
    EXPECT_LE(ui->scheduleTimer->interval(), 1010) << "the next second's start";

    // The clock is set forward by 0.7 s: the next tick re-aligns.
    clock.setTime(QTime(10, 15, 1, 700));
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_GT(ui->scheduleTimer->interval(), 300);
    EXPECT_LE(ui->scheduleTimer->interval(), 310);

    // Without a clock the tick keeps its once-a-second rhythm.
    clock.setReadable(false);
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_EQ(ui->scheduleTimer->interval(), 1000);
}

// --- reloading when the editor closes ------------------------------------------

namespace {

// Closes the editor as the operator would, once it is showing, after the given
// time; records the dialog so the test can see it was destroyed.
void closeEditorLater(QPointer<ScheduleEditor> &seen, int afterMs = 0)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, afterMs] {
        auto *editor = qobject_cast<ScheduleEditor *>(QApplication::activeModalWidget());
        if (!editor)
            return;
        poll->stop();
        poll->deleteLater();
        seen = editor;
        QTimer::singleShot(afterMs, editor,
                           [editor] { editor->findChild<QPushButton *>("closeButton")->click(); });
    });
    poll->start();
}

} // namespace

TEST_F(RunnerTest, ClosingTheEditorReloadsTodaysTimetableForTheNextQuarterHour)
{
    writeFile("Week.sch", {{40, {5, -1}}});
    startForm();
    scheduleMode(true);
    tickAt(Monday, QTime(10, 15));
    ASSERT_EQ(selected(), 5);

    // Saved while the editor is open: new codes for the current slot 41.
    writeFile("Week.sch", {{40, {5, -1}}, {41, {8, 1}}});
    clock.setTime(QTime(10, 20));
    QPointer<ScheduleEditor> editor;
    closeEditorLater(editor);
    ui->scheduleButton->click();
    EXPECT_TRUE(editor.isNull()) << "the dialog is destroyed after it closes";
    EXPECT_EQ(StationCoreTestSeam::schedule(form->station)[41].preset, 8);
    EXPECT_EQ(selected(), 5) << "nothing is applied at once";

    tickAt(QTime(10, 20, 1));
    EXPECT_EQ(selected(), 5);
    tickAt(QTime(10, 30));
    EXPECT_EQ(selected(), 8) << "slot 41's preset reaches slot 42 through the carry";
    EXPECT_FALSE(mono()) << "slot 41's mono code is never applied";
}

TEST_F(RunnerTest, SwitchingOffAndOnAfterTheEditorAppliesTheCurrentSlot)
{
    writeFile("Week.sch", {{40, {5, -1}}});
    startForm();
    scheduleMode(true);
    tickAt(Monday, QTime(10, 15));
    writeFile("Week.sch", {{41, {8, 1}}});
    clock.setTime(QTime(10, 20));
    QPointer<ScheduleEditor> editor;
    closeEditorLater(editor);
    ui->scheduleButton->click();

    scheduleMode(false);
    scheduleMode(true);
    tickAt(QTime(10, 20, 1));
    EXPECT_EQ(selected(), 8);
    EXPECT_TRUE(mono());
}

TEST_F(RunnerTest, EditorReloadsInManualModeTooWhileTheTimersKeepRunning)
{
    writeFile("Saturday.sch", {{0, {1, -1}}});
    startForm();
    ui->scheduleTimer->start(); // runs by itself during the dialog
    QSignalSpy ticks(ui->scheduleTimer, &QTimer::timeout);
    clock.set(Saturday, QTime(9, 0));
    QPointer<ScheduleEditor> editor;
    closeEditorLater(editor, 1300);
    ui->scheduleButton->click();
    EXPECT_GE(ticks.count(), 1) << "the main window's timer fired while the editor was open";
    EXPECT_EQ(StationCoreTestSeam::workMode(form->station), 0);
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(form->station), Saturday);
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Saturday.sch");
    EXPECT_EQ(form->window.controlSnapshot().scheduleFile, "Saturday.sch");
    EXPECT_EQ(StationCoreTestSeam::schedule(form->station)[0].preset, 1);
    EXPECT_EQ(presetChanges->count(), 0) << "manual mode applies nothing";
}
