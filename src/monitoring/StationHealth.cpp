/*
 * Keeps the figures behind the station's metrics and its bus answer. Three feeds write into it:
 * state changes, device requests and, through a tap added in the constructor, journaled commands.
 * Each feed takes m_mutex and updates counters or remembers a moment on the monotonic clock;
 * read() takes the same lock and turns those moments into seconds. busAnswer() is built from one
 * such reading.
 */
#include "monitoring/StationHealth.h"

namespace talvoris::monitoring {

namespace {

QString commandResultLabel(journal::CommandOutcome outcome)
{
    switch (outcome) {
    case journal::CommandOutcome::Taken:
        return QStringLiteral("taken");
    case journal::CommandOutcome::NotTaken:
        break;
    case journal::CommandOutcome::SentUnanswered:
        return QStringLiteral("unanswered");
    }
    // NotTaken ends up here together with a value outside the enumeration, so the label is never
    // empty.
    return QStringLiteral("not_taken");
}

} // namespace

StationHealth::StationHealth(const platform::Clock &clock) : m_clock(clock)
{
    m_startedAt = m_clock.monotonicMs();
    // Added last, when the start time is set and the members the callback uses are built.
    m_tap = journal::CommandTap::add(
        [this](const journal::CommandTap::Command &command) { commandJournaled(command); });
}

StationHealth::~StationHealth()
{
    // The callback holds `this`, so it is removed before the members it writes to are destroyed.
    journal::CommandTap::remove(m_tap);
}

bool StationHealth::asIntended(const control::ControlSnapshot &state)
{
    return !state.intendsAnything() || state.onAirAsIntended;
}

void StationHealth::stateChanged(const control::ControlSnapshot &state)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_state = state;
    // Only the first deviating state sets the moment; further ones leave it, so the time covers
    // the whole deviation.
    if (asIntended(state))
        m_notAsIntendedSince.reset();
    else if (!m_notAsIntendedSince)
        m_notAsIntendedSince = m_clock.monotonicMs();
}

void StationHealth::deviceRequested(device::DeviceRequestLog::Request request,
                                    device::DeviceRequestLog::Result result, qint64 nanoseconds)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    ++m_requests[{QString::fromLatin1(device::DeviceRequestLog::requestName(request)),
                  QString::fromLatin1(device::DeviceRequestLog::resultName(result))}];
    const double seconds = double(nanoseconds) / 1e9;
    ++m_durations.count;
    m_durations.sum += seconds;
    // Counts in the first bucket that is wide enough: 30,000,000 ns is 0.03 s and goes under 0.05.
    // A request above 10 s is in no bucket, only in count and sum.
    for (std::size_t i = 0; i < DurationBuckets.size(); ++i) {
        if (seconds <= DurationBuckets[i]) {
            ++m_durations.buckets[i];
            break;
        }
    }
    if (request != device::DeviceRequestLog::Request::Status)
        return;
    const bool answered = result == device::DeviceRequestLog::Result::Ok;
    if (answered) {
        m_lastAnswerAt = m_clock.monotonicMs();
        // A clock that cannot be read leaves the time of the answer before.
        if (const QDateTime utc = m_clock.utcTime(); utc.isValid())
            m_lastAnswerUnixMs = utc.toMSecsSinceEpoch();
    } else if (m_lastStatusAnswered.value_or(true)) {
        // As the journal counts it: the first failure after an answer, or
        // the first request of all.
        ++m_losses;
    }
    // Set after the test above, which needs the previous result: failure, failure, answer, failure
    // counts two losses.
    m_lastStatusAnswered = answered;
}

void StationHealth::commandJournaled(const journal::CommandTap::Command &command)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    ++m_commands[{command.mono ? QStringLiteral("mono") : QStringLiteral("preset"),
                  control::ControlBus::commandSourceName(command.source),
                  commandResultLabel(command.outcome)}];
}

StationHealth::Reading StationHealth::read() const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return readLocked();
}

StationHealth::Reading StationHealth::readLocked() const
{
    // Read under the lock, as the stored moments are, so none of them is later than `now`.
    const qint64 now = m_clock.monotonicMs();
    Reading reading;
    reading.state = m_state;
    reading.everAnswered = m_lastAnswerAt.has_value();
    reading.secondsSinceAnswer = double(now - m_lastAnswerAt.value_or(m_startedAt)) / 1000.0;
    reading.lastAnswerUnixMs = m_lastAnswerUnixMs;
    reading.secondsNotAsIntended =
        m_notAsIntendedSince ? double(now - *m_notAsIntendedSince) / 1000.0 : 0.0;
    reading.deviceLosses = m_losses;
    reading.requests = m_requests;
    reading.commands = m_commands;
    reading.durations = m_durations;
    return reading;
}

QVariantMap StationHealth::busAnswer() const
{
    const Reading reading = read();
    return {{SecondsSinceAnswerKey, reading.secondsSinceAnswer},
            {EverAnsweredKey, reading.everAnswered},
            {LastAnswerTimeKey, reading.lastAnswerUnixMs.value_or(0)},
            {SecondsNotAsIntendedKey, reading.secondsNotAsIntended},
            {DeviceLossesKey, qulonglong(reading.deviceLosses)}};
}

} // namespace talvoris::monitoring
