// What the desktop is told, and when, and how the tray icon looks: the rules
// alone, on a clock the test moves. The bus that carries the notices is
// tested in test_desktop_notifications.
#include "support/FakeClock.h"
#include "ui/DesktopIntegration.h"
#include "ui/DesktopNoticeRules.h"
#include "ui/Style.h"
#include "ui/TrayIconMark.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <optional>
#include <vector>

using namespace talvoris::control;
using namespace talvoris::ui;

namespace {

using Kind = DesktopNotice::Kind;

// The device in the snapshots unless another is named; DeviceB serves only to show what a change
// of device does to a running or told silence.
const QString DeviceA = QStringLiteral("192.168.1.20");
const QString DeviceB = QStringLiteral("192.168.1.21");

// The base the other snapshots are built from. The intent fields stay at their defaults, which the
// tray rows below count as nothing intended.
ControlSnapshot answering(const QString &address = DeviceA)
{
    ControlSnapshot state;
    state.deviceAddress = address;
    state.reachability = Reachability::Answering;
    state.deviceReachable = true;
    state.currentPreset = QStringLiteral("4 User: Talk");
    state.output = OutputMode::Stereo;
    return state;
}

// Address and output mode stay as in answering(), so the notice can still name the device. The
// three changed fields belong together and must be changed together.
ControlSnapshot silent()
{
    ControlSnapshot state = answering();
    state.reachability = Reachability::NotFound;
    state.deviceReachable = false;
    state.currentPreset = QStringLiteral("Device not found.");
    return state;
}

// Before the first status request, or with no device chosen.
ControlSnapshot waiting()
{
    // deviceReachable is false here just as in silent(); only reachability tells a device not yet
    // asked from one that fails to answer.
    ControlSnapshot state = answering();
    state.reachability = Reachability::Waiting;
    state.deviceReachable = false;
    state.currentPreset = QStringLiteral("Waiting the device...");
    return state;
}

// What can happen to the rules in a scenario; apply() turns each value into one call on
// DesktopNoticeRules.
enum class Event {
    Answering,
    AnsweringOther, // another device chosen, answering
    Silent,
    Waiting,
    StationGone,
    TimePassed,
    PresetNotTaken,
    MonoNotTaken,
};

// One event at one moment, with the notice it must bring. Quiet steps leave the body out, as it is
// compared only when a notice came.
struct Step
{
    // Absolute time on the monotonic clock, not the distance from the step before; the steps of a
    // scenario are listed in rising order.
    qint64 atMs;
    Event event;
    std::optional<Kind> expected; // nothing: no notice
    const char *body = "";        // the notice's body, when one is expected
};

// Steps build on each other, since the rules remember a running silence and whether it was told.
// Scenarios are independent: each gets its own clock and rules.
struct Scenario
{
    const char *name;
    std::vector<Step> steps;
};

// Makes the call an event stands for and hands back its notice, if any. The second argument of
// stateChanged() says whether the station is there.
std::optional<DesktopNotice> apply(DesktopNoticeRules &rules, Event event)
{
    switch (event) {
    case Event::Answering:
        return rules.stateChanged(answering(), true);
    case Event::AnsweringOther:
        return rules.stateChanged(answering(DeviceB), true);
    case Event::Silent:
        return rules.stateChanged(silent(), true);
    case Event::Waiting:
        return rules.stateChanged(waiting(), true);
    case Event::StationGone:
        // The snapshot still says "not found", yet it must not count as silence, because nobody is
        // asking the device any more.
        return rules.stateChanged(silent(), false); // its last state, stale
    case Event::TimePassed:
        return rules.timePassed();
    case Event::PresetNotTaken:
        // The flag picks the wording: false speaks of the preset command, true of the output mode
        // command.
        return rules.scheduledCommandNotTaken(false);
    case Event::MonoNotTaken:
        return rules.scheduledCommandNotTaken(true);
    }
    // Reached only by a value that is none of the enumerators.
    return std::nullopt;
}

// Turns "no notice" into a name too, so that expected and actual can be compared as text and a
// failure reads, for example, "silent" against "none".
const char *kindName(std::optional<Kind> kind)
{
    if (!kind)
        return "none";
    switch (*kind) {
    case Kind::DeviceSilent:
        return "silent";
    case Kind::DeviceAnswersAgain:
        return "answers again";
    case Kind::ScheduledCommandNotTaken:
        return "not taken";
    }
    return "?";
}

} // namespace

