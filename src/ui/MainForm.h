#pragma once

#include "Clock.h"
#include "DeviceRecovery.h"
#include "DiscoveryEnvironment.h"
#include "HttpClient.h"
#include "ScheduleTable.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

class DesktopIntegration;
class PresetComboBox;
class StableTimer;
class SwitchControl;
class QFrame;

// The main window: the program's only permanent window and the owner of its
// working state. Handlers are grouped by concern in MainForm*.cpp files; the
// logic they call lives in src/device, src/schedule and src/discovery.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr, LocalClock clock = systemLocalClock());
    ~TForm1() override;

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

    LocalClock Clock;
    // The tray icon and the preset-selection service on the session bus.
    std::unique_ptr<DesktopIntegration> Desktop;
    // Where the discovery dialog sends its request and which interfaces it
    // offers; only tests change it (to keep the request on loopback).
    DiscoveryEnvironment DiscoverySetup;

private:
    // Device requests shared by the handlers (MainFormDevice.cpp).
    DeviceRecovery::Delivery sendCommand(const QString &path);
    void sendPresetCommand(int devicePresetNumber);
    void sendMonoCommand(bool mono);
    bool pollCurrentPreset();
    void catchUpWithDevice();
    void pollOutputMode();

    void buildControls();
    void connectHandlers();
    void registerWindowMessages();
    void installDesktopIntegration();
    // Re-arms the schedule tick for just after the clock's next second.
    void alignScheduleTimer();
};
