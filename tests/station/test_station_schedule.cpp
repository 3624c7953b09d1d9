// The timetable as the station runs it, without a window: the quarter
// hours' presets and mono codes, the day's file, the clock stepping back or
// jumping, and what the journal says of each; then against the simulated
// device, the commands the timetable causes.
#include "schedule/ScheduleTestSupport.h"
#include "station/AppPaths.h"
#include "support/StationCoreTestSeam.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace talvoris::control;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform;
using namespace talvoris::schedule;
using namespace talvoris::station;

namespace {

const QDate Monday(2024, 6, 3);
const QDate Friday(2024, 5, 31);
const QDate Saturday(2024, 6, 1);

// No device address is stored, so nothing but the runner (and the test, as
// the operator) moves the choice; the device's numbering counts as read (the
// default one), as after a catalogue load.
class StationScheduleTest : public StationFixture
{
protected:
    std::unique_ptr<QSignalSpy> presetChanges;
    std::unique_ptr<QSignalSpy> monoChanges;

    QString file(const QString &name) const { return dataDir + u'/' + name; }
    void writeFile(const QString &name, const SlotMap &entries,
                   const QByteArray &version = "SCH.01\r\n")
    {
        writeData(name, scheduleBytes(entries, version));
    }

    // A station with no device, its numbering known and its schedule timer
    // stopped: the test drives the tick itself.
    void startStation()
    {
        start();
        StationCoreTestSeam::markNumberingKnown(*station);
        timer("scheduleTimer")->stop();
        presetChanges = std::make_unique<QSignalSpy>(station.get(), &StationCore::presetChosen);
        monoChanges = std::make_unique<QSignalSpy>(station.get(), &StationCore::monoChosen);
    }
    void scheduleMode(bool on) { station->setScheduleMode(on); }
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
        StationCoreTestSeam::scheduleTick(*station);
    }
    // The next tick comes `ms` later on the monotonic clock and finds the
    // local clock at `time`: anything else than ms later is a step.
    void tickAfter(qint64 ms, const QTime &time)
    {
        clock.advanceMonotonic(ms);
        clock.setTime(time);
        StationCoreTestSeam::scheduleTick(*station);
    }
    int selected() const { return station->selectedPosition(); }
    bool mono() const { return station->monoSwitchOn(); }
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

TEST_F(StationScheduleTest, CarriesThePresetForwardAndReassertsItEveryQuarterHour)
{
    writeFile("Week.sch", {{8, {5, -1}}});
    startStation();
    scheduleMode(true);

    tickAt(Monday, QTime(10, 7));
    EXPECT_EQ(selected(), 5);
    EXPECT_EQ(presetChanges->count(), 1);
    EXPECT_EQ(station->state().scheduleFile, "Week.sch");

    tickAt(QTime(10, 8));
    tickAt(QTime(10, 14, 59));
    EXPECT_EQ(presetChanges->count(), 1) << "the same quarter hour is handled once";

    tickAt(QTime(10, 15));
    EXPECT_EQ(presetChanges->count(), 1) << "a new quarter hour with the same preset sends nothing";
    tickAt(QTime(10, 20));
    station->selectPreset(3); // the operator, at 10:20
    tickAt(QTime(10, 21));
    tickAt(QTime(10, 29, 59));
    EXPECT_EQ(selected(), 3);
    tickAt(QTime(10, 30));
    EXPECT_EQ(selected(), 5) << "the scheduled preset comes back at the next quarter hour";
    EXPECT_EQ(presetChanges->count(), 3);
    EXPECT_EQ(monoChanges->count(), 0);
}

TEST_F(StationScheduleTest, InvalidCodeStopsTheCarryUntilTheNextValidOne)
{
    writeFile("Week.sch", {{0, {3, -1}}, {20, {99, -1}}, {30, {40, -1}}});
    startStation();
    scheduleMode(true);

    tickAt(Monday, QTime(4, 59));
    EXPECT_EQ(selected(), 3);
    tickAt(QTime(5, 0));
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(presetChanges->count(), 1);

    station->selectPreset(7); // the operator, at 05:10
    tickAt(QTime(5, 15));
    tickAt(QTime(7, 15));
    EXPECT_EQ(selected(), 7) << "from 05:00 on no preset is applied";
    tickAt(QTime(7, 30));
    EXPECT_EQ(selected(), 24) << "user preset 40 with 16 factory presets";
}

TEST_F(StationScheduleTest, MonoCodesApplyOnlyToTheirOwnSlot)
{
    writeFile("Week.sch", {{4, {-1, 1}}, {6, {-1, 0}}, {8, {-1, 7}}});
    startStation();
    scheduleMode(true);

    tickAt(Monday, QTime(1, 0));
    EXPECT_TRUE(mono());
    station->setMono(false); // the operator
    tickAt(QTime(1, 15));
    EXPECT_FALSE(mono()) << "an empty mono code is not carried forward";
    station->setMono(true);
    tickAt(QTime(1, 30));
    EXPECT_FALSE(mono());
    station->setMono(true);
    tickAt(QTime(2, 0));
    EXPECT_TRUE(mono()) << "a mono code other than 0 and 1 changes nothing";
    EXPECT_EQ(monoChanges->count(), 5);
    EXPECT_EQ(presetChanges->count(), 0);
    EXPECT_EQ(selected(), -1);
}

TEST_F(StationScheduleTest, SendsNothingWhenTheControlsAlreadyAgree)
{
    writeFile("Week.sch", {{40, {7, 1}}, {41, {7, 0}}});
    startStation();
    station->selectPreset(7);
    station->setMono(true);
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

TEST_F(StationScheduleTest, NothingHappensInManualModeAndSwitchingOnAppliesTheCurrentSlot)
{
    writeFile("Week.sch", {{8, {5, -1}}, {40, {-1, 1}}});
    startStation();

    tickAt(Monday, QTime(10, 0));
    EXPECT_FALSE(StationCoreTestSeam::lastScheduleDay(*station).isValid())
        << "manual mode does not even load a timetable";
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);

    clock.setTime(QTime(10, 7, 30));
    scheduleMode(true);
    EXPECT_EQ(presetChanges->count(), 0) << "the switch itself applies nothing";
    tickAt(QTime(10, 7, 31));
    EXPECT_EQ(selected(), 5);
    EXPECT_TRUE(mono());
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(*station), Monday);

