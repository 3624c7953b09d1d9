#include "schedule/ScheduleRunner.h"

int scheduleSlotOf(const QTime &time)
{
    return time.hour() * 4 + time.minute() / 15;
}

bool isScheduleSlotDue(int slot, const QDate &date, int lastSlot, const QDate &lastSlotDate,
                       qint64 localStepMs, bool *heldBack)
{
    if (lastSlot < 0 || date != lastSlotDate || slot > lastSlot) {
        *heldBack = false;
        return true;
    }
    if (slot == lastSlot) {
        *heldBack = false; // the clock is back where it was: on as usual
        return false;
    }
    // An earlier slot of the same date: the clock went back.
    if (localStepMs < -ScheduleCorrectionMs) {
        *heldBack = false;
        return true;
    }
    if (localStepMs < 0)
        *heldBack = true;
    return !*heldBack;
}

int msUntilNextScheduleTick(const QTime &time)
{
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
    for (int k = slot; k >= 0; --k) {
        if (table[k].mono == 0 || table[k].mono == 1) {
            inForce.mono = table[k].mono == 1;
            break;
        }
    }
    return inForce;
}
