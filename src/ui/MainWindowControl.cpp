// The main window's state as other programs see it on the session bus, and
// the journal's record of which timetable is in force.
#include "ui/MainWindow.h"

#include "journal/JournalEvents.h"
#include "schedule/ScheduleFile.h"
#include "ui/DesktopIntegration.h"

ControlSnapshot MainWindow::controlSnapshot() const
{
    ControlSnapshot state;
    state.deviceAddress = DeviceAddress();
    state.deviceReachable = m_deviceReachable;
    state.currentPreset = LabelNumPrograma->text();
    state.currentPresetNumber = m_statusPresetNumber;
    state.presets = m_presetEntries;
    state.outputMode = Label_FM_Output_Mode_Value->text();
    state.scheduleMode = WorkMode == 2;
    state.scheduleFile = m_loadedScheduleFile;
    return state;
}

void MainWindow::publishState()
{
    if (Desktop)
        Desktop->publishState(controlSnapshot());
}

void MainWindow::noteTimetableInForce(const QString &path, bool loaded)
{
    m_loadedScheduleFile = loaded ? scheduleFileDisplayName(path) : QString();
    const QString inForce = loaded ? path : QString();
    if (m_journaledTimetable != inForce) {
        m_journaledTimetable = inForce;
        if (loaded)
            Journal::timetableLoaded(path);
        else
            Journal::timetableMissing();
    }
    publishState();
}
