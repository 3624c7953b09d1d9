#pragma once

#include "station/StationCore.h"
#include "station/StationMonitoring.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

#include <utility>

// What tests reach of the main window where no control leads there: the
// timers' ticks run at once instead of waiting for them, and the working
// state the window shows nowhere (work mode, the schedule's bookkeeping,
// the preset numbering, the HTTP client's time-outs, the discovery setup and
// the presence clock). Everything else the tests do through the controls.
class MainWindowTestSeam
{
    // The window's own station.
    static StationCore &core(const MainWindow &window)
    {
        auto *station = window.findChild<StationCore *>(QString(), Qt::FindDirectChildrenOnly);
        if (!station)
            qFatal("The main window has no station of its own.");
        return *station;
    }

public:
    // The station the window made for itself.
    static StationCore &station(const MainWindow &window) { return core(window); }

    // --- the timers' ticks and the loads they start ---
    static void catalogueTick(MainWindow &window) { core(window).onCatalogueTimer(); }
    static void statusTick(MainWindow &window) { core(window).onStatusTick(); }
    // The schedule tick's work by the window's clock; the timer is left as it is.
    static void scheduleTick(MainWindow &window)
    {
        core(window).runSchedule(readLocalClock(core(window).m_clock));
    }
    // The catalogue read alone, without the catalogue tick's start of the status monitor.
    static void loadPresetCatalogue(MainWindow &window) { core(window).loadPresetCatalogue(); }
    // Today's timetable by the window's clock, as the schedule editor's closing loads it.
    static void loadTodaysSchedule(MainWindow &window) { core(window).loadTodaysSchedule(); }

    // --- the schedule runner ---
    static int workMode(const MainWindow &window) { return static_cast<int>(core(window).m_mode); }
    static QDate lastScheduleDay(const MainWindow &window)
    {
        return core(window).m_lastScheduleDay;
    }
    static int lastScheduleSlot(const MainWindow &window)
    {
        return core(window).m_lastScheduleSlot;
    }
    static const ScheduleTable &schedule(const MainWindow &window)
    {
        return core(window).m_schedule;
    }
    static void setSchedule(MainWindow &window, const ScheduleTable &table)
    {
        core(window).m_schedule = table;
    }
    // The monotonic clock the schedule tick reads beside the window's local clock.
    static void setMonotonicClock(MainWindow &window, MonotonicClock clock)
    {
        core(window).m_monotonicClock = std::move(clock);
        // Monitoring counts its times from the start on the new clock.
        core(window).m_monitoring->restartClock();
    }

    // --- the device's preset numbering and the status monitor ---
    static int factoryPresetCount(const MainWindow &window)
    {
        return core(window).m_factoryPresetCount;
    }
    static int userPresetOffset(const MainWindow &window)
    {
        return core(window).m_userPresetOffset;
    }
    static void setPresetNumbering(MainWindow &window, int factoryPresetCount, int userPresetOffset)
    {
        core(window).m_factoryPresetCount = factoryPresetCount;
        core(window).m_userPresetOffset = userPresetOffset;
    }
    // As if a catalogue load had read the device: its numbering counts as
    // known, so the schedule runner applies the timetable without a device.
    static void markNumberingKnown(MainWindow &window)
    {
        core(window).m_recovery.catalogueLoaded(true);
    }
    static bool numberingKnown(const MainWindow &window)
    {
        return core(window).m_recovery.numberingKnown();
    }
    // Whether the next status tick polls the output mode as well.
    static bool outputModePollDue(const MainWindow &window)
    {
        return core(window).m_outputModePollDue;
    }
    static void setOutputModePollDue(MainWindow &window, bool due)
    {
        core(window).m_outputModePollDue = due;
    }

    // --- the device requests' HTTP client ---
    static int connectTimeoutMs(const MainWindow &window)
    {
        return core(window).m_deviceClient.connectTimeoutMs();
    }
    static void setReadTimeoutMs(MainWindow &window, int ms)
    {
        core(window).m_deviceClient.setReadTimeoutMs(ms);
    }

    // --- the surroundings ---
    static void setDiscoveryEnvironment(MainWindow &window, DiscoveryEnvironment environment)
    {
        window.m_discoverySetup = std::move(environment);
    }
    // The journal of the device's absences measures them on this clock.
    static void setPresenceClock(MainWindow &window, DevicePresence::MonotonicClock clock)
    {
        core(window).m_presence = DevicePresence(std::move(clock));
    }
    static DesktopIntegration *desktop(const MainWindow &window) { return window.m_desktop.get(); }
    // Points the station at `address` without the discovery dialog's
    // consequences, as a device set up before the test began.
    static void setDeviceAddress(const MainWindow &window, const QString &address)
    {
        core(window).m_deviceAddress = address;
        core(window).notifyViews();
    }
    // What the read-outs and the preset list show, set as an earlier answer
    // of the device would have left them.
    static void setCurrentPresetText(const MainWindow &window, const QString &text)
    {
        core(window).m_currentPresetText = text;
        core(window).notifyViews();
    }
    // A text the read-out never shows stands for nothing read (shown empty).
    static void setOutputModeText(const MainWindow &window, const QString &text)
    {
        OutputMode shown = OutputMode::Unknown;
        for (OutputMode mode : {OutputMode::Stereo, OutputMode::Mono})
            if (text == StationCore::outputModeText(mode))
                shown = mode;
        core(window).m_outputMode = shown;
        core(window).notifyViews();
    }
    static void setMonoSwitchShown(const MainWindow &window, bool on)
    {
        core(window).m_monoOn = on;
        core(window).notifyViews();
    }
    static void clearPresetEntries(const MainWindow &window)
    {
        core(window).m_presetEntries.clear();
        core(window).m_selectedPosition = -1;
        core(window).notifyViews();
    }
    // Schedule mode switched by a request from the session bus, as `source`.
    static void scheduleModeRequest(MainWindow &window, bool on, Journal::CommandSource source)
    {
        core(window).setScheduleModeOnRequest(on, source);
    }
    // Whether the window's station is offered on the session bus.
    static bool onSessionBus(const MainWindow &window) { return core(window).isOnSessionBus(); }
    // The window as it adapts itself to the desktop of this Qt platform.
    static void adaptToDesktop(MainWindow &window, const QString &platformName)
    {
        window.adaptToDesktop(platformName);
    }
};
