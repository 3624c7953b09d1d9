#pragma once

#include <array>

namespace talvoris::schedule {

// One quarter hour of a timetable: -1 means no entry in either field.
struct ScheduleSlotCodes
{
    int preset = -1; // -1 none, 0..47 a device preset number, anything else names no preset
    int mono = -1;   // -1 no change, 0 stereo, 1 mono, anything else no change
};

constexpr int ScheduleSlotCount = 96;

// A day's timetable, indexed by quarter hour of the day (hour * 4 + minute / 15).
using ScheduleTable = std::array<ScheduleSlotCodes, ScheduleSlotCount>;

} // namespace talvoris::schedule
