#pragma once

// Empties the station's data folder (worked out once per process), so that
// what an earlier test of the same program stored there (a device address, a
// timetable) does not reach the next.
void emptyDataFolder();
