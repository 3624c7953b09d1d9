/*
 * Reduces repeated poll outcomes to journal events on a change of state, timing an absence from
 * its first failure.
 */
#include "journal/DevicePresence.h"

#include "journal/JournalEvents.h"

#include <chrono>

namespace {

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

DevicePresence::DevicePresence(MonotonicClock clock)
    : m_clock(clock ? std::move(clock) : MonotonicClock(steadyMilliseconds))
{
}

void DevicePresence::answered(const QString &address)
{
    if (!m_lost)
        return;
    m_lost = false;
    // Lost at 5000 and answered at 12000 gives an absence of 7000 ms, however many failures came
    // between.
    Journal::deviceFound(address, m_clock() - m_lostSince);
}

void DevicePresence::notFound(const QString &address)
{
    if (m_lost)
        return;
    m_lost = true;
    m_lostSince = m_clock();
    Journal::deviceLost(address);
}
