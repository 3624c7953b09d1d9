#pragma once

#include "ui/MainWindow.h"

#include <utility>

// What tests reach of the main window where no control leads there: the
// timers' ticks run at once instead of waiting for them, and the working
// state the window shows nowhere (work mode, the schedule's bookkeeping,
// the preset numbering, the HTTP client's time-outs, the discovery setup and
// the presence clock). Everything else the tests do through the controls.
class MainWindowTestSeam
{
public:
    // --- the timers' ticks and the loads they start ---
    static void catalogueTick(MainWindow &window) { window.onCatalogueTimer(); }
    static void statusTick(MainWindow &window) { window.onStatusTick(); }
    // The schedule tick's work by the window's clock; the timer is left as it is.
    static void scheduleTick(MainWindow &window)
    {
        window.runSchedule(readLocalClock(window.m_clock));
    }
    // The catalogue read alone, without the catalogue tick's start of the status monitor.
    static void loadPresetCatalogue(MainWindow &window) { window.loadPresetCatalogue(); }
    // Today's timetable by the window's clock, as the schedule editor's closing loads it.
    static void loadTodaysSchedule(MainWindow &window) { window.loadTodaysSchedule(); }

    // --- the schedule runner ---
    static int workMode(const MainWindow &window) { return window.m_workMode; }
    static QDate lastScheduleDay(const MainWindow &window) { return window.m_lastScheduleDay; }
    static int lastScheduleSlot(const MainWindow &window) { return window.m_lastScheduleSlot; }
    static const ScheduleTable &schedule(const MainWindow &window) { return window.m_schedule; }
    static void setSchedule(MainWindow &window, const ScheduleTable &table)
    {
        window.m_schedule = table;
    }
    // The monotonic clock the schedule tick reads beside the window's local clock.
    static void setMonotonicClock(MainWindow &window, MonotonicClock clock)
    {
        window.m_monotonicClock = std::move(clock);
    }

    // --- the device's preset numbering and the status monitor ---
    static int factoryPresetCount(const MainWindow &window) { return window.m_factoryPresetCount; }
    static int userPresetOffset(const MainWindow &window) { return window.m_userPresetOffset; }
    static void setPresetNumbering(MainWindow &window, int factoryPresetCount, int userPresetOffset)
    {
        window.m_factoryPresetCount = factoryPresetCount;
        window.m_userPresetOffset = userPresetOffset;
    }
    // As if a catalogue load had read the device: its numbering counts as
    // known, so the schedule runner applies the timetable without a device.
    static void markNumberingKnown(MainWindow &window) { window.m_recovery.catalogueLoaded(true); }
    static bool numberingKnown(const MainWindow &window)
    {
        return window.m_recovery.numberingKnown();
    }
    // Whether the next status tick polls the output mode as well.
    static bool outputModePollDue(const MainWindow &window) { return window.m_outputModePollDue; }
    static void setOutputModePollDue(MainWindow &window, bool due)
    {
        window.m_outputModePollDue = due;
    }

    // --- the device requests' HTTP client ---
    static int connectTimeoutMs(const MainWindow &window)
    {
        return window.m_deviceClient.connectTimeoutMs();
    }
    static void setReadTimeoutMs(MainWindow &window, int ms)
    {
        window.m_deviceClient.setReadTimeoutMs(ms);
    }

    // --- the surroundings ---
    static void setDiscoveryEnvironment(MainWindow &window, DiscoveryEnvironment environment)
    {
        window.m_discoverySetup = std::move(environment);
    }
    // The journal of the device's absences measures them on this clock.
    static void setPresenceClock(MainWindow &window, DevicePresence::MonotonicClock clock)
    {
        window.m_presence = DevicePresence(std::move(clock));
    }
    static DesktopIntegration *desktop(const MainWindow &window) { return window.m_desktop.get(); }
    // The window as it adapts itself to the desktop of this Qt platform.
    static void adaptToDesktop(MainWindow &window, const QString &platformName)
    {
        window.adaptToDesktop(platformName);
    }
};