    // Off: the device keeps its state and the tick rests. The timetable is
    // reloaded on the same day only by a new day or the editor's closing.
    scheduleMode(false);
    writeFile("Week.sch", {{8, {6, -1}}});
    station->setMono(false);
    tickAt(QTime(10, 30));
    EXPECT_EQ(selected(), 5);
    scheduleMode(true);
    tickAt(QTime(10, 31));
    EXPECT_EQ(selected(), 5) << "the table loaded this morning still holds";
    EXPECT_TRUE(mono()) << "slot 42 has no mono code, so the day's last one (10:00) is in force";
}

TEST_F(StationScheduleTest, MidnightLoadsTheNewDaysFileAndAppliesSlotZero)
{
    writeFile("Week.sch", {{95, {9, -1}}});
    writeFile("Saturday.sch", {{0, {2, 1}}});
    startStation();
    scheduleMode(true);

    tickAt(Friday, QTime(23, 59, 59));
    EXPECT_EQ(selected(), 9);
    EXPECT_EQ(station->state().scheduleFile, "Week.sch");
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(*station), Friday);

    tickAt(Saturday, QTime(0, 0, 0));
    EXPECT_EQ(station->state().busProperties().value("ScheduleFile").toString(), "Saturday.sch");
    EXPECT_EQ(station->state().scheduleFile, "Saturday.sch");
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(*station), Saturday);
    EXPECT_EQ(selected(), 2);
    EXPECT_TRUE(mono());

    tickAt(Monday, QTime(0, 0, 1));
    EXPECT_EQ(station->state().scheduleFile, "Week.sch") << "no Monday.sch: the week file";
    EXPECT_EQ(selected(), 2) << "nothing before slot 95 on a week day";
}

// A holiday's own file takes over at the midnight that begins it and hands
// back to the usual files at the next; the weekday's file waits a week.
TEST_F(StationScheduleTest, MidnightChangesIntoAndOutOfADateFile)
{
    const QDate tuesday = Monday.addDays(1);
    writeFile("Week.sch", {{0, {7, 0}}, {95, {9, -1}}});
    writeFile("Tuesday.sch", {{0, {4, -1}}});
    writeFile("2024-06-04.sch", {{0, {2, 1}}, {60, {3, -1}}});
    startStation();
    scheduleMode(true);

    tickAt(Monday, QTime(23, 59, 59));
    EXPECT_EQ(station->state().scheduleFile, "Week.sch");
    EXPECT_EQ(selected(), 9);

    tickAt(tuesday, QTime(0, 0, 0));
    EXPECT_EQ(station->state().busProperties().value("ScheduleFile").toString(), "2024-06-04.sch");
    EXPECT_EQ(station->state().scheduleFile, "2024-06-04.sch");
    EXPECT_EQ(selected(), 2);
    EXPECT_TRUE(mono());
    tickAt(QTime(15, 0));
    EXPECT_EQ(selected(), 3);

    tickAt(tuesday.addDays(1), QTime(0, 0, 0));
    EXPECT_EQ(station->state().scheduleFile, "Week.sch");
    EXPECT_EQ(selected(), 7);
    EXPECT_FALSE(mono());

    tickAt(tuesday.addDays(7), QTime(0, 15));
    EXPECT_EQ(station->state().scheduleFile, "Tuesday.sch");
    EXPECT_EQ(selected(), 4);
}