// The first scenario shows the limits. Silence begins at 1000, so at 60999 it has lasted 59999 ms
// and nothing is said; at 61000 it is 60000 ms and the notice comes. Later events in the same
// silence stay quiet. The answer at 126000 ends 125000 ms of silence, told as 2 min 5 s.
TEST(DesktopNoticeRules, WhenTheDesktopIsTold)
{
    // Durations get coarser as they grow: 65 s stays in seconds, 125 s becomes 2 min 5 s, and 3 h
    // 7 s is told as 3 h 0 min. When the station was gone in between, the length of the silence is
    // unknown, so the answer is told without one. In the last scenario the silence begins at 2000:
    // a failed command at 3000 is still told, but one at 63000 is not, because the notice of 62000
    // already explains it.
    const Scenario scenarios[] = {
        {"a minute of silence is told once, and its end once",
         {{0, Event::Answering, std::nullopt},
          {1000, Event::Silent, std::nullopt},
          {30000, Event::Silent, std::nullopt},
          {60999, Event::TimePassed, std::nullopt},
          {61000, Event::TimePassed, Kind::DeviceSilent, "192.168.1.20 has not answered for 60 s."},
          {62000, Event::Silent, std::nullopt},
          {120000, Event::TimePassed, std::nullopt},
          {126000, Event::Answering, Kind::DeviceAnswersAgain,
           "192.168.1.20 answers again after 2 min 5 s without an answer."},
          {127000, Event::Answering, std::nullopt},
          {127000, Event::TimePassed, std::nullopt}}},
        {"a silence shorter than a minute is not told, nor its end",
         {{0, Event::Silent, std::nullopt},
          {59000, Event::Answering, std::nullopt},
          {200000, Event::TimePassed, std::nullopt},
          {201000, Event::Silent, std::nullopt},
          {260000, Event::Answering, std::nullopt}}},
        {"a state change past the minute tells it without the timer",
         {{0, Event::Silent, std::nullopt},
          {65000, Event::Silent, Kind::DeviceSilent, "192.168.1.20 has not answered for 65 s."}}},
        {"a timer that comes late says how long it really was",
         {{0, Event::Silent, std::nullopt},
          {3 * 3600 * 1000 + 7000, Event::TimePassed, Kind::DeviceSilent,
           "192.168.1.20 has not answered for 3 h 0 min."}}},
        {"waiting for the first answer is no silence",
         {{0, Event::Waiting, std::nullopt},
          {120000, Event::TimePassed, std::nullopt},
          {121000, Event::Answering, std::nullopt}}},
        {"while the station is gone nothing is counted; the count starts again when it is back",
         {{0, Event::Silent, std::nullopt},
          {30000, Event::StationGone, std::nullopt},
          {100000, Event::TimePassed, std::nullopt},
          {100000, Event::Silent, std::nullopt},
          {159999, Event::TimePassed, std::nullopt},
          {160000, Event::TimePassed, Kind::DeviceSilent,
           "192.168.1.20 has not answered for 60 s."}}},
        {"a told silence is paired with the answer after the station was gone",
         {{0, Event::Silent, std::nullopt},
          {60000, Event::TimePassed, Kind::DeviceSilent, "192.168.1.20 has not answered for 60 s."},
          {70000, Event::StationGone, std::nullopt},
          {90000, Event::Waiting, std::nullopt},
          {91000, Event::Answering, Kind::DeviceAnswersAgain, "192.168.1.20 answers again."}}},
        {"another device starts afresh: the first one's silence is not paired",
         {{0, Event::Silent, std::nullopt},
          {60000, Event::TimePassed, Kind::DeviceSilent, "192.168.1.20 has not answered for 60 s."},
          {70000, Event::AnsweringOther, std::nullopt},
          {80000, Event::Answering, std::nullopt}}},
        {"a scheduled command not taken is told, except over a told silence",
         {{0, Event::Answering, std::nullopt},
          {1000, Event::PresetNotTaken, Kind::ScheduledCommandNotTaken,
           "192.168.1.20 did not take the timetable's preset command; talvoris --journal tells "
           "why."},
          {2000, Event::Silent, std::nullopt},
          {3000, Event::MonoNotTaken, Kind::ScheduledCommandNotTaken,
           "192.168.1.20 did not take the timetable's output mode command; talvoris --journal "
           "tells why."},
          {62000, Event::TimePassed, Kind::DeviceSilent, "192.168.1.20 has not answered for 60 s."},
          {63000, Event::PresetNotTaken, std::nullopt},
          {64000, Event::Answering, Kind::DeviceAnswersAgain,
           "192.168.1.20 answers again after 62 s without an answer."},
          {65000, Event::MonoNotTaken, Kind::ScheduledCommandNotTaken,
           "192.168.1.20 did not take the timetable's output mode command; talvoris --journal "
           "tells why."}}},
    };
    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        FakeClock clock;
        DesktopNoticeRules rules(clock);
        int index = 0;
        for (const Step &step : scenario.steps) {
            // Adds the step, counted from 0, to the scenario's name in a failure message; the
            // table alone would not show which entry failed.
            SCOPED_TRACE(testing::Message() << "step " << index++ << " at " << step.atMs << " ms");
            // The clock moves first, because the rules read the time during the call.
            clock.setMonotonicMs(step.atMs);
            const std::optional<DesktopNotice> notice = apply(rules, step.event);
            // Compares the characters, not the pointers. A mismatch ends the whole test, since the
            // steps after it would start from a wrong state and fail for no reason of their own.
            ASSERT_STREQ(kindName(notice ? std::optional(notice->kind) : std::nullopt),
                         kindName(step.expected));
            if (notice) {
                EXPECT_EQ(notice->body.toStdString(), step.body);
            }
        }
    }
}

