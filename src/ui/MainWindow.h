#pragma once

#include "control/ControlState.h"
#include "device/DeviceRecovery.h"
#include "discovery/DiscoveryEnvironment.h"
#include "journal/DevicePresence.h"
#include "journal/JournalEvents.h"
#include "platform/HttpClient.h"
#include "schedule/Clock.h"
#include "schedule/ScheduleTable.h"

#include <QWidget>

#include <memory>
#include <optional>

class DesktopIntegration;
class PresetComboBox;
class StableTimer;
class SwitchControl;
class QFrame;
class QLabel;
class QPushButton;

// The main window: the program's only permanent window and the owner of its
// working state. Handlers are grouped by concern in MainWindow*.cpp files; the
// logic they call lives in src/device, src/schedule and src/discovery.
//
// Every control carries its member's name without the "m_" as its object
// name, which is how tests and accessibility tools find it.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr, LocalClock clock = systemLocalClock());
    ~MainWindow() override;

    // The device address: the address label's current text, read afresh for every request.
    QString deviceAddress() const;

    // Sets the preset list's selected index as another program asks it to.
    void selectPresetFromMessage(qint64 lParam);
    void showFromTray();

    // What other programs see of the window's state (the Control properties
    // on the session bus).
    ControlSnapshot controlSnapshot() const;