// Schedule mode left off for a while and turned on again on the same day
// number of a later month or year: a new day all the same.
TEST_F(StationScheduleTest, TheSameDayNumberInALaterMonthOrYearIsANewDay)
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
        startStation();
        scheduleMode(true);
        tickAt(Monday, QTime(10, 0));
        ASSERT_EQ(selected(), 5);
        scheduleMode(false);

        clock.set(c.later, QTime(10, 0));
        scheduleMode(true);
        StationCoreTestSeam::scheduleTick(*station);
        EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(*station), c.later);
        EXPECT_EQ(station->state().scheduleFile, c.file);
        EXPECT_EQ(selected(), c.preset) << c.file.toStdString();
    }
}

// The station's state, the bus's property and the journal say the same about the
// timetable in force: none, a rejected file (named, so the operator knows
// which to mend, but applying nothing), or a loaded one.
TEST_F(StationScheduleTest, MissingAndRejectedFilesApplyNothing)
{
    startStation();
    scheduleMode(true);
    for (const QTime &t : {QTime(0, 0), QTime(6, 0), QTime(12, 30), QTime(23, 59)})
        tickAt(Monday, t);
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);
    EXPECT_EQ(station->state().scheduleFile, "none found") << "nothing was opened";
    EXPECT_EQ(station->state().busProperties().value("ScheduleFile").toString(), "none found");
    EXPECT_EQ(ControlBus::timetableStateText(station->state().timetableState), "none");

    writeFile("Week.sch", {{0, {4, 1}}}, "SCH.02\r\n");
    tickAt(Monday.addDays(1), QTime(0, 0));
    EXPECT_EQ(station->state().scheduleFile, "Week.sch") << "a rejected file is named all the same";
    EXPECT_EQ(station->state().busProperties().value("ScheduleFile").toString(), "Week.sch");
    EXPECT_EQ(ControlBus::timetableStateText(station->state().timetableState), "rejected");
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);
    for (const ScheduleSlotCodes &s : StationCoreTestSeam::schedule(*station))
        EXPECT_EQ(s.preset, -1);

    // A day with its own file, then a day with no file at all: the state
    // does not go on naming the last file.
    QFile::remove(file("Week.sch"));
    writeFile("Wednesday.sch", {{0, {4, -1}}});
    tickAt(Monday.addDays(2), QTime(0, 15));
    EXPECT_EQ(station->state().scheduleFile, "Wednesday.sch");
    EXPECT_EQ(ControlBus::timetableStateText(station->state().timetableState), "loaded");
    EXPECT_EQ(selected(), 4);
    tickAt(Monday.addDays(3), QTime(0, 30));
    EXPECT_EQ(station->state().scheduleFile, "none found");
    EXPECT_EQ(station->state().busProperties().value("ScheduleFile").toString(), "none found");
    EXPECT_EQ(ControlBus::timetableStateText(station->state().timetableState), "none");

    EXPECT_EQ(journalLines("timetable "),
              (QStringList{"timetable loaded: none found",
                           "timetable rejected: Week.sch (not a timetable of this version)",
                           "timetable loaded: " + file("Wednesday.sch"),
                           "timetable loaded: none found"}));
}

// A date's own file that exists but is rejected is passed over, as if it
// were absent: the weekday's file or the week file runs the day. Weekday
// files and the week file keep their rule: rejected means an empty table.
TEST_F(StationScheduleTest, RejectedDateFileFallsBackToTheWeekdayOrWeekFile)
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
        startStation();
        scheduleMode(true);
        const qsizetype before = journalLines("timetable ").size();
        tickAt(christmas, QTime(9, 0));
        EXPECT_EQ(station->state().scheduleFile, c.label);
        EXPECT_EQ(station->state().busProperties().value("ScheduleFile").toString(), c.label);
        EXPECT_EQ(ControlBus::timetableStateText(station->state().timetableState), c.state);
        EXPECT_EQ(selected(), c.preset);
        EXPECT_EQ(journalLines("timetable ").mid(before), c.lines);
    }
}

