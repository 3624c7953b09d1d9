// The main window's schedule runner: the schedule switch, the once-a-second
// tick, loading the day's timetable and the schedule editor button.
#include "AppPaths.h"
#include "MainForm.h"
#include "PresetComboBox.h"
#include "ScheduleFile.h"
#include "ScheduleRunner.h"
#include "SchedulleEditForm.h"
#include "StableTimer.h"
#include "SwitchControl.h"

void TForm1::SwitchSchedulleSwitch()
{
    const bool on = SwitchSchedulle->isOn();
    Settings::writeText(Settings::Section, Settings::WorkModeKey,
                        on ? QStringLiteral("2") : QStringLiteral("0"));
    WorkMode = on ? 2 : 0;
    Label_Switch_Value->setText(on ? QStringLiteral("Schedule on")
                                   : QStringLiteral("Schedule off"));
    if (on)
        LastScheduleSlot = -1; // the next tick applies the current quarter hour at once
    Label_schedule->setVisible(on);
    Label_scheduleValue->setVisible(on);
    publishState();
}

void TForm1::Timer_SchedulleTimer()
{
    if (WorkMode != 2)
        return;
    const std::optional<QDateTime> now = Clock ? Clock() : std::nullopt;
    if (!now || !now->isValid())
        return;
    if (now->date() != LastScheduleDay)
        LoadTodaysSchedule(*now);

    const int slot = ScheduleSlotOf(now->time());
    if (!IsScheduleSlotDue(slot, now->date(), LastScheduleSlot, LastScheduleSlotDay))
        return;
    LastScheduleSlot = slot;
    LastScheduleSlotDay = now->date();

    // The runner acts only through the two controls, so the commands go out
    // through their change handlers; a control already showing the scheduled
    // value sends nothing. The preset goes first, then the mono state.
    const CommandSourceScope source(*this, Journal::CommandSource::Timetable);
    if (const std::optional<int> position =
            ScheduledPresetPosition(Schedule, slot, UserPresetOffset))
        ComboBox_Programs->setSelectedIndex(*position);
    if (const std::optional<bool> mono =
            ScheduledMonoSwitch(Schedule[slot].mono, SwitchMono->isOn()))
        SwitchMono->setOn(*mono);
}

void TForm1::alignScheduleTimer()
{
    // Each tick sets the next one from the clock's own reading, so a clock
    // that is set or jumps is followed from the next tick on. A precise timer:
    // a coarse one may fire tens of milliseconds off.
    const std::optional<QDateTime> now = Clock ? Clock() : std::nullopt;
    Timer_Schedulle->setTimerType(Qt::PreciseTimer);
    Timer_Schedulle->start(now && now->isValid() ? MsUntilNextScheduleTick(now->time()) : 1000);
}

void TForm1::LoadSchedule(const QString &path)
{
    const ScheduleReadOutcome outcome = LoadScheduleTable(path, RunnerScheduleVersions, Schedule);
    noteTimetableInForce(path, outcome == ScheduleReadOutcome::Accepted);
    if (outcome == ScheduleReadOutcome::Unopened)
        return; // the label keeps the name it had
    Label_scheduleValue->setText(ScheduleFileDisplayName(path));
}

void TForm1::LoadTodaysSchedule()
{
    const std::optional<QDateTime> now = Clock ? Clock() : std::nullopt;
    if (!now || !now->isValid())
        return;
    LoadTodaysSchedule(*now);
}

void TForm1::LoadTodaysSchedule(const QDateTime &now)
{
    ScheduleFilePath = ChooseScheduleFile(AppPaths::dataDirectory(), now.date());
    LoadSchedule(ScheduleFilePath);
    // LastScheduleSlot stays: a timetable reloaded mid-quarter-hour takes
    // effect at the next quarter hour.
    LastScheduleDay = now.date();
}

void TForm1::ButtonSchedulleClick()
{
    // A new editor every time, so it fetches the device's presets afresh; the
    // main window's timers keep running while it is open.
    std::unique_ptr<TFormSchedulle> editor(new TFormSchedulle(this, DeviceAddress(), Clock));
    editor->exec();
    LoadTodaysSchedule();
    editor.reset();
}
