#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

// The one way the program reads the local date and time. Tests replace it to
// run whole days and weeks in moments; nothing else calls the system clock.
using LocalClock = std::function<std::optional<QDateTime>()>;

inline LocalClock systemLocalClock()
{
    return [] { return std::optional<QDateTime>(QDateTime::currentDateTime()); };
}

// The clock's reading; nothing when there is no clock, it cannot be read or
// it gives an invalid date and time.
inline std::optional<QDateTime> readLocalClock(const LocalClock &clock)
{
    std::optional<QDateTime> now = clock ? clock() : std::nullopt;
    if (now && !now->isValid())
        return std::nullopt;
    return now;
}

// Milliseconds on a clock that is never set and never jumps, read beside the
// local clock so that a clock that was set can be told from a tick that came
// late. Tests replace it along with the local clock.
using MonotonicClock = std::function<qint64()>;

inline MonotonicClock systemMonotonicClock()
{
    return [] {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
}