// The window arms its timer by this: when the notice is due, not before.
TEST(DesktopNoticeRules, TheTimerIsArmedForTheMinuteOnly)
{
    FakeClock clock;
    DesktopNoticeRules rules(clock);
    // No value means there is nothing to wait for, which is not the same as 0, due now.
    EXPECT_EQ(rules.msUntilDue(), std::nullopt);
    rules.stateChanged(answering(), true);
    EXPECT_EQ(rules.msUntilDue(), std::nullopt);
    clock.setMonotonicMs(5000);
    rules.stateChanged(silent(), true);
    // Silence starts at 5000 and is due at 65000, so 15000 ms are left when the clock shows 50000.
    EXPECT_EQ(rules.msUntilDue(), 60000);
    clock.setMonotonicMs(50000);
    EXPECT_EQ(rules.msUntilDue(), 15000);
    rules.stateChanged(silent(), false);
    EXPECT_EQ(rules.msUntilDue(), std::nullopt) << "nothing is counted while the station is gone";
    rules.stateChanged(silent(), true);
    // The count starts over at 50000 with the full minute; the 45 s from before the station went
    // are not carried on. It is now due at 110000.
    EXPECT_EQ(rules.msUntilDue(), 60000);
    clock.setMonotonicMs(200000);
    // At 200000 the notice is long overdue, and this call hands it out. That also ends the
    // waiting, so the timer is not armed again for the same silence.
    ASSERT_TRUE(rules.timePassed());
    EXPECT_EQ(rules.msUntilDue(), std::nullopt) << "told once";
}

