#include "ScheduleRunner.h"

int ScheduleSlotOf(const QTime &time)
{
    return time.hour() * 4 + time.minute() / 15;
}

bool IsScheduleSlotDue(int slot, const QDate &date, int lastSlot, const QDate &lastSlotDate)
{
    if (slot == lastSlot)
        return false;
    return !(date == lastSlotDate && slot < lastSlot);
}

int MsUntilNextScheduleTick(const QTime &time)
{
    return 1000 - time.msec() + ScheduleTickAfterSecondMs;
}

int CarriedPresetCode(const ScheduleTable &table, int slot)
{
    if (slot >= ScheduleSlotCount)
        slot = ScheduleSlotCount - 1;
    for (int k = slot; k >= 0; --k) {
        if (table[k].preset != -1)
            return table[k].preset;
    }
    return -1;
}

std::optional<int> PresetListPositionForCode(int presetCode, int userPresetOffset)
{
    if (presetCode < 0 || presetCode > 47)
        return std::nullopt;
    return presetCode < 32 ? presetCode : presetCode - userPresetOffset;
}

std::optional<int> ScheduledPresetPosition(const ScheduleTable &table, int slot,
                                           int userPresetOffset)
{
    return PresetListPositionForCode(CarriedPresetCode(table, slot), userPresetOffset);
}

std::optional<bool> ScheduledMonoSwitch(int monoCode, bool monoSwitchOn)
{
    if (monoCode == 0 && monoSwitchOn)
        return false;
    if (monoCode == 1 && !monoSwitchOn)
        return true;
    return std::nullopt;
}
