#pragma once

#include "platform/StableTimer.h"
#include "station/StationCore.h"

#include <utility>

// What tests reach of a station that runs without a window (as the service
// runs it): the timers' ticks run at once instead of waiting for them, and
// the clocks are the test's.
class StationCoreTestSeam
{
public:
    static void catalogueTick(StationCore &station) { station.onCatalogueTimer(); }
    static void statusTick(StationCore &station) { station.onStatusTick(); }
    // The schedule tick's work by the station's clock; the timer is left as it is.
    static void scheduleTick(StationCore &station)
    {
        station.runSchedule(readLocalClock(station.m_clock));
    }
    static void setMonotonicClock(StationCore &station, MonotonicClock clock)
    {
        station.m_monotonicClock = std::move(clock);
    }
    static bool statusMonitorRunning(const StationCore &station)
    {
        return station.m_statusTimer->isEnabled();
    }
};
