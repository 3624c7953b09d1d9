// The main window's schedule runner: the schedule switch, the once-a-second
// tick, loading the day's timetable and the schedule editor button.
#include "AppPaths.h"
#include "MainForm.h"
#include "SwitchControl.h"

void TForm1::SwitchSchedulleSwitch()
{
    const bool on = SwitchSchedulle->isOn();
    Settings::writeText(Settings::Section, Settings::WorkModeKey, on ? QStringLiteral("2") : QStringLiteral("0"));
    WorkMode = on ? 2 : 0;
    Label_Switch_Value->setText(on ? QStringLiteral("Schedule on") : QStringLiteral("Schedule off"));
    if (on)
        LastScheduleSlot = -1; // the next tick applies the current quarter hour at once
    Label_schedule->setVisible(on);
    Label_scheduleValue->setVisible(on);
}

// TODO(scheduling): the runner's tick, LoadSchedule, LoadTodaysSchedule and the editor.
void TForm1::Timer_SchedulleTimer() {}
void TForm1::LoadSchedule(const QString &) {}
void TForm1::LoadTodaysSchedule() {}
void TForm1::LoadTodaysSchedule(const QDateTime &) {}
void TForm1::ButtonSchedulleClick() {}
