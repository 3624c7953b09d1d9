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