// Who switched schedule mode on or off is journaled: the stored setting at
// start-up, the operator, or another program over the bus.
TEST_F(StationScheduleTest, ScheduleModeSwitchesAreJournaledWithWhoDidIt)
{
    ASSERT_TRUE(writeBytes(file("Marlo.ini"), "[Settings]\nworkMode=2\n"));
    startStation();
    ASSERT_TRUE(station->state().scheduleMode);
    scheduleMode(false);
    scheduleMode(true);
    scheduleMode(true); // already on: nothing happens
    // As the bus hands them to the station.
    StationCoreTestSeam::scheduleModeRequest(*station, false, journal::CommandSource::Bus);
    StationCoreTestSeam::scheduleModeRequest(*station, true, journal::CommandSource::CommandLine);
    station->selectPreset(3);
    EXPECT_EQ(journalLines("schedule mode"),
              (QStringList{"schedule mode on at start-up", "schedule mode off by operator",
                           "schedule mode on by operator", "schedule mode off by bus",
                           "schedule mode on by command line"}));
    EXPECT_TRUE(journalLines("preset 3 sent").isEmpty()) << "no device is chosen: nothing goes out";
}

TEST_F(StationScheduleTest, ShortFileLeavesTheMissingSlotsEmpty)
{
    QByteArray bytes = "SCH.01\r\n0000000000\r\n";
    for (int k = 0; k < 10; ++k)
        bytes += k == 9 ? "4 | 1\r\n" : "-1 | -1\r\n";
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch", bytes));
    startStation();
    ScheduleTable leftovers; // a previous load's
    leftovers.fill({8, 0});
    StationCoreTestSeam::setSchedule(*station, leftovers);
    scheduleMode(true);
    tickAt(Monday, QTime(20, 0));
    EXPECT_EQ(selected(), 4);
    EXPECT_TRUE(mono()) << "slot 80 is missing; the day's last mono code (02:15) is in force";
    EXPECT_EQ(StationCoreTestSeam::schedule(*station)[80].preset, -1);
}

TEST_F(StationScheduleTest, UnreadableClockDoesNothing)
{
    writeFile("Week.sch", {{0, {4, 1}}});
    startStation();
    scheduleMode(true);
    clock.setReadable(false);
    StationCoreTestSeam::scheduleTick(*station);
    StationCoreTestSeam::loadTodaysSchedule(*station);
    EXPECT_FALSE(StationCoreTestSeam::lastScheduleDay(*station).isValid());
    EXPECT_EQ(station->state().scheduleFile, "none found") << "nothing was loaded";
    EXPECT_EQ(station->state().busProperties().value("ScheduleFile").toString(), "none found");
    EXPECT_EQ(ControlBus::timetableStateText(station->state().timetableState), "none");
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);
}

