#pragma once

#include "schedule/ScheduleTable.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <optional>

namespace talvoris::schedule {

// The rules the station's once-a-second schedule tick applies. The tick
// itself only reads the clock and sets what should be on air; what that is
// at each quarter hour is decided here.

// The quarter hour of the day: hour * 4 + minute / 15 (0..95).
int scheduleSlotOf(const QTime &time);

// A step back of the system clock up to this long is a correction (a time
// sync); a longer one is the clock set to another time.
constexpr qint64 ScheduleCorrectionMs = 60 * 1000;

// When the quarter hour of the local reading `time` began, in milliseconds
// since the epoch (UTC). Quarter hours are compared by this instant, so that
// the end of summer time (the local time goes back, the instant runs on) and
// midnight need no rule of their own.
qint64 scheduleSlotStartMs(const QDateTime &time);

// Whether the tick applies the quarter hour that began at `slotStartMs`,
// given the one it handled last (`lastSlotStartMs`; -1: none since schedule
// mode came on) and how far the system clock was set at this tick beyond the
// time that passed (ClockWatch::Move::systemStepMs). Any other quarter hour
// than the last handled one is applied, whichever way the clock went: the
// timetable's quarter hour in force is what counts, and when summer time ends
// the repeated hour runs again. The one exception is a correction: a step
// back of at most ScheduleCorrectionMs to before the quarter hour last
// handled holds the runner (*heldBack) until the clock reaches that quarter
// hour again, so a clock nudged back across a quarter hour's start, midnight
// or the end of summer time never flips the preset there and back. A larger
// step back applies the quarter hour in force at once.
bool isScheduleSlotDue(qint64 slotStartMs, qint64 lastSlotStartMs, qint64 systemStepMs,
                       bool *heldBack);

// The tick runs once a second, just after each second of the clock begins,
// so that a new quarter hour is applied within milliseconds. This long after
// the second's start it is due: enough that a timer firing a little early or
// a clock slewed by a time sync still lands in the new second.
constexpr int ScheduleTickAfterSecondMs = 5;

// Milliseconds from a time of the clock until the next tick is due.
int msUntilNextScheduleTick(const QTime &time);

// The preset code in force at a slot: the last code other than -1 from slot 0
// up to and including it, -1 when there is none. A code outside 0..47 counts
// too, and then stops every earlier preset from being carried further.
int carriedPresetCode(const ScheduleTable &table, int slot);

// The preset-list position of a device preset number (0..47), given the
// list's current numbering; none for any other code.
std::optional<int> presetListPositionForCode(int presetCode, int userPresetOffset);

// The list position the tick selects at a slot, or none when nothing is to be applied.
std::optional<int> scheduledPresetPosition(const ScheduleTable &table, int slot,
                                           int userPresetOffset);

// What a timetable has in force at a slot, the state its ticks would have
// left the device in: the carried-forward preset code when it names a preset
// (0..47), and the most recent mono code of 0 or 1 at or before the slot.
struct ScheduleInForce
{
    std::optional<int> presetCode;
    std::optional<bool> mono;
};
ScheduleInForce scheduleInForce(const ScheduleTable &table, int slot);

// What the mono switch must be set to for a slot's mono code, given its
// current state; none when it is to be left alone (no change needed, or the
// code is not 0 or 1). Mono codes are never carried forward.
std::optional<bool> scheduledMonoSwitch(int monoCode, bool monoSwitchOn);

} // namespace talvoris::schedule
