/*
 * Checks the platform controls and helpers: a preset list and a switch that report real changes
 * only, a timer that ignores values it already has, and the error box with its guarded runner. The
 * list and the switch are driven both by their setters and by what an operator's action triggers,
 * and the signals that follow are counted. silentUpdate has to change their state without a signal
 * and leave later changes reported as before. ErrorBox keeps its presenter from one test to the
 * next, so the test that sets one takes it away again; otherwise the standard box would not
 * appear.
 */
#include "platform/ErrorBox.h"
#include "platform/Failure.h"
#include "platform/PresetComboBox.h"
#include "platform/SilentUpdate.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "support/MessageBoxWatch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace talvoris::platform;
using namespace talvoris::platform_widgets;

namespace {

// The list has no parent, so the caller owns it. Labels count from 1 and indexes from 0: index 2
// is "3 Factory: P".
PresetComboBox *listWith(int entries)
{
    auto *list = new PresetComboBox;
    for (int i = 0; i < entries; ++i)
        list->addItem(QStringLiteral("%1 Factory: P").arg(i + 1));
    return list;
}

TEST(PresetComboBoxTest, ChangeHandlerRunsOnlyForRealChanges)
{
    std::unique_ptr<PresetComboBox> list(listWith(3));
    // Filled with what selectedIndex() returns inside the handler, which also shows that the new
    // index is stored before the signal goes out.
    QList<int> seen;
    QObject::connect(list.get(), &PresetComboBox::selectionChanged,
                     [&] { seen.append(list->selectedIndex()); });

    list->setSelectedIndex(1);
    list->setSelectedIndex(1); // same index: nothing
    list->setSelectedIndex(-1);
    list->setSelectedIndex(-5); // any negative index is "no selection"
    list->setSelectedIndex(2);
    EXPECT_EQ(seen, (QList<int>{1, -1, 2}));
    EXPECT_EQ(list->currentIndex(), 2);
}

TEST(PresetComboBoxTest, KeepsAnIndexBeyondItsEntriesWithoutShowingIt)
{
    std::unique_ptr<PresetComboBox> list(listWith(3));
    QSignalSpy spy(list.get(), &PresetComboBox::selectionChanged);
    // Only indexes 0 to 2 exist. selectedIndex() keeps the 19 while QComboBox's own currentIndex()
    // falls to -1, so the two may differ. Changes are judged by selectedIndex(), which is why a
    // second 19 is silent.
    list->setSelectedIndex(19);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(list->selectedIndex(), 19);
    EXPECT_EQ(list->currentIndex(), -1) << "nothing is shown selected";
    list->setSelectedIndex(19);
    EXPECT_EQ(spy.count(), 1);
    list->setSelectedIndex(0);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(list->currentIndex(), 0);
}

TEST(PresetComboBoxTest, ClearingLeavesNoSelectionAndRunsNothing)
{
    std::unique_ptr<PresetComboBox> list(listWith(3));
    list->setSelectedIndex(2);
    QSignalSpy spy(list.get(), &PresetComboBox::selectionChanged);
    // Unlike setSelectedIndex(-1), which runs the handler, clearing drops the selection from 2 to
    // -1 without a signal.
    list->clearEntries();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(list->selectedIndex(), -1);
    EXPECT_EQ(list->count(), 0);
}

TEST(PresetComboBoxTest, OperatorPickGoesThroughTheSameHandler)
{
    std::unique_ptr<PresetComboBox> list(listWith(4));
    QSignalSpy spy(list.get(), &PresetComboBox::selectionChanged);
    // Only the signal is emitted and no index is set, so the 3 read below must have come from the
    // list's own handling of activated.
    emit list->activated(3); // what QComboBox emits when the operator picks an entry
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(list->selectedIndex(), 3);
    emit list->activated(3); // picking the selected entry again
    EXPECT_EQ(spy.count(), 1);
}

TEST(PresetComboBoxTest, SilentUpdateSelectsWithoutRunningTheHandler)
{
    std::unique_ptr<PresetComboBox> list(listWith(4));
    QSignalSpy spy(list.get(), &PresetComboBox::selectionChanged);
    silentUpdate(list.get(), [](PresetComboBox *l) { l->setSelectedIndex(2); });
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(list->selectedIndex(), 2);
    list->setSelectedIndex(3); // the handler is attached again afterwards
    EXPECT_EQ(spy.count(), 1);
}

TEST(SwitchControlTest, HandlerRunsOnlyWhenTheStateChanges)
{
    SwitchControl sw;
    QList<bool> seen;
    QObject::connect(&sw, &SwitchControl::switched, [&] { seen.append(sw.isOn()); });
    // A new switch is off, so this first call changes nothing and is missing from the expected
    // list.
    sw.setOn(false);
    sw.setOn(true);
    sw.setOn(true);
    sw.setOn(false);
    EXPECT_EQ(seen, (QList<bool>{true, false}));

    // mouseClick aims at the widget's centre, and the switch is never shown, so it is given its
    // size here.
    sw.resize(sw.sizeHint());
    QTest::mouseClick(&sw, Qt::LeftButton); // a click flips it exactly like setOn
    EXPECT_EQ(seen, (QList<bool>{true, false, true}));

    // The click left the switch on, so this is a real change that would have added a fourth entry.
    silentUpdate(&sw, [](SwitchControl *s) { s->setOn(false); });
    EXPECT_FALSE(sw.isOn());
    EXPECT_EQ(seen.size(), 3);
}

TEST(StableTimerTest, SameValuesRestartNothingAndNewIntervalsRestart)
{
    // The last argument leaves the timer disabled, so the count begins with setEnabled(true).
    StableTimer timer(nullptr, 1000, false);
    EXPECT_FALSE(timer.isEnabled());
    timer.setEnabled(true);
    // After 300 ms about 700 ms remain. A restart would put that back near 1000, above both limits
    // checked below.
    QTest::qWait(300);
    const int before = timer.remainingTime();
    timer.setEnabled(true);
    timer.setIntervalMs(1000);
    EXPECT_LE(timer.remainingTime(), before) << "a same-value change must not restart the count";
    EXPECT_LT(timer.remainingTime(), 900);

    timer.setIntervalMs(15000);
    EXPECT_GT(timer.remainingTime(), 14000) << "a new interval restarts the count";
    EXPECT_EQ(timer.interval(), 15000);
    timer.setEnabled(false);
    EXPECT_FALSE(timer.isActive());
}

// The one- and fifteen-second rhythms are seen by the device and the
// operator: a coarse timer may fire up to 5 % early, a precise one never does.
TEST(StableTimerTest, TicksAreNeverEarly)
{
    StableTimer timer(nullptr, 200, false);
    EXPECT_EQ(timer.timerType(), Qt::PreciseTimer);
    QElapsedTimer clock;
    QList<qint64> ticks;
    // Nanoseconds, because whole milliseconds would be cut off and could make a tick that is on
    // time look early.
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks << clock.nsecsElapsed(); });
    // Started before the timer, so the measured times can only be longer than the timer's own,
    // never shorter.
    clock.start();
    timer.setEnabled(true);
    (void)QTest::qWaitFor([&] { return ticks.size() >= 5; }, 5000); // the count is checked next
    ASSERT_GE(ticks.size(), 5);
    // Tick 0 is due at 200 ms and tick 4 at 1000 ms after the start. Delays are allowed, as only
    // the lower bound is checked.
    for (int i = 0; i < 5; ++i)
        EXPECT_GE(ticks[i], (i + 1) * 200 * 1000000LL) << "tick " << i + 1;
}