TEST_F(StationScheduleTest, PresetBeyondTheListIsSelectedAllTheSame)
{
    writeFile("Week.sch", {{0, {35, -1}}});
    startStation();
    ASSERT_EQ(station->state().presets.size(), 0);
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
TEST_F(StationScheduleTest, ClockCorrectionsWaitWhileStepsBackApplyTheSlotInForce)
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
        startStation();
        scheduleMode(true);
        clock.set(Monday, QTime(10, 14, 59));
        StationCoreTestSeam::scheduleTick(*station);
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
TEST_F(StationScheduleTest, ClockPutBackByHoursAppliesTheSlotInForceAtOnce)
{
    writeFile("Week.sch", {{40, {5, 1}}, {48, {8, 0}}});
    startStation();
    scheduleMode(true);
    clock.set(Monday, QTime(12, 5, 9));
    StationCoreTestSeam::scheduleTick(*station);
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
TEST_F(StationScheduleTest, EndOfSummerTimeRunsTheRepeatedHourAgain)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    writeFile("Sunday.sch",
              {{4, {2, 0}}, {8, {5, 1}}, {10, {7, -1}}, {11, {-1, 0}}, {12, {9, -1}}});
    const QDate sunday(2026, 10, 25); // the last Sunday of October
    // 01:59:59 CEST is 23:59:59 UTC of the day before.
    clock.setLocal(QDateTime(sunday.addDays(-1), QTime(23, 59, 59), Qt::UTC).toTimeZone(berlin));
    ASSERT_EQ(clock.localTime().time(), QTime(1, 59, 59));
    startStation();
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
        StationCoreTestSeam::scheduleTick(*station);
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
TEST_F(StationScheduleTest, ClockCorrectedBackAcrossMidnightHoldsTheNewDay)
{
    writeFile("Week.sch", {{0, {2, -1}}, {50, {4, -1}}, {95, {9, -1}}});
    startStation();
    scheduleMode(true);
    tickAt(Monday.addDays(1), QTime(0, 0, 0, 300));
    ASSERT_EQ(selected(), 2);
    presetChanges->clear();

    tickAt(Monday, QTime(23, 59, 59, 800)); // half a second back
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(*station), Monday.addDays(1));
    tickAt(Monday.addDays(1), QTime(0, 0, 0, 100));
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(presetChanges->count(), 0) << "no command there and back";

    tickAt(Monday, QTime(23, 50)); // ten minutes back: set, not corrected
    EXPECT_EQ(selected(), 9);
    EXPECT_EQ(StationCoreTestSeam::lastScheduleDay(*station), Monday);
    tickAt(Monday.addDays(1), QTime(12, 40));
    EXPECT_EQ(selected(), 4);
    EXPECT_EQ(presetChanges->count(), 2);
}

// Just after summer time ends (02:00:10 CET), a time sync puts the system
// clock back 30 s: the local time reads 02:59:40 CEST, a later slot number
// than 02:00 CET's but an earlier moment. The repeated hour's first quarter
// hour stays in force; nothing flips to 02:45's preset and back.
TEST_F(StationScheduleTest, ClockCorrectedBackJustAfterSummerTimeEndsHoldsTheQuarterHour)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    writeFile("Sunday.sch", {{8, {5, 1}}, {11, {7, 0}}});
    const QDate sunday(2026, 10, 25);
    // 02:59:59 CEST is 00:59:59 UTC.
    clock.setLocal(QDateTime(sunday, QTime(0, 59, 59), Qt::UTC).toTimeZone(berlin));
    ASSERT_EQ(clock.localTime().time(), QTime(2, 59, 59));
    startStation();
    scheduleMode(true);
    StationCoreTestSeam::scheduleTick(*station);
    ASSERT_EQ(selected(), 7);
    clock.advance(11000); // 02:00:10 CET
    ASSERT_EQ(clock.localTime().time(), QTime(2, 0, 10));
    StationCoreTestSeam::scheduleTick(*station);
    ASSERT_EQ(selected(), 5);
    ASSERT_TRUE(mono());
    presetChanges->clear();
    monoChanges->clear();

    clock.step(-30 * 1000); // the correction: 02:59:40 CEST
    clock.advanceMonotonic(1000);
    ASSERT_EQ(clock.localTime().time(), QTime(2, 59, 40));
    StationCoreTestSeam::scheduleTick(*station);
    for (int second = 0; second < 25; ++second) {
        clock.advance(1000);
        StationCoreTestSeam::scheduleTick(*station);
    }
    ASSERT_EQ(clock.localTime().time(), QTime(2, 0, 5));
    EXPECT_EQ(selected(), 5);
    EXPECT_TRUE(mono());
    EXPECT_EQ(presetChanges->count() + monoChanges->count(), 0);
}

// The tick comes just after each second of the clock begins, also the first
// one, and follows the clock when it is set: a quarter hour's preset goes out
// milliseconds after the quarter hour, not up to a second later.
TEST_F(StationScheduleTest, TickLandsJustAfterEachSecondOfTheClock)
{
    writeFile("Week.sch", {{40, {5, -1}}, {41, {8, -1}}});
    clock.set(Monday, QTime(10, 14, 59, 900));
    start();
    StationCoreTestSeam::markNumberingKnown(*station);
    QSignalSpy ticks(timer("scheduleTimer"), &QTimer::timeout);
    ASSERT_TRUE(timer("scheduleTimer")->isActive());
    EXPECT_GT(timer("scheduleTimer")->interval(), 100);
    EXPECT_LE(timer("scheduleTimer")->interval(), 110) << "due just after 10:15:00";
    station->setScheduleMode(true);

    // The clock as it reads when the tick comes.
    clock.setTime(QTime(10, 15, 0, 5));
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_LT(waited.elapsed(), 400);
    EXPECT_EQ(station->selectedPosition(), 8);
    EXPECT_GE(timer("scheduleTimer")->interval(), 1000);
    EXPECT_LE(timer("scheduleTimer")->interval(), 1010) << "the next second's start";

    // The clock is set forward by 0.7 s: the next tick re-aligns.
    clock.setTime(QTime(10, 15, 1, 700));
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_GT(timer("scheduleTimer")->interval(), 300);
    EXPECT_LE(timer("scheduleTimer")->interval(), 310);

    // Without a clock the tick keeps its once-a-second rhythm.
    clock.setReadable(false);
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_EQ(timer("scheduleTimer")->interval(), 1000);
}

// --- the timetable against a simulated device --------------------------------

namespace {

// The station pointed at the simulator, its schedule timer stopped: the test
// drives the tick itself. The commands the timetable causes go out as the
// operator's choices do.
class StationScheduleDeviceTest : public StationFixture
{
protected:
    void startAtTheDevice()
    {
        start();
        timer("scheduleTimer")->stop();
        StationCoreTestSeam::setDeviceAddress(*station, QString::fromStdString(device.address()));
    }
};

} // namespace

