// The station's schedule runner: schedule mode, the once-a-second tick and
// loading the day's timetable.
#include "device/PresetNumbering.h"
#include "platform/StableTimer.h"
#include "schedule/ScheduleFile.h"
#include "schedule/ScheduleRunner.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"

void StationCore::switchScheduleMode(bool on)
{
    if (on == m_scheduleOn)
        return;
    m_scheduleOn = on;
    Settings::writeText(Settings::Section, Settings::WorkModeKey,
                        on ? QStringLiteral("2") : QStringLiteral("0"));
    m_workMode = on ? 2 : 0;
    Journal::scheduleModeSwitched(on, m_commandSource);
    if (on) {
        m_lastScheduleSlot = -1; // the next tick applies the current quarter hour at once
        m_lastScheduleSlotStartMs = -1;
        m_scheduleHeldBack = false;
    }
    settlePendingCommandsForScheduleMode(on);
    publishState();
}

void StationCore::onScheduleTick()
{
    const std::optional<QDateTime> now = readLocalClock(m_clock);
    // Re-armed before the tick's work, from the same reading: the next tick
    // comes just after the clock's next second however long the work takes.
    alignScheduleTimer(now);
    runSchedule(now);
}

void StationCore::runSchedule(const std::optional<QDateTime> &now)
{
    if (!now)
        return;
    // In every work mode, so that each reading is compared with the one a
    // second before and a step of the clock is journaled whenever it happens.
    const qint64 systemStepMs = watchClock(*now);
    if (m_workMode != 2)
        return;
    const qint64 slotStartMs = scheduleSlotStartMs(*now);
    const bool due = isScheduleSlotDue(slotStartMs, m_lastScheduleSlotStartMs, systemStepMs,
                                       &m_scheduleHeldBack);
    // While a correction of the clock holds the quarter hour last handled,
    // its day holds too: a clock put back across midnight loads no timetable.
    if (m_scheduleHeldBack)
        return;
    if (now->date() != m_lastScheduleDay)
        loadTodaysSchedule(*now);
    // Timetable codes are device preset numbers: turned into list positions
    // by a numbering the device has not reported yet, they would name other
    // presets. The slot in force is applied by the first tick after a
    // catalogue load has read the device.
    if (!m_recovery.numberingKnown())
        return;

    if (!due)
        return;
    const int slot = scheduleSlotOf(now->time());
    m_lastScheduleSlot = slot;
    m_lastScheduleSlotStartMs = slotStartMs;
    m_lastScheduleSlotDay = now->date();

    // The runner acts as the operator's controls do, so the commands go out
    // through the same changes; a choice already made sends nothing. The
    // preset goes first, then the mono state.
    const CommandSourceScope source(*this, Journal::CommandSource::Timetable);
    if (const std::optional<int> position =
            scheduledPresetPosition(m_schedule, slot, m_userPresetOffset))
        choosePreset(*position);
    if (const std::optional<bool> mono = scheduledMonoSwitch(m_schedule[slot].mono, m_monoOn))
        switchMono(*mono);
}

void StationCore::alignScheduleTimer(const std::optional<QDateTime> &now)
{
    // Each tick sets the next one from the clock's own reading, so a clock
    // that is set or jumps is followed from the next tick on; without a
    // reading the tick keeps a once-a-second rhythm.
    m_scheduleTimer->start(now ? msUntilNextScheduleTick(now->time()) : 1000);
}

qint64 StationCore::watchClock(const QDateTime &now)
{
    const ClockWatch::Move move = m_clockWatch.observe(now, m_monotonicClock());
    if (move.isJournaledStep())
        Journal::clockMoved(move.expected, now);
    // Summer time beginning or ending moves the local time but not the
    // system clock: no step, but its own line, as the journal's time stamps
    // jump with it.
    if (move.utcOffsetChanged())
        Journal::utcOffsetChanged(move.expected.toOffsetFromUtc(move.previousUtcOffset), now);
    return move.systemStepMs;
}

void StationCore::showTimetableInForce(const DayScheduleLoad &load)
{
    // A rejected file is named all the same, so the operator sees which file
    // to mend; only when no file could be opened does the label say so.
    m_scheduleFileText = load.outcome == ScheduleReadOutcome::Unopened
                             ? NoTimetableText
                             : scheduleFileDisplayName(load.path);
    noteTimetableInForce(load);
}

void StationCore::loadTodaysSchedule()
{
    const std::optional<QDateTime> now = readLocalClock(m_clock);
    if (!now)
        return;
    loadTodaysSchedule(*now);
}

void StationCore::loadTodaysSchedule(const QDateTime &now)
{
    showTimetableInForce(loadDaySchedule(AppPaths::dataDirectory(), now.date(), m_schedule));
    // m_lastScheduleSlot stays: a timetable reloaded mid-quarter-hour takes
    // effect at the next quarter hour.
    m_lastScheduleDay = now.date();
}

// A command waiting for the device was chosen for the mode it was chosen in:
// switched off, the timetable's pending commands are dropped (nothing is sent
// when schedule mode ends); switched on, the slot in force takes the place of
// every pending command.
void StationCore::settlePendingCommandsForScheduleMode(bool on)
{
    if (!on) {
        noteDropped(m_recovery.dropPendingOf(DeviceRecovery::Origin::Timetable),
                    QStringLiteral("schedule mode switched off"));
        return;
    }
    if (!m_recovery.pendingPreset() && !m_recovery.pendingMono())
        return;
    const std::optional<DeviceRecovery::InForce> inForce = timetableInForce();
    noteDropped(m_recovery.replacePendingWithTimetable(inForce ? inForce->preset : std::nullopt,
                                                       inForce ? inForce->mono : std::nullopt,
                                                       inForce ? inForce->period : -1),
                QStringLiteral("schedule mode switched on"));
}

qint64 StationCore::currentQuarterHour() const
{
    const std::optional<QDateTime> now = readLocalClock(m_clock);
    if (!now)
        return -1;
    if (m_scheduleHeldBack && m_lastScheduleSlot >= 0)
        return m_lastScheduleSlotDay.toJulianDay() * ScheduleSlotCount + m_lastScheduleSlot;
    return now->date().toJulianDay() * ScheduleSlotCount + scheduleSlotOf(now->time());
}

std::optional<DeviceRecovery::InForce> StationCore::timetableInForce()
{
    if (m_workMode != 2 || !m_recovery.numberingKnown())
        return std::nullopt;
    const std::optional<QDateTime> now = readLocalClock(m_clock);
    if (!now)
        return std::nullopt;
    // A quarter hour held by a correction of the clock is still the one in force.
    const bool held = m_scheduleHeldBack && m_lastScheduleSlot >= 0;
    if (!held && now->date() != m_lastScheduleDay)
        loadTodaysSchedule(*now);
    const int slot = held ? m_lastScheduleSlot : scheduleSlotOf(now->time());
    const QDate date = held ? m_lastScheduleSlotDay : now->date();
    const ScheduleInForce codes = scheduleInForce(m_schedule, slot);
    DeviceRecovery::InForce inForce;
    inForce.period = date.toJulianDay() * ScheduleSlotCount + slot;
    inForce.mono = codes.mono;
    // The number the preset list's change handler would send for the code.
    if (codes.presetCode) {
        if (const std::optional<int> position =
                presetListPositionForCode(*codes.presetCode, m_userPresetOffset))
            inForce.preset = PresetNumbering::devicePresetNumberFor(*position, m_factoryPresetCount,
                                                                    m_userPresetOffset);
    }
    return inForce;
}
