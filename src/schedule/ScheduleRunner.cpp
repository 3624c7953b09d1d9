/*
 * Works out from clock readings and a timetable whether a quarter hour is due and which preset
 * position and mono state belong to it. The functions keep no state: the caller holds the last
 * handled start and the heldBack flag and passes them in at each tick. Presets are carried forward
 * from earlier slots, while scheduledMonoSwitch looks at one slot's code alone.
 */
#include "schedule/ScheduleRunner.h"

namespace talvoris::schedule {

int scheduleSlotOf(const QTime &time)
{
    // 13:47 gives 52 + 3 = 55.
    return time.hour() * 4 + time.minute() / 15;
}

qint64 scheduleSlotStartMs(const QDateTime &time)
{
    // UTC offsets are whole quarter hours, so a local quarter hour begins on
    // a UTC one.
    const qint64 intoSlotMs = time.time().msecsSinceStartOfDay() % (15 * 60 * 1000);
    return time.toMSecsSinceEpoch() - intoSlotMs;
}

bool isScheduleSlotDue(qint64 slotStartMs, qint64 lastSlotStartMs, qint64 systemStepMs,
                       bool *heldBack)
{
    if (lastSlotStartMs < 0 || slotStartMs > lastSlotStartMs) {
        *heldBack = false;
        return true;
    }
    if (slotStartMs == lastSlotStartMs) {
        *heldBack = false; // the clock is back where it was: on as usual
        return false;
    }
    // An earlier quarter hour: the clock went back.
    if (systemStepMs < -ScheduleCorrectionMs) {
        *heldBack = false;
        return true;
    }
    if (systemStepMs < 0)
        *heldBack = true;
    // On a later tick with no step back the flag keeps its value, so the hold lasts until one of
    // the branches above clears it. The caller must therefore keep the flag between ticks.
    return !*heldBack;
}

int msUntilNextScheduleTick(const QTime &time)
{
    // At 250 ms into a second this gives 755; the result lies between 6 and 1005.
    return 1000 - time.msec() + ScheduleTickAfterSecondMs;
}

int carriedPresetCode(const ScheduleTable &table, int slot)
{
    if (slot >= ScheduleSlotCount)
        slot = ScheduleSlotCount - 1;
    for (int k = slot; k >= 0; --k) {
        if (table[k].preset != -1)
            return table[k].preset;
    }
    return -1;
}

std::optional<int> presetListPositionForCode(int presetCode, int userPresetOffset)
{
    if (presetCode < 0 || presetCode > 47)
        return std::nullopt;
    // Only user presets are shifted: code 40 with an offset of 4 gives position 36.
    return presetCode < 32 ? presetCode : presetCode - userPresetOffset;
}

std::optional<int> scheduledPresetPosition(const ScheduleTable &table, int slot,
                                           int userPresetOffset)
{
    return presetListPositionForCode(carriedPresetCode(table, slot), userPresetOffset);
}

std::optional<bool> scheduledMonoSwitch(int monoCode, bool monoSwitchOn)
{
    if (monoCode == 0 && monoSwitchOn)
        return false;
    if (monoCode == 1 && !monoSwitchOn)
        return true;
    return std::nullopt;
}

ScheduleInForce scheduleInForce(const ScheduleTable &table, int slot)
{
    if (slot >= ScheduleSlotCount)
        slot = ScheduleSlotCount - 1;
    ScheduleInForce inForce;
    const int code = carriedPresetCode(table, slot);
    if (code >= 0 && code <= 47)
        inForce.presetCode = code;
    // Mono is searched apart from the preset, so the two may come from different slots.
    for (int k = slot; k >= 0; --k) {
        if (table[k].mono == 0 || table[k].mono == 1) {
            inForce.mono = table[k].mono == 1;
            break;
        }
    }
    return inForce;
}

} // namespace talvoris::schedule
