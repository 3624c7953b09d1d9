#pragma once

namespace talvoris::station {

// Whether the timetable runs the device. The values are the ones stored under
// Settings/workMode, which older and newer versions of the program share.
enum class WorkMode : int {
    Manual = 0,
    Schedule = 2,
};

} // namespace talvoris::station
