#pragma once

#include "control/ControlState.h"
#include "device/DeviceRequestLog.h"
#include "journal/CommandTap.h"
#include "platform/Clock.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <array>
#include <mutex>
#include <optional>

namespace talvoris::monitoring {

// What monitoring asks of a running station beyond its Control properties:
// since when the device has not answered, since when it has not run what is
// intended, and the counts and times of its requests and commands. The
// station feeds it (its state after each change, each device request, each
// command journaled); the check (Health on the bus) and the metrics read it.
// Times are kept as the moments things changed, so nothing has to be
// announced every second: the seconds are worked out when asked.
//
// Requests may come on another thread than the one that reads: every member
// takes the lock.
class StationHealth : public device::DeviceRequestLog::Observer
{
public:
    // The keys of the bus method Health's answer.
    static inline const QString SecondsSinceAnswerKey = QStringLiteral("SecondsSinceAnswer");
    static inline const QString EverAnsweredKey = QStringLiteral("EverAnswered");
    static inline const QString LastAnswerTimeKey = QStringLiteral("LastAnswerTime");
    static inline const QString SecondsNotAsIntendedKey = QStringLiteral("SecondsNotAsIntended");
    static inline const QString DeviceLossesKey = QStringLiteral("DeviceLosses");

    // The histogram's upper bounds in seconds (Prometheus' default buckets).
    static constexpr std::array<double, 11> DurationBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                            0.5,   1,    2.5,   5,    10};

    // Times are measured on `clock`'s monotonic count from now on; the last
    // answer's time is its UTC. The clock must outlive the health.
    explicit StationHealth(const platform::Clock &clock);
    ~StationHealth() override;
    StationHealth(const StationHealth &) = delete;
    StationHealth &operator=(const StationHealth &) = delete;

    // Whether the device's report counts as what is intended: it equals the
    // intent, or nothing is intended (then nothing can be other than intended).
    static bool asIntended(const control::ControlSnapshot &state);

    // The station's state after a change.
    void stateChanged(const control::ControlSnapshot &state);
    void deviceRequested(device::DeviceRequestLog::Request request,
                         device::DeviceRequestLog::Result result, qint64 nanoseconds) override;
    void commandJournaled(const journal::CommandTap::Command &command);

    struct Histogram
    {
        std::array<quint64, DurationBuckets.size()> buckets{}; // not cumulative
        quint64 count = 0;
        double sum = 0;
    };

    // Everything at one moment.
    struct Reading
    {
        control::ControlSnapshot state;
        bool everAnswered = false;
        // Since the last answer to a status request; since the start while
        // there was none.
        double secondsSinceAnswer = 0;
        std::optional<qint64> lastAnswerUnixMs;
        double secondsNotAsIntended = 0; // 0 while as intended
        quint64 deviceLosses = 0;
        // Keyed "request result" and "kind source result", the metrics' label values.
        QMap<QPair<QString, QString>, quint64> requests;
        QMap<QStringList, quint64> commands;
        Histogram durations;
    };
    Reading read() const;

    // The Health answer: the keys above.
    QVariantMap busAnswer() const;

private:
    Reading readLocked() const;

    mutable std::mutex m_mutex;
    const platform::Clock &m_clock;
    int m_tap = 0;
    control::ControlSnapshot m_state;
    qint64 m_startedAt = 0;
    std::optional<qint64> m_lastAnswerAt;
    std::optional<qint64> m_lastAnswerUnixMs;
    std::optional<bool> m_lastStatusAnswered; // nothing before the first status request
    std::optional<qint64> m_notAsIntendedSince;
    quint64 m_losses = 0;
    QMap<QPair<QString, QString>, quint64> m_requests;
    QMap<QStringList, quint64> m_commands;
    Histogram m_durations;
};

} // namespace talvoris::monitoring
