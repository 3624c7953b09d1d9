// The main window's state as other programs see it on the session bus, and
// the journal's record of which timetable is in force.
#include "ui/MainWindow.h"

#include "journal/JournalEvents.h"
#include "schedule/ScheduleFile.h"
#include "ui/DesktopIntegration.h"

#include <QLabel>

ControlSnapshot MainWindow::controlSnapshot() const
{
    ControlSnapshot state;
    state.deviceAddress = deviceAddress();
    state.deviceReachable = m_deviceReachable;
    state.currentPreset = m_currentPresetLabel->text();
    state.currentPresetNumber = m_statusPresetNumber;
    state.presets = m_presetEntries;
    state.outputMode = m_outputModeLabel->text();
    state.scheduleMode = m_workMode == 2;
    state.scheduleFile = scheduleFileDisplayName(m_timetableInForce.value_or(QString()));
    return state;
}

void MainWindow::publishState()
{
    if (m_desktop)
        m_desktop->publishState(controlSnapshot());
}

void MainWindow::noteTimetableInForce(const QString &path, bool loaded)
{
    const QString inForce = loaded ? path : QString();
    if (m_timetableInForce != inForce) {
        m_timetableInForce = inForce;
        if (loaded)
            Journal::timetableLoaded(path);
        else
            Journal::timetableMissing();
    }
    publishState();
}
