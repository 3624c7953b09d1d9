// The main window's state as other programs see it on the session bus, and
// the journal's record of which timetable is in force.
#include "ui/MainWindow.h"

#include "journal/JournalEvents.h"
#include "schedule/ScheduleFile.h"
#include "ui/DesktopIntegration.h"

#include <QLabel>

namespace {

// A rejected date file is handled first and ends the function, so a fallback that was accepted
// gets no separate loaded entry.
void journalTimetable(const DayScheduleLoad &load)
{
    const QString name = scheduleFileDisplayName(load.path);
    if (!load.rejectedDateFile.isEmpty()) {
        // One line says what was passed over and what runs the day instead.
        const bool opened = load.outcome != ScheduleReadOutcome::Unopened;
        Journal::dateTimetableRejected(scheduleFileDisplayName(load.rejectedDateFile),
                                       opened ? name : QString());
        // A fallback rejected as well gets its own entry; one that could not be opened already
        // shows as the empty name above.
        if (load.outcome == ScheduleReadOutcome::Rejected)
            Journal::timetableRejected(name);
        return;
    }
    switch (load.outcome) {
    case ScheduleReadOutcome::Accepted:
        Journal::timetableLoaded(load.path);
        break;
    case ScheduleReadOutcome::Rejected:
        Journal::timetableRejected(name);
        break;
    case ScheduleReadOutcome::Unopened:
        Journal::timetableMissing();
        break;
    }
}

} // namespace

// The texts are read back from the labels, so after a failed status poll currentPreset is "Device
// not found." and currentPresetNumber is -1.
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
    state.scheduleFile = m_scheduleFileLabel->text();
    state.scheduleFileState = scheduleFileState();
    return state;
}

void MainWindow::publishState()
{
    // Null until createDesktopIntegration() has run.
    if (m_desktop)
        m_desktop->publishState(controlSnapshot());
}

QString MainWindow::scheduleFileState() const
{
    if (!m_timetableInForce)
        return QStringLiteral("none");
    // Only the outcome counts: a rejected date file with an accepted fallback still gives
    // "loaded".
    switch (m_timetableInForce->outcome) {
    case ScheduleReadOutcome::Accepted:
        return QStringLiteral("loaded");
    case ScheduleReadOutcome::Rejected:
        return QStringLiteral("rejected");
    case ScheduleReadOutcome::Unopened:
        break;
    }
    return QStringLiteral("none");
}

void MainWindow::noteTimetableInForce(const DayScheduleLoad &load)
{
    // An empty optional differs from every load, so the first one is journalled even if nothing
    // opened; repeating an equal load adds no entry.
    if (m_timetableInForce != load) {
        m_timetableInForce = load;
        journalTimetable(load);
    }
    // Runs even for an unchanged load, and after the assignment, because the snapshot's
    // scheduleFileState() reads m_timetableInForce.
    publishState();
}