TEST(ErrorBoxTest, FullStopIsAppendedAfterCharactersAboveIt)
{
    struct Case
    {
        const char *message;
        const char *shown;
    };
    // The last character decides: a code above that of '.' (46) gets a full stop, so 't', '7' (55)
    // and '?' (63) do, while '!' (33), '%' (37) and '.' itself do not. An empty message stays
    // empty.
    const Case cases[] = {
        {"Could not bind socket", "Could not bind socket."},
        {"Done.", "Done."},
        {"Really?", "Really?."}, // '?' has a code above '.'
        {"Stop!", "Stop!"},      // '!' is below '.'
        {"Rate 5%", "Rate 5%"},
        {"Item 7", "Item 7."},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ErrorBox::displayText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
}

// With no presenter in place, the standard box as the operator sees it: a
// critical box titled with the program's name, its text never read as markup.
TEST(ErrorBoxTest, TheStandardBoxIsCriticalPlainTextAndOwnerless)
{
    std::optional<SeenMessageBox> box;
    // Has to be armed before show(), since the box is already answered and recorded when show()
    // returns.
    answerNextMessageBox(box);
    ErrorBox::show(QStringLiteral("<b>Could not bind socket</b>"));
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(box->title, QApplication::applicationName());
    // The text ends in '>' (62), which is above '.', so the full stop follows the tag.
    EXPECT_EQ(box->text, QStringLiteral("<b>Could not bind socket</b>."));
    EXPECT_EQ(box->textFormat, Qt::PlainText);
    EXPECT_EQ(box->ownerClass, QString());
    EXPECT_EQ(box->styleSheet, QString()) << "Qt's own look";
}

TEST(ErrorBoxTest, GuardedRunShowsAnyErrorAndTheProgramGoesOn)
{
    QStringList shown;
    ErrorBox::setPresenter([&](const QString &text) { shown.append(text); });
    runGuarded([] {
        throw Failure(QStringLiteral("Could not bind socket. Address and port are already in use"));
    });
    // An int carries no message, so the presenter gets an empty text, but it is still called.
    runGuarded([] { throw 42; });
    int ranAfter = 0;
    runGuarded([&] { ++ranAfter; });
    // The presenter refers to the local list above, so it must be gone before the test returns.
    ErrorBox::setPresenter({});
    EXPECT_EQ(shown,
              (QStringList{"Could not bind socket. Address and port are already in use.", ""}));
    EXPECT_EQ(ranAfter, 1);
}

} // namespace
