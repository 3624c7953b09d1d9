/*
 * Checks how a timetable becomes preset and mono choices, first in pure functions that take a
 * time, slot or code, then in a real window with its station. The window tests write timetable
 * files into the test's folder, start the window and tick the schedule by hand against a fake
 * clock, so a quarter hour passes when the test says so. Around that they open the schedule editor
 * and close it from a queued timer, because opening it blocks until it is gone. A reload changes
 * the station's timetable at once, while the controls follow at a later tick.
 */
#include "ScheduleTestSupport.h"
#include "schedule/ScheduleRunner.h"

#include "journal/Journal.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "support/MainWindowControls.h"
#include "support/StationCoreTestSeam.h"
#include "support/WindowWithStation.h"
#include "ui/MainWindow.h"
#include "ui/ScheduleEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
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
    // Slots are quarter hours counted from midnight, 0 to 95, and a started quarter is cut down,
    // not rounded: 10:07 gives 10 * 4 + 0 = 40, and 23:59:59 is still 95.
    const std::pair<QTime, int> cases[] = {
        {QTime(0, 0), 0},    {QTime(0, 14, 59), 0}, {QTime(0, 15), 1},   {QTime(10, 7), 40},
        {QTime(10, 15), 41}, {QTime(12, 0), 48},    {QTime(23, 45), 95}, {QTime(23, 59, 59), 95},
    };
    for (const auto &[time, slot] : cases)
        EXPECT_EQ(scheduleSlotOf(time), slot) << time.toString().toStdString();
}

TEST(ScheduleRunnerRules, PresetCarriedForwardToAListPosition)
{
    // Each entry maps a slot to its preset code and mono code. An empty position means the runner
    // has no preset to select.
    struct Case
    {
        const char *what;
        SlotMap entries;
        int slot;
        int userPresetOffset;
        std::optional<int> position;
    };
    // Codes up to 31 are list positions as they stand; user codes from 32 have the offset taken
    // off, which is 32 less the number of factory presets. With 16 of them code 40 lands on 40 -
    // 16 = 24, with 20 of them code 35 lands on 35 - 12 = 23. A -1 is passed over in the search
    // for an earlier code, but 99 and -2 end it: the 4 in slot 0 is not used once slot 1 holds -2.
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
    // A target comes back just when the switch has to move: code 0 with mono on gives off, code 0
    // with mono off gives nothing. Codes -1 and 2 leave the switch alone in both positions.
    const Case cases[] = {
        {0, true, false},         {0, false, std::nullopt}, {1, false, true},
        {1, true, std::nullopt},  {-1, true, std::nullopt}, {-1, false, std::nullopt},
        {2, false, std::nullopt}, {2, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scheduledMonoSwitch(c.code, c.on), c.target) << c.code << " " << c.on;
}

// --- the runner behind the window: the schedule editor's closing ---------------
//
// The runner's cases without a window are in tests/station/test_station_schedule.cpp;
// here the window opens the editor and its closing reloads the station's timetable.

namespace {

// The weekday decides which file is loaded: the Monday tests use Week.sch, the Saturday one
// Saturday.sch.
const QDate Monday(2024, 6, 3);
const QDate Saturday(2024, 6, 1);

// The main window with a fake clock and its own empty data folder. No device
// address is stored, so nothing but the runner moves the two controls; the
// device's numbering counts as read (the default one), as after a catalogue load.
class RunnerTest : public ScheduleFolderTest
{
protected:
    // Must stay ahead of the journal path, whose initialiser reads it, since members are
    // initialised in the order they are declared. For the same reason in reverse, the spies and
    // the controls go before the window they refer to.
    QTemporaryDir state;
    QString journal = state.path() + "/talvoris.log";
    std::unique_ptr<WindowWithStation> form;
    std::optional<MainWindowControls> ui;
    std::unique_ptr<QSignalSpy> presetChanges;
    std::unique_ptr<QSignalSpy> monoChanges;

    void SetUp() override
    {
        ScheduleFolderTest::SetUp();
        // The member of the same name does not hide the namespace here, because a name before ::
        // is looked up among namespaces and types.
        journal::open(journal);
    }
    void TearDown() override { journal::close(); }

    void startForm()
    {
        form = std::make_unique<WindowWithStation>(clock);
        ui.emplace(*form);
        StationCoreTestSeam::markNumberingKnown(form->station);
        ui->scheduleTimer->stop(); // the test drives the tick itself
        // Connected after the window is built, so choices made during its construction are not
        // counted.
        presetChanges = std::make_unique<QSignalSpy>(&form->station, &StationCore::presetChosen);
        monoChanges = std::make_unique<QSignalSpy>(&form->station, &StationCore::monoChosen);
    }
    void scheduleMode(bool on) { ui->scheduleSwitch->setOn(on); }
    // The clock runs on to `time` (both clocks move), or, for an earlier
    // time, is set back to it.
    void tickAt(const QTime &time) { tickAt(clock.localTime().date(), time); }
    void tickAt(const QDate &date, const QTime &time)
    {
        // Zero counts as running on, so ticking at the present time never sets the clock back.
        // From 10:20 to 10:20:01 the clock advances by 1000 ms.
        const qint64 ms = clock.localTime().msecsTo(QDateTime(date, time, Qt::UTC));
        if (ms >= 0)
            clock.advance(ms);
        else
            clock.set(date, time);
        StationCoreTestSeam::scheduleTick(form->station);
    }
    int selected() const { return ui->presetList->selectedIndex(); }
    bool mono() const { return ui->monoSwitch->isOn(); }
};

} // namespace

// --- reloading when the editor closes ------------------------------------------

namespace {

// Closes the editor as the operator would, once it is showing, after the given
// time; records the dialog so the test can see it was destroyed.
void closeEditorLater(QPointer<ScheduleEditor> &seen, int afterMs = 0)
{
    // Has to be set going before the click that opens the editor, as that click returns only after
    // the dialog has closed. The timer then fires inside the dialog's own event loop and deletes
    // itself once it has found the editor.
    auto *poll = new QTimer;
    poll->setInterval(10);
    // The caller's pointer is captured by reference and so must outlive the polling.
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, afterMs] {
        auto *editor = qobject_cast<ScheduleEditor *>(QApplication::activeModalWidget());
        if (!editor)
            return;
        poll->stop();
        poll->deleteLater();
        seen = editor;
        // With the editor as context object, the pending click is dropped if the dialog is
        // destroyed first, so the captured pointer is not used after that.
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
    // 10:15 is slot 41, which has no code yet, so the 5 comes from slot 40 by the carry.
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

    // Still inside slot 41, which the tick at 10:15 has already dealt with, so the reloaded codes
    // have to wait for slot 42.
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

    // Turning the mode off and on makes the current slot due again. That is why the tick at
    // 10:20:01 applies slot 41's preset and mono code here, while in the test above the same tick
    // changed nothing.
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
    // The dialog stays up for 1300 ms of real time so that the restarted timer can fire at least
    // once; the fake clock stands at 9:00 throughout.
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
