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
    static void catalogueTick(talvoris::station::StationCore &station)
    {
        station.onCatalogueTimer();
    }
    // Reads the catalogue alone, without starting the status monitor.
    static void loadPresetCatalogue(talvoris::station::StationCore &station)
    {
        station.loadPresetCatalogue();
    }
    static void statusTick(talvoris::station::StationCore &station) { station.onStatusTick(); }
    // The schedule tick's work by the station's clock; the timer is left as it is.
    static void scheduleTick(talvoris::station::StationCore &station)
    {
        station.runSchedule(station.m_clock.readLocalTime());
    }
    // Today's timetable by the station's clock, as the schedule editor's closing loads it.
    static void loadTodaysSchedule(talvoris::station::StationCore &station)
    {
        station.loadTodaysSchedule();
    }

    // --- the schedule runner ---
    static int workMode(const talvoris::station::StationCore &station)
    {
        return static_cast<int>(station.m_mode);
    }
    static QDate lastScheduleDay(const talvoris::station::StationCore &station)
    {
        return station.m_lastScheduleDay;
    }
    static int lastScheduleSlot(const talvoris::station::StationCore &station)
    {
        return station.m_lastScheduleSlot;
    }
    static const talvoris::schedule::ScheduleTable &
    schedule(const talvoris::station::StationCore &station)
    {
        return station.m_schedule;
    }
    static void setSchedule(talvoris::station::StationCore &station,
                            const talvoris::schedule::ScheduleTable &table)
    {
        station.m_schedule = table;
    }
    // Schedule mode switched by a request from the session bus, as `source`.
    static void scheduleModeRequest(talvoris::station::StationCore &station, bool on,
                                    talvoris::journal::CommandSource source)
    {
        station.setScheduleModeOnRequest(on, source);
    }

    // --- the device's preset numbering and the status monitor ---
    static int factoryPresetCount(const talvoris::station::StationCore &station)
    {
        return station.m_factoryPresetCount;
    }
    static int userPresetOffset(const talvoris::station::StationCore &station)
    {
        return station.m_userPresetOffset;
    }
    static void setPresetNumbering(talvoris::station::StationCore &station, int factoryPresetCount,
                                   int userPresetOffset)
    {
        station.m_factoryPresetCount = factoryPresetCount;
        station.m_userPresetOffset = userPresetOffset;
    }
    // As if a catalogue load had read the device: its numbering counts as
    // known, so the schedule runner applies the timetable without a device.
    static void markNumberingKnown(talvoris::station::StationCore &station)
    {
        station.m_recovery.catalogueLoaded(true);
    }
    static bool numberingKnown(const talvoris::station::StationCore &station)
    {
        return station.m_recovery.numberingKnown();
    }
    // Whether the next status tick polls the output mode as well.
    static bool outputModePollDue(const talvoris::station::StationCore &station)
    {
        return station.m_outputModePollDue;
    }
    static void setOutputModePollDue(talvoris::station::StationCore &station, bool due)
    {
        station.m_outputModePollDue = due;
    }

    // --- the device requests' HTTP client ---
    static int connectTimeoutMs(const talvoris::station::StationCore &station)
    {
        return station.m_deviceClient.connectTimeoutMs();
    }
    static void setReadTimeoutMs(talvoris::station::StationCore &station, int ms)
    {
        station.m_deviceClient.setReadTimeoutMs(ms);
    }

    // --- the surroundings ---
    // Whether the station is offered on the session bus.
    static bool onSessionBus(const talvoris::station::StationCore &station)
    {
        return station.isOnSessionBus();
    }
    // What the read-outs and the preset list show, set as an earlier answer
    // of the device would have left them; the views are told, the bus is not.
    static void setCurrentPresetText(talvoris::station::StationCore &station, const QString &text)
    {
        station.m_currentPresetText = text;
        station.notifyViews();
    }
    // A text the read-out never shows stands for nothing read (shown empty).
    static void setOutputModeText(talvoris::station::StationCore &station, const QString &text)
    {
        talvoris::control::OutputMode shown = talvoris::control::OutputMode::Unknown;
        for (talvoris::control::OutputMode mode :
             {talvoris::control::OutputMode::Stereo, talvoris::control::OutputMode::Mono})
            if (text == talvoris::station::Station::outputModeText(mode))
                shown = mode;
        station.m_outputMode = shown;
        station.notifyViews();
    }
    static void setMonoSwitchShown(talvoris::station::StationCore &station, bool on)
    {
        station.m_monoOn = on;
        station.notifyViews();
    }
    static void clearPresetEntries(talvoris::station::StationCore &station)
    {
        station.m_presetCatalogue.clear();
        station.m_selectedPosition = -1;
        station.notifyViews();
    }

    // Points the station at `address` without storing it or reading the
    // device, and announces it.
    static void setDeviceAddress(talvoris::station::StationCore &station, const QString &address)
    {
        station.m_deviceAddress = address;
        station.publishState();
    }
    // Stops the schedule runner's own ticks, so that only the test's
    // requests reach the device.
    static void stopScheduleTicks(talvoris::station::StationCore &station)
    {
        station.m_scheduleTimer->setEnabled(false);
    }
    static bool statusMonitorRunning(const talvoris::station::StationCore &station)
    {
        return station.m_statusTimer->isEnabled();
    }
    // The status timer's interval: 1000 ms while the device answers, longer after a failure.
    static int statusIntervalMs(const talvoris::station::StationCore &station)
    {
        return station.m_statusTimer->interval();
    }
    static void stopStatusMonitor(talvoris::station::StationCore &station)
    {
        station.m_statusTimer->setEnabled(false);
    }
};
