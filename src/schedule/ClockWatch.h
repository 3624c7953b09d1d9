#pragma once

#include <QDateTime>

#include <optional>

namespace talvoris::schedule {

// Follows the local clock from one schedule tick to the next beside a
// monotonic clock. A tick may come seconds late (a device request blocks the
// window meanwhile), so how far the local clock advanced says nothing on its
// own; what it advanced beyond the monotonic time that passed is a step: a
// time sync, or a clock set by hand.
class ClockWatch
{
public:
    // A step of the system clock larger than this, either way, is journaled.
    static constexpr qint64 JournaledStepMs = 60 * 1000;

    struct Move
    {
        // How far the system clock was set between this reading and the one
        // before, beyond the time that passed: positive forward, negative
        // back; 0 at the first reading.
        qint64 systemStepMs = 0;
        // How far the local time of day was moved the same way: the system
        // step plus any change of the local UTC offset. When summer time ends
        // the system clock runs on (no system step) while the local time goes
        // back an hour.
        qint64 localStepMs = 0;
        // Where the local clock would stand without the step, in the time
        // zone of the new reading; invalid at the first reading.
        QDateTime expected;
        // The UTC offsets of the reading before and of this one, in seconds.
        int previousUtcOffset = 0;
        int utcOffset = 0;

        // A step of the system clock the journal records.
        bool isJournaledStep() const;
        // Summer time began or ended (or the time zone was changed).
        bool utcOffsetChanged() const { return previousUtcOffset != utcOffset; }
    };

    // Takes the local clock's reading `now` and the monotonic clock's
    // `monotonicMs`, read at the same moment, and says how the local clock
    // moved since the reading before.
    Move observe(const QDateTime &now, qint64 monotonicMs);

private:
    std::optional<QDateTime> m_lastLocal;
    qint64 m_lastMonotonicMs = 0;
};

} // namespace talvoris::schedule
