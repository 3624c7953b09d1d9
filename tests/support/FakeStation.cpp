/*
 * Stands in for the station behind a view: state goes out through a stored field and changed(),
 * and requests come in as entries in a record. No request alters the shown state, so a test that
 * wants the view to see a result must show it itself.
 */
#include "support/FakeStation.h"

using namespace talvoris::control;
using namespace talvoris::station;

ControlSnapshot FakeStation::waitingState()
{
    ControlSnapshot state;
    state.reachability = Reachability::Waiting;
    state.deviceReachable = false;
    state.currentPreset = Station::WaitingText;
    state.output = OutputMode::Stereo;
    state.scheduleFile = QStringLiteral("none found");
    state.timetableState = TimetableState::None;
    return state;
}

FakeStation::FakeStation() : shown(waitingState()) {}

void FakeStation::show(const ControlSnapshot &state)
{
    // Stored before the signal, since a directly connected view reads state() while the signal is
    // being emitted.
    shown = state;
    emit changed();
}

void FakeStation::setAvailable(bool reachable)
{
    // isStopped() follows this too: false here makes it true, whatever the stopped field says.
    available = reachable;
    emit changed();
}

void FakeStation::selectPreset(int chosen)
{
    selectedPresets << chosen;
    requests << QStringLiteral("selectPreset %1").arg(chosen);
}

void FakeStation::setMono(bool on)
{
    monoRequests << on;
    requests << (on ? QStringLiteral("setMono on") : QStringLiteral("setMono off"));
}

void FakeStation::setScheduleMode(bool on)
{
    scheduleModeRequests << on;
    requests << (on ? QStringLiteral("setScheduleMode on") : QStringLiteral("setScheduleMode off"));
}

void FakeStation::setDeviceAddress(const QString &address)
{
    storedAddresses << address;
    requests << QStringLiteral("setDeviceAddress ") + address;
}

void FakeStation::reloadTimetable()
{
    ++reloads;
    requests << QStringLiteral("reloadTimetable");
}

void FakeStation::start()
{
    ++starts;
    requests << QStringLiteral("start");
}

void FakeStation::saveTimetable(const QString &fileName, const QByteArray &content,
                                QObject *receiver, TimetableSaved saved)
{
    // Recorded before the answer, so the callback already finds the entry, and also when saveError
    // is set: an entry means a save was asked for, not that it succeeded.
    savedTimetables << SavedTimetable{fileName, content};
    requests << QStringLiteral("saveTimetable ") + fileName;
    // Answered at once, as a station on the caller's thread does.
    if (receiver && saved)
        saved(saveError);
}
