/*
 * Follows whether a device answers and journals the changes, folding losses that repeat within a
 * period into one summary. answered() and notFound() take the outcome of each poll, and both first
 * close a period that has run out, so a due summary comes before anything else that poll writes.
 * m_lost tells whether a loss is going on, m_lossWritten whether it has its own line, and
 * m_counting whether new losses are merely counted. Durations come from the monotonic clock; the
 * local times kept beside them are for the journal's text.
 */
#include "device/DevicePresence.h"

#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "platform/Failure.h"

#include <utility>

namespace talvoris::device {

QString DevicePresence::causeOf(const std::exception &failure)
{
    const auto *known = dynamic_cast<const platform::Failure *>(&failure);
    const QString message = QString::fromUtf8(failure.what());
    if (!known)
        return QStringLiteral("not a device document (%1)").arg(message);
    switch (known->kind()) {
    case platform::Failure::Kind::Transport:
        return QStringLiteral("not reachable (%1)").arg(message);
    case platform::Failure::Kind::HttpStatus:
        // The client names an error status "HTTP/1.1 503".
        return QStringLiteral("HTTP ") + message.section(u' ', -1);
    case platform::Failure::Kind::Unanswered:
        return QStringLiteral("no complete answer (%1)").arg(message);
    case platform::Failure::Kind::Other:
        break;
    }
    return QStringLiteral("not a device document (%1)").arg(message);
}

DevicePresence::DevicePresence(const platform::Clock &clock) : m_clock(&clock) {}

QTime DevicePresence::localTimeNow() const
{
    // The time the journal stamps the line with when the clock cannot be read.
    const std::optional<QDateTime> now = m_clock->readLocalTime();
    return (now ? *now : journal::currentTime()).time();
}

DevicePresence::~DevicePresence()
{
    if (m_counting)
        summarize(m_clock->monotonicMs());
}

DevicePresence::DevicePresence(DevicePresence &&other) noexcept
{
    *this = std::move(other);
}

DevicePresence &DevicePresence::operator=(DevicePresence &&other) noexcept
{
    if (this == &other)
        return *this;
    // What this object has counted is written before the other's state overwrites it.
    if (m_counting)
        summarize(m_clock->monotonicMs());
    m_clock = other.m_clock;
    m_lost = other.m_lost;
    m_lostSince = other.m_lostSince;
    m_lostAddress = std::move(other.m_lostAddress);
    m_lostCause = std::move(other.m_lostCause);
    m_lostSinceTime = other.m_lostSinceTime;
    m_lossWritten = other.m_lossWritten;
    // Clearing the source's flag keeps its destructor from writing the same summary a second time.
    m_counting = std::exchange(other.m_counting, false);
    m_periodStart = other.m_periodStart;
    m_periodStartTime = other.m_periodStartTime;
    m_repeats = other.m_repeats;
    return *this;
}

void DevicePresence::answered(const QString &address)
{
    const qint64 now = m_clock->monotonicMs();
    // This may write a hidden loss and set m_lossWritten, so it must precede the test below; the
    // return is then journaled in full instead of counted.
    summarizeIfPeriodOver(now);
    if (!m_lost)
        return;
    m_lost = false;
    m_lastReturnCounted = !m_lossWritten;
    if (m_lossWritten)
        journal::deviceFound(address, now - m_lostSince);
    else
        ++m_repeats;
}

void DevicePresence::notFound(const QString &address, const QString &cause)
{
    const qint64 now = m_clock->monotonicMs();
    // Stored before the period is closed, so that a summary of a lasting loss names the newest
    // cause.
    m_lostCause = cause;
    summarizeIfPeriodOver(now);
    if (m_lost) {
        // A counted loss that lasts is told within a minute, not at the hour.
        if (!m_lossWritten && now - m_lostSince >= QuietLossLimit) {
            journal::deviceNotAnswering(m_lostSinceTime, (now - m_lostSince) / 1000, cause);
            m_lossWritten = true;
        }
        return;
    }
    m_lost = true;
    m_lostSince = now;
    m_lostAddress = address;
    m_lostSinceTime = localTimeNow();
    // A loss at 10:00 outside a period is written and opens one; another at 10:20 is hidden, and
    // becomes a repeat if the device answers before it gets its own line.
    m_lossWritten = !m_counting;
    if (!m_lossWritten)
        return;
    journal::deviceLost(address, cause);
    startPeriod(now);
}

void DevicePresence::forget()
{
    if (m_counting)
        summarize(m_clock->monotonicMs());
    // Cleared after the summary, because summarize() may have opened a new period.
    m_lost = false;
    m_lossWritten = false;
    m_counting = false;
    m_repeats = 0;
    m_lastReturnCounted = false;
}

void DevicePresence::summarizeIfPeriodOver(qint64 now)
{
    if (m_counting && now - m_periodStart >= CollapsePeriod)
        summarize(now);
}

// Sums up the period and writes a loss that is still going on. While the
// link keeps flapping the next period starts at once; after a quiet hour the
// next loss is written in full again.
void DevicePresence::summarize(qint64 now)
{
    // Taken before m_lossWritten changes, since the choice of a next period below needs it too.
    const bool hiddenLoss = m_lost && !m_lossWritten;
    if (m_repeats > 0)
        journal::deviceLostAndFoundAgain(m_repeats, m_periodStartTime);
    if (hiddenLoss) {
        journal::deviceStillLost(m_lostAddress, m_lostSinceTime, m_lostCause);
        m_lossWritten = true;
    }
    if (m_repeats > 0 || hiddenLoss)
        startPeriod(now);
    else
        m_counting = false;
    m_repeats = 0;
}

void DevicePresence::startPeriod(qint64 now)
{
    m_counting = true;
    m_periodStart = now;
    m_periodStartTime = localTimeNow();
    m_repeats = 0;
}

} // namespace talvoris::device
