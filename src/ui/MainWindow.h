#pragma once

#include "control/CommandAnswer.h"
#include "control/ControlState.h"
#include "device/DeviceRecovery.h"
#include "discovery/DiscoveryEnvironment.h"
#include "device/DevicePresence.h"
#include "journal/JournalEvents.h"
#include "platform/HttpClient.h"
#include "schedule/Clock.h"
#include "schedule/ClockWatch.h"
#include "schedule/ScheduleFile.h"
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
    // The Control methods' commands (MainWindowControl.cpp): each acts through
    // its control and answers whether the device took what it sent.
    CommandAnswer selectPresetOnRequest(qint64 position);
    CommandAnswer setMonoOnRequest(bool on);
    void showFromTray();
    // A later start or a launcher asked for the window; `activationToken` is
    // its launcher's token (empty: none), which a Wayland desktop wants
    // before it lets the window take the focus.
    void showForActivation(const QString &activationToken);

    // Why the program is ending, as far as the window knows: closed by the
    // operator, Quit in the tray menu, the session's end; Unknown otherwise.
    Journal::EndReason endReason() const;
    // Stores the window's position for the next start (not on desktops where
    // a program cannot place its window).
    void rememberPlacement();

    // The text of the question asked when the window is closed in schedule mode.
    static inline const QString CloseInScheduleModeQuestion =
        QStringLiteral("Schedule mode is on. Closing Talvoris stops the timetable. Close anyway?");
    // Whether a desktop run on this Qt platform keeps a window above others
    // when asked to.
    static bool canKeepWindowOnTop(const QString &platformName);

    // What other programs see of the window's state (the Control properties
    // on the session bus).
    ControlSnapshot controlSnapshot() const;

    // What the timetable label shows while no timetable file could be opened.
    static inline const QString NoTimetableText = QStringLiteral("none found");

signals:
    // Quit in the tray menu: the program is to end now, without closing
    // the window first.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    // quietIfUnchanged: journal the load only when it found another catalogue
    // than the last one journaled (the reload after a counted return of a
    // flapping link is part of that repeat).
    void readPresetCatalogueFromDevice(bool quietIfUnchanged = false);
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
    void loadTodaysSchedule();
    void loadTodaysSchedule(const QDateTime &now);
    // The schedule tick's work at the clock's reading `now` (nothing without one).
    void runSchedule(const std::optional<QDateTime> &now);
    // Re-arms the schedule tick for just after the second after `now`.
    void alignScheduleTimer(const std::optional<QDateTime> &now);
    // Takes the clock's reading `now`, journals a step of the clock, and
    // returns how far the local time moved beyond the time that passed.
    qint64 watchClock(const QDateTime &now);
    // Shows the day's load in the timetable label, journals and announces it.
    void showTimetableInForce(const DayScheduleLoad &load);
    // Journals the timetable in force when it differs from the last one journaled.
    void noteTimetableInForce(const DayScheduleLoad &load);
    // "loaded", "rejected" or "none", for the Control property ScheduleFileState.
    QString scheduleFileState() const;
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
    // Draws "Device not found." in the warning colour and the output mode
    // dimmed while the device does not answer.
    void showDeviceReachability();

    void buildControls();
    void connectHandlers();
    void registerWindowMessages();
    void installDesktopIntegration();
    // Creates the desktop integration and connects its requests to the window.
    void createDesktopIntegration();
    // Window-level behaviour on the desktop (MainWindowDesktop.cpp).
    void adaptToDesktop(const QString &platformName);
    void restorePlacement();
    bool confirmCloseInScheduleMode();
    void quitFromTray();
    void guideFirstStart();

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
    // Set while a small correction of the clock back into an earlier quarter
    // hour waits for the clock to reach m_lastScheduleSlot again.
    bool m_scheduleHeldBack = false;
    // Tells a step of the clock from a late tick.
    ClockWatch m_clockWatch;
    MonotonicClock m_monotonicClock = systemMonotonicClock();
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
    // Why the window closed or the program is ending; Unknown until then.
    Journal::EndReason m_endReason = Journal::EndReason::Unknown;
    // The application was asked to quit from outside (the session ends): the
    // window closes without asking.
    bool m_applicationQuitting = false;
    // The platform lets a program place its own window.
    bool m_placesItsWindow = true;
    // Where the discovery dialog sends its request and which interfaces it
    // offers; only tests change it (to keep the request on loopback).
    DiscoveryEnvironment m_discoverySetup;

    // State shown nowhere else in the window, for the Control properties.
    bool m_deviceReachable = false;
    int m_statusPresetNumber = -1;
    QStringList m_presetEntries;
    // The output mode the device last reported (true: mono); nothing before
    // its first answer.
    std::optional<bool> m_deviceMono;
    // The outcome of the last preset or mono command sent, for the answer to
    // the bus request that caused it.
    std::optional<DeviceRecovery::Outcome> m_lastCommand;
    // The timetable in force as last journaled; nothing before the first load.
    std::optional<DayScheduleLoad> m_timetableInForce;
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
