#pragma once

#include <QDateTime>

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