TEST_F(StationScheduleDeviceTest, UserPresetBeyondAnEmptyListIsSentAsItsOwnNumber)
{
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch", scheduleBytes({{0, {35, -1}}})));
    startAtTheDevice();
    StationCoreTestSeam::markNumberingKnown(*station); // the default numbering, no list
    ASSERT_EQ(station->state().presets.size(), 0);
    ASSERT_EQ(StationCoreTestSeam::factoryPresetCount(*station), 16);
    station->setScheduleMode(true);
    clock.setTime(QTime(7, 3));
    StationCoreTestSeam::scheduleTick(*station);
    StationCoreTestSeam::scheduleTick(*station);
    EXPECT_EQ(station->selectedPosition(), 19);
    EXPECT_EQ(device.targets(), std::vector<std::string>{"/syscmd.cgi?curPST=23"});
    EXPECT_EQ(device.currentPreset(), 35);
}

// A week of ticks, one a second, over a real set of timetables: every change
// the timetables make reaches the device once, at its quarter hour, in order.
TEST_F(StationScheduleDeviceTest, SimulatedWeekSendsEveryChangeOnceAndInOrder)
{
    for (const char *name : {"Week.sch", "Wednesday.sch", "Saturday.sch", "Sunday.sch"})
        ASSERT_TRUE(QFile::copy(fixturePath(QString("week/") + name), dataDir + "/" + name))
            << name;

    startAtTheDevice();
    StationCoreTestSeam::loadPresetCatalogue(
        *station); // the list as the device reports it, preset 0 selected
    ASSERT_EQ(station->state().presets.size(), 32);
    ASSERT_EQ(station->selectedPosition(), 0);
    device.clearRequests();
    station->setScheduleMode(true);

    std::vector<std::string> seen;
    std::size_t recorded = 0;
    clock.set(QDate(2024, 6, 3), QTime(0, 0)); // Monday
    const QLocale c = QLocale::c();
    for (int second = 0; second < 7 * 24 * 3600; ++second) {
        StationCoreTestSeam::scheduleTick(*station);
        if (device.requestCount() != recorded) {
            const auto requests = device.requests();
            for (; recorded < requests.size(); ++recorded)
                seen.push_back(c.toString(clock.localTime(), "ddd hh:mm:ss").toStdString() + " " +
                               requests[recorded].target);
        }
        clock.step(1000);
    }

    const std::string preset = " /syscmd.cgi?curPST=";
    const std::string mono = " /dspcmd.cgi?STG_MONO=";
    // The device's output mode, not known before, is read once for the mono
    // code in force.
    std::vector<std::string> expected{"Mon 00:00:00" + preset + "02",
                                      "Mon 00:00:00 /Pages/STGen_cfg.xml"};
    const std::vector<std::string> weekDay{
        "06:00:00" + preset + "23", // user preset 35
        "09:00:00" + preset + "05", "09:00:00" + mono + "01", "12:00:00" + mono + "00",
        "18:00:00" + preset + "28", // user preset 40
        "22:00:00" + preset + "02",
    };
    for (const std::string &s : weekDay)
        expected.push_back("Mon " + s);
    for (const std::string &s : weekDay)
        expected.push_back("Tue " + s);
    expected.push_back("Wed 07:00:00" + preset + "0a");
    expected.push_back("Wed 10:00:00" + mono + "01");
    expected.push_back("Wed 23:45:00" + mono + "00");
    expected.push_back("Thu 00:00:00" + preset + "02");
    for (const std::string &s : weekDay)
        expected.push_back("Thu " + s);
    for (const std::string &s : weekDay)
        expected.push_back("Fri " + s);
    expected.push_back("Sat 00:00:00" + preset + "2f");
    expected.push_back("Sat 21:00:00" + preset + "00");
    expected.push_back("Sat 21:00:00" + mono + "01");
    expected.push_back("Sun 12:00:00" + preset + "0f");
    expected.push_back("Sun 12:00:00" + mono + "00");

    EXPECT_EQ(seen, expected);
    EXPECT_EQ(device.currentPreset(), 15);
    EXPECT_FALSE(device.mono());
    EXPECT_EQ(station->state().scheduleFile, "Sunday.sch");
}