// The three notices come from one rules object and depend on their order: the answer is told only
// because the silence was, and the failed command only because that silence is over.
TEST(DesktopNoticeRules, SummariesAndUrgency)
{
    FakeClock clock;
    DesktopNoticeRules rules(clock);
    rules.stateChanged(silent(), true);
    clock.setMonotonicMs(60000);
    const auto lost = rules.timePassed();
    // Fatal, like the two checks further down, because reading through an empty optional is
    // undefined.
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->summary, "Device not answering");
    EXPECT_TRUE(lost->urgent);
    const auto back = rules.stateChanged(answering(), true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->summary, "Device answers again");
    // Good news does not press; the other two notices ask somebody to act and are marked urgent.
    EXPECT_FALSE(back->urgent);
    const auto notTaken = rules.scheduledCommandNotTaken(false);
    ASSERT_TRUE(notTaken);
    EXPECT_EQ(notTaken->summary, "Scheduled command not taken");
    EXPECT_TRUE(notTaken->urgent);
}

// The tray icon's look: normal while the device runs what is intended (or
// nothing is intended), marked with the reason in its tooltip otherwise.
TEST(DesktopTrayLook, MarkedWithTheReason)
{
    // Whether the device runs what is intended is a flag in the snapshot. The tray goes by this
    // flag and uses the intended values and their origin for the wording.
    ControlSnapshot intendedAndRunning = answering();
    intendedAndRunning.intendedPresetNumber = 35;
    intendedAndRunning.intendedOutput = OutputMode::Stereo;
    intendedAndRunning.intendedBy = QStringLiteral("timetable 10:15 Week.sch");
    intendedAndRunning.onAirAsIntended = true;
    // Copied once the intent is complete, so only the flag and the intended mode differ. The
    // device still reports Stereo while Mono is intended.
    ControlSnapshot astray = intendedAndRunning;
    astray.onAirAsIntended = false;
    astray.intendedOutput = OutputMode::Mono;
    // Leaves onAirAsIntended at its default, as answering() does. The two rows differ only in that
    // something is intended here, and that alone brings the mark. The preset number is left out of
    // the text because none is intended.
    ControlSnapshot monoOnly = answering();
    monoOnly.intendedOutput = OutputMode::Mono;
    monoOnly.intendedBy = QStringLiteral("operator 10:22");
    // Still carries the unmet intent, so that its row can show which of two reasons wins.
    ControlSnapshot astrayButSilent = astray;
    astrayButSilent.reachability = Reachability::NotFound;
    astrayButSilent.deviceReachable = false;
    astrayButSilent.currentPreset = QStringLiteral("Device not found.");
    // Carries the unmet intent as well, but without a first answer there is nothing to compare it
    // with.
    ControlSnapshot astrayBeforeAnswer = astray;
    astrayBeforeAnswer.reachability = Reachability::Waiting;
    astrayBeforeAnswer.deviceReachable = false;
    astrayBeforeAnswer.currentPreset = QStringLiteral("Waiting the device...");

    struct Row
    {
        const char *name;
        ControlSnapshot state;
        bool available;
        const char *alert; // empty: the normal look
        const char *toolTip;
        // Matters only when available is false: true reads "Service stopped", false "Service not
        // answering". Just the last row sets it.
        bool stopped = true; // when not available: gone, not slow
    };
    // With an unmet intent the reason is added at the end of the usual tooltip. A silent device
    // replaces the whole text, even the program's name. When the service is missing, the
    // snapshot's preset and mode are left out, since they may no longer hold.
    const Row rows[] = {
        {"nothing intended (preset -1, no output mode) counts as intended", answering(), true, "",
         "Talvoris \u2014 4 User: Talk \u2014 Stereo \u2014 Schedule off"},
        {"runs what is intended", intendedAndRunning, true, "",
         "Talvoris \u2014 4 User: Talk \u2014 Stereo \u2014 Schedule off"},
        {"runs something else", astray, true,
         "not as intended: preset 35, Mono by timetable 10:15 Week.sch",
         "Talvoris \u2014 4 User: Talk \u2014 Stereo \u2014 Schedule off \u2014 not as intended: "
         "preset 35, Mono by timetable 10:15 Week.sch"},
        {"only an output mode intended, and not run", monoOnly, true,
         "not as intended: Mono by operator 10:22",
         "Talvoris \u2014 4 User: Talk \u2014 Stereo \u2014 Schedule off \u2014 not as intended: "
         "Mono by operator 10:22"},
        {"the device does not answer", silent(), true, "Device not found.", "Device not found."},
        {"silence outweighs the intent", astrayButSilent, true, "Device not found.",
         "Device not found."},
        {"before the first answer nothing is judged", astrayBeforeAnswer, true, "",
         "Talvoris \u2014 Waiting the device... \u2014 Stereo \u2014 Schedule off"},
        {"the service is gone", answering(), false, "Service stopped",
         "Talvoris \u2014 Service stopped"},
        {"the service runs but has not answered", answering(), false, "Service not answering",
         "Talvoris \u2014 Service not answering", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            DesktopIntegration::trayAlert(row.state, row.available, row.stopped).toStdString(),
            row.alert);
        EXPECT_EQ(
            DesktopIntegration::trayToolTip(row.state, row.available, row.stopped).toStdString(),
            row.toolTip);
        // A new object for each row, so a mark from the row before cannot linger. It checks that
        // publishing a state leads to the same look as the static functions above.
        DesktopIntegration desktop;
        desktop.publishState(row.state, row.available, row.stopped);
        // Marked exactly when the expected alert has a first character, that is, when it is not
        // empty.
        EXPECT_EQ(desktop.trayMarked(), *row.alert != '\0');
    }
}

