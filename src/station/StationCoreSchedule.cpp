// The station's schedule runner: schedule mode, the once-a-second tick and
// loading the day's timetable.
#include "device/PresetNumbering.h"
#include "platform/StableTimer.h"
#include "schedule/ScheduleFile.h"
#include "schedule/ScheduleRunner.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"

namespace talvoris::station {

void StationCore::switchScheduleMode(bool on)
{
    const WorkMode mode = on ? WorkMode::Schedule : WorkMode::Manual;
    if (mode == m_mode)
        return;
    m_mode = mode;
    Settings::writeText(Settings::Section, Settings::WorkModeKey,
                        QString::number(static_cast<int>(mode)));
    journal::scheduleModeSwitched(on, m_commandSource);
    const QString reason = on ? QStringLiteral("schedule mode switched on")
                              : QStringLiteral("schedule mode switched off");
    if (on) {
        // The next tick applies what the timetable has in force at once.
        m_lastScheduleSlot = -1;
        m_lastScheduleSlotStartMs = -1;
        m_scheduleHeldBack = false;
    } else {
        // The timetable's own choices end with it: the device keeps what it
        // runs, and what was waiting for it is not sent.
        if (m_intendedPreset && m_intendedPreset->origin == IntentOrigin::Timetable)
            forgetPresetIntent(reason);
        if (m_intendedMono && m_intendedMono->origin == IntentOrigin::Timetable)
            forgetMonoIntent(reason);
    }
    publishState();
}

void StationCore::onScheduleTick()
{
    const std::optional<QDateTime> now = m_clock.readLocalTime();
    // Re-armed before the tick's work, from the same reading: the next tick
    // comes just after the clock's next second however long the work takes.
    alignScheduleTimer(now);
    runSchedule(now);
}

void StationCore::runSchedule(const std::optional<QDateTime> &now)
{
    if (!now)
        return;
    // In every work mode, so that each reading is compared with the one a
    // second before and a step of the clock is journaled whenever it happens.
    const schedule::ClockWatch::Move move = watchClock(*now);
    const qint64 systemStepMs = move.systemStepMs;
    if (m_mode != WorkMode::Schedule) {
        expireWaitingChoices();
        return;
    }
    const int slot = schedule::scheduleSlotOf(now->time());
    const qint64 slotStartMs = schedule::scheduleSlotStartMs(*now);
    if (!schedule::isScheduleSlotDue(slotStartMs, m_lastScheduleSlotStartMs, systemStepMs,
                                     &m_scheduleHeldBack)) {
        return;
    }
    // A held quarter hour keeps its day's timetable too: only a slot that is
    // due can bring a new day.
    if (now->date() != m_lastScheduleDay)
        loadTodaysSchedule(*now);
    // Schedule mode coming on, the clock set to another time, a new day and
    // the end of summer time bring the timetable in force (the last mono
    // code of the day so far included); a quarter hour the clock ran into
    // brings its own codes.
    const bool clockSet = systemStepMs > schedule::ScheduleCorrectionMs ||
                          systemStepMs < -schedule::ScheduleCorrectionMs;
    const bool firstSinceScheduleOn = m_lastScheduleSlotStartMs < 0;
    const bool inForce = firstSinceScheduleOn || clockSet || now->date() != m_lastScheduleSlotDay ||
                         move.utcOffset < move.previousUtcOffset;
    m_lastScheduleSlot = slot;
    m_lastScheduleSlotStartMs = slotStartMs;
    m_lastScheduleSlotDay = now->date();

    // The preset goes first, then the mono state; each only where the device
    // runs something else, and only once its numbering is known.
    const CommandSourceScope source(*this, journal::CommandSource::Timetable);
    const int positionBefore = selectedPosition();
    const bool monoBefore = m_monoOn;
    if (inForce)
        intendTimetableInForce(
            *now, QStringLiteral("timetable ") + now->toString(QStringLiteral("HH:mm")),
            firstSinceScheduleOn);
    else
        intendTimetableSlot(*now, slot);
    reconcile();
    if (selectedPosition() != positionBefore)
        emit presetChosen(selectedPosition());
    if (m_monoOn != monoBefore)
        emit monoChosen(m_monoOn);
    publishState();
}

void StationCore::alignScheduleTimer(const std::optional<QDateTime> &now)
{
    // Each tick sets the next one from the clock's own reading, so a clock
    // that is set or jumps is followed from the next tick on; without a
    // reading the tick keeps a once-a-second rhythm.
    m_scheduleTimer->start(now ? schedule::msUntilNextScheduleTick(now->time()) : 1000);
}

schedule::ClockWatch::Move StationCore::watchClock(const QDateTime &now)
{
    const schedule::ClockWatch::Move move = m_clockWatch.observe(now, m_clock.monotonicMs());
    if (move.isJournaledStep())
        journal::clockMoved(move.expected, now);
    // Summer time beginning or ending moves the local time but not the
    // system clock: no step, but its own line, as the journal's time stamps
    // jump with it.
    if (move.utcOffsetChanged())
        journal::utcOffsetChanged(move.expected.toOffsetFromUtc(move.previousUtcOffset), now);
    return move;
}

void StationCore::showTimetableInForce(const schedule::DayScheduleLoad &load)
{
    // A rejected file is named all the same, so the operator sees which file
    // to mend; only when no file could be opened does the label say so.
    m_scheduleFileText = load.outcome == schedule::ScheduleReadOutcome::Unopened
                             ? NoTimetableText
                             : schedule::scheduleFileDisplayName(load.path);
    noteTimetableInForce(load);
}

std::optional<schedule::ScheduleTable>
StationCore::checkedTimetable(const QString &fileName, const QByteArray &content, QString *refusal)
{
    // The name comes from outside: only the timetables' own, so that no
    // other file, and nothing outside the data folder, can be named.
    if (!schedule::isScheduleFileName(fileName)) {
        if (refusal)
            *refusal = QStringLiteral("\"%1\" is no timetable's name (Week.sch, Sunday.sch .. "
                                      "Saturday.sch or YYYY-MM-DD.sch)")
                           .arg(fileName.left(64));
        return std::nullopt;
    }
    return schedule::scheduleTableOfFileBytes(content, refusal);
}

QString StationCore::timetableSaveRefusal(const QString &fileName, const QByteArray &content)
{
    QString refusal;
    checkedTimetable(fileName, content, &refusal);
    return refusal;
}

QString StationCore::storeTimetable(const QString &fileName, const QByteArray &content)
{
    QString refusal;
    const std::optional<schedule::ScheduleTable> table =
        checkedTimetable(fileName, content, &refusal);
    return table ? storeCheckedTimetable(fileName, *table) : refusal;
}

QString StationCore::storeCheckedTimetable(const QString &fileName,
                                           const schedule::ScheduleTable &table)
{
    const QString path = AppPaths::dataFile(fileName);
    QString error;
    if (!schedule::writeScheduleFile(path, table, &error)) {
        journal::timetableSaveFailed(path, error);
        // A reason always, so that the caller can tell it from a save.
        return error.isEmpty() ? QStringLiteral("cannot write ") + path : error;
    }
    journal::timetableSaved(path);
    // The saved file may be today's: it is in force from the next quarter hour.
    loadTodaysSchedule();
    return QString();
}

void StationCore::saveTimetable(const QString &fileName, const QByteArray &content,
                                QObject *receiver, TimetableSaved saved)
{
    // On the caller's thread already: done before this returns.
    const QString error = storeTimetable(fileName, content);
    if (receiver && saved)
        saved(error);
}

void StationCore::loadTodaysSchedule()
{
    const std::optional<QDateTime> now = m_clock.readLocalTime();
    if (!now)
        return;
    loadTodaysSchedule(*now);
}

void StationCore::loadTodaysSchedule(const QDateTime &now)
{
    showTimetableInForce(
        schedule::loadDaySchedule(AppPaths::dataDirectory(), now.date(), m_schedule));
    // m_lastScheduleSlot stays: a timetable reloaded mid-quarter-hour takes
    // effect at the next quarter hour.
    m_lastScheduleDay = now.date();
}

} // namespace talvoris::station