private:
    friend class CommandSourceScope;
    // Tests reach the working state and run the timers' ticks through it.
    friend class MainWindowTestSeam;

    // --- handlers ---
    void onDiscoveryClicked();
    void onScheduleClicked();
    void onPresetListChanged();
    void onMonoSwitched();
    void onScheduleSwitched();
    void onAlwaysOnTopSwitched();
    void onCatalogueTimer();
    void onStatusTick();
    void onScheduleTick();

    // Device requests shared by the handlers (MainWindowDevice.cpp).
    // Reads the preset catalogue and announces the state it leaves.
    void loadPresetCatalogue();
    // Reads it without announcing, for handlers that announce when they end.
    void readPresetCatalogueFromDevice();
    QString presetEntryFor(int devicePresetNumber) const;
    // The two commands. What became of each is returned; one that did not
    // reach the device is kept with `stamp` (by default: who is sending now,
    // in the current quarter hour) for the device's next answer.
    DeviceRecovery::Outcome sendPresetCommand(int devicePresetNumber,
                                              std::optional<DeviceRecovery::Stamp> stamp = {});
    DeviceRecovery::Outcome sendMonoCommand(bool mono,
                                            std::optional<DeviceRecovery::Stamp> stamp = {});
    DeviceRecovery::Outcome sendCommand(const QString &path);
    DeviceRecovery::Stamp commandStamp() const;
    bool pollCurrentPreset();
    void catchUpWithDevice(bool cameBack);
    // The output mode poll; gives the mode read (true: mono), nothing when
    // the request failed or the answer held no document.
    std::optional<bool> pollOutputMode();
    // Makes `address` the controlled device. Another address than the one in
    // use drops every pending command and forgets what was known of the old
    // device: its absence and its preset numbering.
    void setDeviceAddress(const QString &address);
    // Journals pending commands given up, saying why.
    void noteDropped(const DeviceRecovery::Dropped &dropped, const QString &reason);

    // The day's timetable (MainWindowSchedule.cpp).
    void loadSchedule(const QString &path);
    void loadTodaysSchedule();
    void loadTodaysSchedule(const QDateTime &now);
    // The schedule tick's work at the clock's reading `now` (nothing without one).
    void runSchedule(const std::optional<QDateTime> &now);
    // Re-arms the schedule tick for just after the second after `now`.
    void alignScheduleTimer(const std::optional<QDateTime> &now);
    // Journals the timetable in force when it differs from the last one journaled.
    void noteTimetableInForce(const QString &path, bool loaded);
    // Settles the pending commands when schedule mode is switched on or off.
    void settlePendingCommandsForScheduleMode(bool on);
    // The quarter hour of the clock's reading, as one number across days; -1 without a reading.
    qint64 currentQuarterHour() const;
    // What today's timetable has in force now, in the device's numbering;
    // nothing outside schedule mode, without a clock, or while the device's
    // numbering is not known.
    std::optional<DeviceRecovery::InForce> timetableInForce();

    // The window's announcement after a handler that may have changed its
    // state; an unchanged state announces nothing.
    void publishState();

    void buildControls();
    void connectHandlers();
    void registerWindowMessages();
    void installDesktopIntegration();
    // Creates the desktop integration and connects its requests to the window.
    void createDesktopIntegration();

    // --- controls ---
    QFrame *m_deviceFrame = nullptr;
    QLabel *m_applicationLabel = nullptr;
    QLabel *m_deviceAddressCaption = nullptr;
    QLabel *m_deviceAddressLabel = nullptr;
    QLabel *m_currentPresetCaption = nullptr;
    QLabel *m_currentPresetLabel = nullptr;
    QLabel *m_outputModeCaption = nullptr;
    QLabel *m_outputModeLabel = nullptr;
    QLabel *m_scheduleFileCaption = nullptr;
    QLabel *m_scheduleFileLabel = nullptr;
    QPushButton *m_discoveryButton = nullptr;
    QPushButton *m_scheduleButton = nullptr;
    QLabel *m_monoSwitchCaption = nullptr;
    SwitchControl *m_monoSwitch = nullptr;
    QLabel *m_scheduleModeLabel = nullptr;
    SwitchControl *m_scheduleSwitch = nullptr;
    QLabel *m_alwaysOnTopCaption = nullptr;
    SwitchControl *m_alwaysOnTopSwitch = nullptr;
    QLabel *m_presetListCaption = nullptr;
    PresetComboBox *m_presetList = nullptr;
    QLabel *m_logoImage = nullptr;

    StableTimer *m_catalogueTimer = nullptr;
    StableTimer *m_statusTimer = nullptr;
    StableTimer *m_scheduleTimer = nullptr;
    HttpClient m_deviceClient;

    // --- the window's own state ---
    int m_workMode = 0;
    QDate m_lastScheduleDay; // the date the timetable was last loaded for; null: none
    int m_lastScheduleSlot = -1;
    QDate m_lastScheduleSlotDay; // the date on which m_lastScheduleSlot was handled
    int m_userPresetOffset = 16;
    int m_factoryPresetCount = 16;
    ScheduleTable m_schedule;
    // Alternates on every status tick; the output mode is polled when it is true.
    bool m_outputModePollDue = false;
    // Commands that did not reach the device, and whether the catalogue must
    // be read again; settled by the status tick that next gets an answer.
    DeviceRecovery m_recovery;
    // Journals the device going away and coming back; tests give it their own clock.
    DevicePresence m_presence;
    // Who is changing the preset list or the mono switch right now, for the
    // journal line of the command that change sends. Set around every change
    // that is not the operator's (see CommandSourceScope).
    Journal::CommandSource m_commandSource = Journal::CommandSource::Operator;

    LocalClock m_clock;
    // The tray icon and the preset-selection service on the session bus.
    std::unique_ptr<DesktopIntegration> m_desktop;
    // Where the discovery dialog sends its request and which interfaces it
    // offers; only tests change it (to keep the request on loopback).
    DiscoveryEnvironment m_discoverySetup;

    // State shown nowhere else in the window, for the Control properties.
    bool m_deviceReachable = false;
    int m_statusPresetNumber = -1;
    QStringList m_presetEntries;
    // The timetable in force as last journaled: its path, "" when none was
    // loaded; nothing before the first load.
    std::optional<QString> m_timetableInForce;
};

// Marks the preset and mono commands sent while it lives as caused by
// `source`; the previous source is back when it ends.
class CommandSourceScope
{
public:
    CommandSourceScope(MainWindow &window, Journal::CommandSource source)
        : m_window(window), m_previous(window.m_commandSource)
    {
        m_window.m_commandSource = source;
    }
    ~CommandSourceScope() { m_window.m_commandSource = m_previous; }
    CommandSourceScope(const CommandSourceScope &) = delete;
    CommandSourceScope &operator=(const CommandSourceScope &) = delete;

private:
    MainWindow &m_window;
    Journal::CommandSource m_previous;
};