// The device is away when two quarter hours begin. When it answers again,
// the status tick sends what the timetable has in force, once each; the
// preset it replaced never goes out.
TEST_F(StationScheduleDeviceTest, ChangesMissedWhileTheDeviceWasAwayGoOutOnceWhenItAnswers)
{
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch",
                           scheduleBytes({{0, {0, 0}}, {40, {5, -1}}, {41, {7, 1}}})));
    startAtTheDevice();
    StationCoreTestSeam::loadPresetCatalogue(*station); // preset 0 running and selected, stereo
    station->setScheduleMode(true);
    clock.setTime(QTime(9, 59));
    // The device already runs what slot 39 carries: its output mode is read
    // for the day's mono code in force, and nothing is sent.
    StationCoreTestSeam::scheduleTick(*station);
    ASSERT_EQ(device.targets(),
              (std::vector<std::string>{"/Status_cfg.xml", "/Pages/STGen_cfg.xml"}));

    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(*station); // "Device not found."
    for (const QTime &time : {QTime(10, 0), QTime(10, 15), QTime(10, 20), QTime(10, 30)}) {
        clock.setTime(time);
        StationCoreTestSeam::scheduleTick(*station);
    }
    StationCoreTestSeam::statusTick(*station);
    ASSERT_TRUE(device.setDown(false));
    device.clearRequests();

    StationCoreTestSeam::setOutputModePollDue(*station, false);
    StationCoreTestSeam::statusTick(*station);
    EXPECT_EQ(device.targets(),
              (std::vector<std::string>{"/Status_cfg.xml", "/Pages/STGen_cfg.xml",
                                        "/syscmd.cgi?curPST=07", "/dspcmd.cgi?STG_MONO=01",
                                        "/Status_cfg.xml"}));
    EXPECT_EQ(device.currentPreset(), 7);
    EXPECT_TRUE(device.mono());
    EXPECT_EQ(station->selectedPosition(), 7);

    // Later ticks and quarter hours carrying the same codes send nothing.
    StationCoreTestSeam::statusTick(*station);
    for (const QTime &time : {QTime(10, 45), QTime(11, 0)}) {
        clock.setTime(time);
        StationCoreTestSeam::scheduleTick(*station);
        StationCoreTestSeam::statusTick(*station);
    }
    EXPECT_EQ(device.targets(), (std::vector<std::string>{
                                    "/Status_cfg.xml", "/Pages/STGen_cfg.xml",
                                    "/syscmd.cgi?curPST=07", "/dspcmd.cgi?STG_MONO=01",
                                    "/Status_cfg.xml", "/Status_cfg.xml", "/Pages/STGen_cfg.xml",
                                    "/Status_cfg.xml", "/Status_cfg.xml", "/Pages/STGen_cfg.xml"}));
}

namespace {

const std::set<std::string> Polls{"/Status_cfg.xml", "/Pages/STGen_cfg.xml"};

// 09:00 preset 5 and stereo, 10:00 preset 7 and mono, 10:15 preset 9.
const SlotMap MorningTable{{36, {5, 0}}, {40, {7, 1}}, {41, {9, -1}}};

} // namespace

