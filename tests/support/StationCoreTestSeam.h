#pragma once

#include "platform/StableTimer.h"
#include "station/StationCore.h"
#include "station/StationMonitoring.h"

#include <utility>

// What tests reach of a station that runs without a window (as the service
// runs it): the timers' ticks run at once instead of waiting for them, the
// clocks are the test's, and the device address is set as one stored before
// the test began. The state left is announced on the session bus as the
// ticks' own is.
class StationCoreTestSeam
{
public:
    static void catalogueTick(StationCore &station) { station.onCatalogueTimer(); }
    // Reads the catalogue alone, without starting the status monitor.
    static void loadPresetCatalogue(StationCore &station) { station.loadPresetCatalogue(); }
    static void statusTick(StationCore &station) { station.onStatusTick(); }
    // The schedule tick's work by the station's clock; the timer is left as it is.
    static void scheduleTick(StationCore &station)
    {
        station.runSchedule(readLocalClock(station.m_clock));
    }
    static void setMonotonicClock(StationCore &station, MonotonicClock clock)
    {
        station.m_monotonicClock = std::move(clock);
        // Monitoring counts its times from the start on the new clock.
        station.m_monitoring->restartClock();
    }
    // Points the station at `address` without storing it or reading the
    // device, and announces it.
    static void setDeviceAddress(StationCore &station, const QString &address)
    {
        station.m_deviceAddress = address;
        station.publishState();
    }
    // Stops the schedule runner's own ticks, so that only the test's
    // requests reach the device.
    static void stopScheduleTicks(StationCore &station)
    {
        station.m_scheduleTimer->setEnabled(false);
    }
    static bool statusMonitorRunning(const StationCore &station)
    {
        return station.m_statusTimer->isEnabled();
    }
    // The status timer's interval: 1000 ms while the device answers, longer after a failure.
    static int statusIntervalMs(const StationCore &station)
    {
        return station.m_statusTimer->interval();
    }
    static void stopStatusMonitor(StationCore &station)
    {
        station.m_statusTimer->setEnabled(false);
    }
};
