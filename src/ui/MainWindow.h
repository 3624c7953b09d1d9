#pragma once

#include "control/ControlState.h"
#include "device/DeviceRecovery.h"
#include "discovery/DiscoveryEnvironment.h"
#include "journal/DevicePresence.h"
#include "journal/JournalEvents.h"
#include "platform/HttpClient.h"
#include "schedule/Clock.h"
#include "schedule/ScheduleTable.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>

class DesktopIntegration;
class PresetComboBox;
class StableTimer;
class SwitchControl;
class QFrame;

// The main window: the program's only permanent window and the owner of its
// working state. Handlers are grouped by concern in MainWindow*.cpp files; the
// logic they call lives in src/device, src/schedule and src/discovery.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr, LocalClock clock = systemLocalClock());
    ~MainWindow() override;

    // The DeviceAddress: the address label's current text, read afresh for every request.
    QString DeviceAddress() const;

    // --- controls (named as in the window description) ---
    QFrame *Rectangle1 = nullptr;
    QLabel *Label_HostIP = nullptr;
    QLabel *LabelApplication = nullptr;
    QLabel *Label_Programs = nullptr;
    QLabel *Label_CurrentProgram = nullptr;
    QLabel *LabelNumPrograma = nullptr;
    QPushButton *ButtonSchedulle = nullptr;
    QPushButton *ButtonDiscover = nullptr;
    SwitchControl *SwitchMono = nullptr;
    QLabel *LabelChannels = nullptr;
    QLabel *Label_HostIP_Value = nullptr;
    PresetComboBox *ComboBox_Programs = nullptr;
    QLabel *Label_MonoStereo = nullptr;
    QLabel *Label_FM_Output_Mode_Value = nullptr;
    SwitchControl *SwitchSchedulle = nullptr;
    QLabel *Label_Switch_Value = nullptr;
    SwitchControl *Switch_AlwaysOnTop = nullptr;
    QLabel *Label_AlwaysOnTop = nullptr;
    QLabel *ImageControl1 = nullptr;
    QLabel *Label_schedule = nullptr;
    QLabel *Label_scheduleValue = nullptr;

    StableTimer *Timer_LoadPrograms = nullptr;
    StableTimer *Timer_UpdateStatus = nullptr;
    StableTimer *Timer_Schedulle = nullptr;
    HttpClient IdHTTP1;

    // --- the window's own state ---
    int WorkMode = 0;
    QDate LastScheduleDay; // the date the timetable was last loaded for; null: none
    int LastScheduleSlot = -1;
    QDate LastScheduleSlotDay; // the date on which LastScheduleSlot was handled
    QString ScheduleFilePath;
    int UserPresetOffset = 16;
    int FactoryPresetCount = 16;
    ScheduleTable Schedule;
    // Alternates on every status tick; the output mode is polled when it is true.
    bool OutputModePollDue = false;
    // Commands that did not reach the device, and whether the catalogue must
    // be read again; settled by the status tick that next gets an answer.
    DeviceRecovery Recovery;
    // Journals the device going away and coming back; tests give it their own clock.
    DevicePresence Presence;
    // Who is changing the preset list or the mono switch right now, for the
    // journal line of the command that change sends. Set around every change
    // that is not the operator's (see CommandSourceScope).
    Journal::CommandSource CommandSource = Journal::CommandSource::Operator;

    // --- handlers ---
    void ButtonDiscoverClick();
    void ButtonSchedulleClick();
    void ComboBox_ProgramsChange();
    void SwitchMonoSwitch();
    void SwitchSchedulleSwitch();
    void Switch_AlwaysOnTopSwitch();
    void Timer_LoadProgramsTimer();
    void Timer_UpdateStatusTimer();
    void Timer_SchedulleTimer();

    // --- operations other parts of the program call ---
    void LoadPresetCatalogue();
    void LoadSchedule(const QString &path);
    void LoadTodaysSchedule();
    void LoadTodaysSchedule(const QDateTime &now);
    // Sets the preset list's selected index as another program asks it to.
    void SelectPresetFromMessage(qint64 lParam);
    void ShowFromTray();

    // What other programs see of the window's state (the Control properties
    // on the session bus), and its announcement after a handler that may
    // have changed it; an unchanged state announces nothing.
    ControlSnapshot controlSnapshot() const;
    void publishState();

    LocalClock Clock;
    // The tray icon and the preset-selection service on the session bus.
    std::unique_ptr<DesktopIntegration> Desktop;
    // Where the discovery dialog sends its request and which interfaces it
    // offers; only tests change it (to keep the request on loopback).
    DiscoveryEnvironment DiscoverySetup;

private:
    // Device requests shared by the handlers (MainWindowDevice.cpp).
    DeviceRecovery::Delivery sendCommand(const QString &path, QString *failure);
    void loadPresetCatalogue();
    QString presetEntryFor(int devicePresetNumber) const;
    // Journals the timetable in force when it differs from the last one journaled.
    void noteTimetableInForce(const QString &path, bool loaded);
    void sendPresetCommand(int devicePresetNumber);
    void sendMonoCommand(bool mono);
    bool pollCurrentPreset();
    void catchUpWithDevice();
    void pollOutputMode();

    void buildControls();
    void connectHandlers();
    void registerWindowMessages();
    void installDesktopIntegration();
    // Creates the desktop integration and connects its requests to the window.
    void createDesktopIntegration();
    // Re-arms the schedule tick for just after the clock's next second.
    void alignScheduleTimer();

    // State shown nowhere else in the window, for the Control properties.
    bool m_deviceReachable = false;
    int m_statusPresetNumber = -1;
    QStringList m_presetEntries;
    QString m_loadedScheduleFile;
    std::optional<QString> m_journaledTimetable; // "": none found
};

// Marks the preset and mono commands sent while it lives as caused by
// `source`; the previous source is back when it ends.
class CommandSourceScope
{
public:
    CommandSourceScope(MainWindow &form, Journal::CommandSource source)
        : m_form(form), m_previous(form.CommandSource)
    {
        m_form.CommandSource = source;
    }
    ~CommandSourceScope() { m_form.CommandSource = m_previous; }
    CommandSourceScope(const CommandSourceScope &) = delete;
    CommandSourceScope &operator=(const CommandSourceScope &) = delete;

private:
    MainWindow &m_form;
    Journal::CommandSource m_previous;
};