// When the device answers after "Device not found." it is given what is in
// force at that moment: in schedule mode the slot in force (or a choice made
// by hand in this quarter hour), in manual mode the newest pending choice,
// each only where the device does not already report it.
TEST_F(StationScheduleDeviceTest, AfterAnOutageTheDeviceGetsWhatIsInForceNow)
{
    struct Case
    {
        const char *what;
        bool scheduleMode;
        QTime awayAt;
        std::function<void()> at1017; // while the device is away
        int backPreset;
        bool backMono;
        std::vector<std::string> commands; // at the first answer
    };
    const std::function<void()> chooseByHand = [this] {
        station->selectPreset(12);
        station->setMono(true);
    };
    const std::function<void()> scheduleOff = [this] { station->setScheduleMode(false); };
    const std::string mono = "/dspcmd.cgi?STG_MONO=01";
    const Case cases[] = {
        {"away across two quarter hours, back with another preset, stereo",
         true,
         QTime(9, 50),
         {},
         3,
         false,
         {"/syscmd.cgi?curPST=09", mono}},
        {"away across two quarter hours, back already running them",
         true,
         QTime(9, 50),
         {},
         9,
         true,
         {}},
        {"away within one quarter hour, back from a restart",
         true,
         QTime(10, 16),
         {},
         3,
         false,
         {"/syscmd.cgi?curPST=09", mono}},
        {"away within one quarter hour, back as it was", true, QTime(10, 16), {}, 9, true, {}},
        {"a choice by hand in this quarter hour wins",
         true,
         QTime(9, 50),
         chooseByHand,
         3,
         false,
         {"/syscmd.cgi?curPST=0c", mono}},
        {"schedule mode switched off while away", true, QTime(9, 50), scheduleOff, 3, false, {}},
        {"manual: the pending choice",
         false,
         QTime(9, 50),
         chooseByHand,
         3,
         false,
         {"/syscmd.cgi?curPST=0c", mono}},
        {"manual: the device already runs the pending choice",
         false,
         QTime(9, 50),
         chooseByHand,
         12,
         true,
         {}},
    };
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch", scheduleBytes(MorningTable)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        device.setCurrentPreset(5);
        device.setMono(false);
        ASSERT_TRUE(device.setDown(false));
        clock.setTime(QTime(9, 45));
        startAtTheDevice();
        StationCoreTestSeam::loadPresetCatalogue(*station); // preset 5 running, stereo
        station->setScheduleMode(c.scheduleMode);
        for (const QTime &time : {QTime(9, 50), QTime(10, 0), QTime(10, 15), QTime(10, 16),
                                  QTime(10, 17), QTime(10, 20)}) {
            clock.setTime(time);
            if (time == c.awayAt) {
                ASSERT_TRUE(device.setDown(true));
                StationCoreTestSeam::statusTick(*station); // "Device not found."
                ASSERT_EQ(station->state().currentPreset, "Device not found.");
            }
            StationCoreTestSeam::scheduleTick(*station);
            if (time == QTime(10, 17) && c.at1017)
                c.at1017();
        }
        // It comes back, perhaps from a power cut with its power-on state.
        device.setCurrentPreset(c.backPreset);
        device.setMono(c.backMono);
        ASSERT_TRUE(device.setDown(false));
        device.clearRequests();
        StationCoreTestSeam::setOutputModePollDue(*station, false);
        StationCoreTestSeam::statusTick(*station);
        EXPECT_EQ(device.targets(Polls), c.commands);

        // Once only: later ticks of the same quarter hour send nothing more.
        for (const QTime &time : {QTime(10, 20, 30), QTime(10, 21), QTime(10, 22)}) {
            clock.setTime(time);
            StationCoreTestSeam::scheduleTick(*station);
            StationCoreTestSeam::statusTick(*station);
        }
        EXPECT_EQ(device.targets(Polls), c.commands);
        station.reset();
    }
}

// Timetable codes are device preset numbers. On a device with 20 factory
// presets code 18 is a factory preset; read with the default numbering it
// would be sent as user preset 34. Nothing is applied before a catalogue
// load has read the device, whether it answers at start or only later.
TEST_F(StationScheduleDeviceTest, NoScheduledPresetBeforeTheDevicesNumberingIsKnown)
{
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch", scheduleBytes({{0, {18, -1}}})));
    device.setFactoryPresetCount(20);
    device.setCurrentPreset(2);
    AppPaths::initialise();
    Settings::writeText(Settings::Section, Settings::HostIpKey, qs(device.address()));
    Settings::writeText(Settings::Section, Settings::WorkModeKey, "2");
    // Half a second into the clock's second, so that the schedule tick comes
    // before the catalogue load one second after start.
    clock.setTime(QTime(10, 7, 0, 500));

    SCOPED_TRACE("the device answers at start: its own timers");
    {
        start();
        ASSERT_TRUE(waitUntil([&] { return !device.targets(Polls).empty(); }, 5000));
        waitUntil([] { return false; }, 1500); // any further command would come now
        EXPECT_EQ(device.targets(Polls), std::vector<std::string>{"/syscmd.cgi?curPST=12"});
        EXPECT_EQ(device.currentPreset(), 18);
        station.reset();
    }

    SCOPED_TRACE("the device away at start, answering later");
    device.setCurrentPreset(2);
    ASSERT_TRUE(device.setDown(true));
    device.clearRequests();
    startAtTheDevice();
    timer("catalogueTimer")->stop();
    timer("statusTimer")->stop();
    StationCoreTestSeam::catalogueTick(*station); // fails
    timer("statusTimer")->stop();
    StationCoreTestSeam::scheduleTick(*station);
    StationCoreTestSeam::statusTick(*station); // "Device not found."
    clock.setTime(QTime(10, 15));
    StationCoreTestSeam::scheduleTick(*station);
    EXPECT_FALSE(StationCoreTestSeam::numberingKnown(*station));
    ASSERT_TRUE(device.setDown(false));
    // The catalogue read with the first answer makes the numbering known:
    // the slot in force goes out at once, and only once.
    StationCoreTestSeam::statusTick(*station);
    EXPECT_TRUE(StationCoreTestSeam::numberingKnown(*station));
    EXPECT_EQ(device.targets(Polls), std::vector<std::string>{"/syscmd.cgi?curPST=12"});
    StationCoreTestSeam::scheduleTick(*station);
    EXPECT_EQ(device.targets(Polls), std::vector<std::string>{"/syscmd.cgi?curPST=12"});
    EXPECT_EQ(device.currentPreset(), 18);
}
