#pragma once

#include <QDateTime>

#include <optional>

namespace talvoris::platform {

// The one place the program reads the time: the local date and time (the
// timetables', the journal's stamps), UTC (file ages, the time of the last
// answer) and a monotonic count of milliseconds that is never set and never
// jumps, read beside the local clock so that a clock that was set can be told
// from a tick that came late. The station is given one when it is built and
// hands the same one to everything that reads the time for it; tests give it
// a clock they set and advance (tests/support/FakeClock.h), so that whole
// days and weeks run in moments.
class Clock
{
public:
    virtual ~Clock() = default;

    // The local date and time; invalid when the clock cannot be read.
    virtual QDateTime localTime() const = 0;
    // The same moment in UTC; invalid when the clock cannot be read.
    virtual QDateTime utcTime() const { return localTime().toUTC(); }
    // Milliseconds since an arbitrary start that stays put.
    virtual qint64 monotonicMs() const = 0;

    // The local date and time; nothing when the clock cannot be read or
    // gives an invalid date and time.
    std::optional<QDateTime> readLocalTime() const;

    // The system's clocks, shared by the whole process and never destroyed.
    static const Clock &system();
};

} // namespace talvoris::platform
