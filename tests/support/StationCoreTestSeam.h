#pragma once

#include "platform/StableTimer.h"
#include "station/StationCore.h"
#include "station/StationMonitoring.h"

#include <utility>

// What tests reach of a station that runs without a window (as the service
// runs it): the timers' ticks run at once instead of waiting for them, and
// the device address is set as one stored before the test began. The clock
// is the one the test built the station with. The state left is announced on the session bus as the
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
        station.runSchedule(station.m_clock.readLocalTime());
    }
    // Today's timetable by the station's clock, as the schedule editor's closing loads it.
    static void loadTodaysSchedule(StationCore &station) { station.loadTodaysSchedule(); }

    // --- the schedule runner ---
    static int workMode(const StationCore &station) { return static_cast<int>(station.m_mode); }
    static QDate lastScheduleDay(const StationCore &station) { return station.m_lastScheduleDay; }
    static int lastScheduleSlot(const StationCore &station) { return station.m_lastScheduleSlot; }
    static const ScheduleTable &schedule(const StationCore &station) { return station.m_schedule; }
    static void setSchedule(StationCore &station, const ScheduleTable &table)
    {
        station.m_schedule = table;
    }
    // Schedule mode switched by a request from the session bus, as `source`.
    static void scheduleModeRequest(StationCore &station, bool on, Journal::CommandSource source)
    {
        station.setScheduleModeOnRequest(on, source);
    }

    // --- the device's preset numbering and the status monitor ---
    static int factoryPresetCount(const StationCore &station)
    {
        return station.m_factoryPresetCount;
    }
    static int userPresetOffset(const StationCore &station) { return station.m_userPresetOffset; }
    static void setPresetNumbering(StationCore &station, int factoryPresetCount,
                                   int userPresetOffset)
    {
        station.m_factoryPresetCount = factoryPresetCount;
        station.m_userPresetOffset = userPresetOffset;
    }
    // As if a catalogue load had read the device: its numbering counts as
    // known, so the schedule runner applies the timetable without a device.
    static void markNumberingKnown(StationCore &station)
    {
        station.m_recovery.catalogueLoaded(true);
    }
    static bool numberingKnown(const StationCore &station)
    {
        return station.m_recovery.numberingKnown();
    }
    // Whether the next status tick polls the output mode as well.
    static bool outputModePollDue(const StationCore &station)
    {
        return station.m_outputModePollDue;
    }
    static void setOutputModePollDue(StationCore &station, bool due)
    {
        station.m_outputModePollDue = due;
    }

    // --- the device requests' HTTP client ---
    static int connectTimeoutMs(const StationCore &station)
    {
        return station.m_deviceClient.connectTimeoutMs();
    }
    static void setReadTimeoutMs(StationCore &station, int ms)
    {
        station.m_deviceClient.setReadTimeoutMs(ms);
    }

    // --- the surroundings ---
    // Whether the station is offered on the session bus.
    static bool onSessionBus(const StationCore &station) { return station.isOnSessionBus(); }
    // What the read-outs and the preset list show, set as an earlier answer
    // of the device would have left them; the views are told, the bus is not.
    static void setCurrentPresetText(StationCore &station, const QString &text)
    {
        station.m_currentPresetText = text;
        station.notifyViews();
    }
    // A text the read-out never shows stands for nothing read (shown empty).
    static void setOutputModeText(StationCore &station, const QString &text)
    {
        OutputMode shown = OutputMode::Unknown;
        for (OutputMode mode : {OutputMode::Stereo, OutputMode::Mono})
            if (text == Station::outputModeText(mode))
                shown = mode;
        station.m_outputMode = shown;
        station.notifyViews();
    }
    static void setMonoSwitchShown(StationCore &station, bool on)
    {
        station.m_monoOn = on;
        station.notifyViews();
    }
    static void clearPresetEntries(StationCore &station)
    {
        station.m_presetCatalogue.clear();
        station.m_selectedPosition = -1;
        station.notifyViews();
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