// The marked icon is the program's own, dimmed, with a red badge that
// covers much of its lower right quarter at every size a tray asks for.
TEST(DesktopTrayLook, MarkedIconCarriesABadgeAtEverySize)
{
    const QIcon normal(Style::image(QStringLiteral("icon")));
    // A null icon gives empty pixmaps, and the pixel checks below would have nothing to read.
    ASSERT_FALSE(normal.isNull());
    const QIcon marked = TrayIconMark::marked(normal);
    for (const int size : TrayIconMark::Sizes) {
        SCOPED_TRACE(size);
        // Both images get the same format with an alpha channel, so their pixels can be compared
        // directly.
        const QImage plain =
            normal.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage image =
            marked.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        // QIcon hands out a smaller pixmap rather than enlarge one, so a size that was not drawn
        // shows up here. It also keeps the pixel reads below inside the image.
        ASSERT_EQ(image.size(), QSize(size, size)) << "drawn for this size, not scaled";
        int badge = 0;
        // The side of the lower right quarter. For a size of 22 it is 11: the loops visit 11 to 21
        // both ways, 121 pixels, and more than 30 of them must be red.
        const int quarter = size / 2;
        for (int y = quarter; y < size; ++y)
            for (int x = quarter; x < size; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts clearly red, nearly opaque pixels; the soft edge of the badge and the
                // dimmed icon beneath should not add to the sum.
                if (c.red() > 200 && c.green() < 110 && c.blue() < 100 && c.alpha() > 200)
                    ++badge;
            }
        EXPECT_GT(badge, quarter * quarter / 4) << "the badge is too small to read";
        // The upper left, away from the badge, is the program's icon, dimmed.
        const QColor before = plain.pixelColor(size / 4, size / 4);
        // The same point in both images, for a size of 22 the pixel at 5, 5. The plain icon must
        // not be fully transparent there, or no lower alpha would be possible.
        const QColor after = image.pixelColor(size / 4, size / 4);
        EXPECT_LT(after.alpha(), before.alpha());
    }
}
