/*
 * Compares each clock reading with the stored one before it, then stores the new pair, so readings
 * must reach observe() in the order they were taken.
 */
#include "schedule/ClockWatch.h"

#include <cstdlib>

namespace talvoris::schedule {

bool ClockWatch::Move::isJournaledStep() const
{
    return std::llabs(systemStepMs) > JournaledStepMs;
}

ClockWatch::Move ClockWatch::observe(const QDateTime &now, qint64 monotonicMs)
{
    Move move;
    move.utcOffset = now.offsetFromUtc();
    move.previousUtcOffset = move.utcOffset;
    if (m_lastLocal) {
        // If the readings lie 303000 ms apart but 3000 ms passed, the step is 300000 and expected
        // lies five minutes before now.
        const qint64 passedMs = monotonicMs - m_lastMonotonicMs;
        // msecsTo compares the two instants, whatever their UTC offsets.
        move.systemStepMs = m_lastLocal->msecsTo(now) - passedMs;
        move.previousUtcOffset = m_lastLocal->offsetFromUtc();
        move.localStepMs =
            move.systemStepMs + qint64(move.utcOffset - move.previousUtcOffset) * 1000;
        move.expected = now.addMSecs(-move.systemStepMs);
    }
    m_lastLocal = now;
    m_lastMonotonicMs = monotonicMs;
    return move;
}

} // namespace talvoris::schedule
