// The main window's schedule runner: the schedule switch, the once-a-second
// tick, loading the day's timetable and the schedule editor button.
#include "app/AppPaths.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "schedule/ScheduleFile.h"
#include "schedule/ScheduleRunner.h"
#include "ui/MainWindow.h"
#include "ui/ScheduleEditor.h"

void MainWindow::SwitchSchedulleSwitch()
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

void MainWindow::Timer_SchedulleTimer()
{
    if (WorkMode != 2)
        return;
    const std::optional<QDateTime> now = Clock ? Clock() : std::nullopt;
    if (!now || !now->isValid())
        return;
    if (now->date() != LastScheduleDay)
        LoadTodaysSchedule(*now);

    const int slot = scheduleSlotOf(now->time());
    if (!isScheduleSlotDue(slot, now->date(), LastScheduleSlot, LastScheduleSlotDay))
        return;
    LastScheduleSlot = slot;
    LastScheduleSlotDay = now->date();

    // The runner acts only through the two controls, so the commands go out
    // through their change handlers; a control already showing the scheduled
    // value sends nothing. The preset goes first, then the mono state.
    const CommandSourceScope source(*this, Journal::CommandSource::Timetable);
    if (const std::optional<int> position =
            scheduledPresetPosition(Schedule, slot, UserPresetOffset))
        ComboBox_Programs->setSelectedIndex(*position);
    if (const std::optional<bool> mono =
            scheduledMonoSwitch(Schedule[slot].mono, SwitchMono->isOn()))
        SwitchMono->setOn(*mono);
}

void MainWindow::alignScheduleTimer()
{
    // Each tick sets the next one from the clock's own reading, so a clock
    // that is set or jumps is followed from the next tick on. A precise timer:
    // a coarse one may fire tens of milliseconds off.
    const std::optional<QDateTime> now = Clock ? Clock() : std::nullopt;
    Timer_Schedulle->setTimerType(Qt::PreciseTimer);
    Timer_Schedulle->start(now && now->isValid() ? msUntilNextScheduleTick(now->time()) : 1000);
}

void MainWindow::LoadSchedule(const QString &path)
{
    const ScheduleReadOutcome outcome = loadScheduleTable(path, RunnerScheduleVersions, Schedule);
    noteTimetableInForce(path, outcome == ScheduleReadOutcome::Accepted);
    if (outcome == ScheduleReadOutcome::Unopened)
        return; // the label keeps the name it had
    Label_scheduleValue->setText(scheduleFileDisplayName(path));
}

void MainWindow::LoadTodaysSchedule()
{
    const std::optional<QDateTime> now = Clock ? Clock() : std::nullopt;
    if (!now || !now->isValid())
        return;
    LoadTodaysSchedule(*now);
}

void MainWindow::LoadTodaysSchedule(const QDateTime &now)
{
    ScheduleFilePath = chooseScheduleFile(AppPaths::dataDirectory(), now.date());
    LoadSchedule(ScheduleFilePath);
    // LastScheduleSlot stays: a timetable reloaded mid-quarter-hour takes
    // effect at the next quarter hour.
    LastScheduleDay = now.date();
}

void MainWindow::ButtonSchedulleClick()
{
    // A new editor every time, so it fetches the device's presets afresh; the
    // main window's timers keep running while it is open.
    std::unique_ptr<ScheduleEditor> editor(new ScheduleEditor(this, DeviceAddress(), Clock));
    editor->exec();
    LoadTodaysSchedule();
    editor.reset();
}
