#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QTime>

#include <exception>

namespace talvoris::device {

// Turns the status monitor's once-a-second outcome into the journal's two
// device lines: the first failure after the device answered (the moment
// "Device not found." is first shown) writes "device lost", the first answer
// after that writes "device found again" with the time it was away. Every
// other tick writes nothing, so a week of polling, healthy or not, adds no
// lines. A device that has not answered since the start counts as present,
// so a first failed poll is journaled too.
//
// A flapping link (lost and found every few minutes, for weeks) would fill
// the journal with these pairs and push out everything else. So a loss that
// begins within an hour after a written one is only counted, and at the end
// of that hour one line says how often: "device lost and found again 5 times
// since 10:00"; while the flapping goes on, one such line an hour. The
// journal never ends on a hidden loss: when the hour is over (at the first
// poll after it) or the program ends while a counted loss still lasts, it is
// written as "device lost at ... since 10:52", and its end in full. Nor does
// it stay quiet for long about one: a counted loss still going on a minute
// after it began gets its line then ("device not answering since 10:52
// (60 s): ..."), and its end in full.
//
// Every loss line says why the status request failed (not reachable, an HTTP
// error, not a device document), which the read-out's "Device not found."
// does not tell.
class DevicePresence
{
public:
    // How long repeats are counted before they are summed up in one line.
    static constexpr qint64 CollapsePeriod = 3600 * 1000;
    // How long a counted loss stays without a line of its own.
    static constexpr qint64 QuietLossLimit = 60 * 1000;

    // Why a status request failed, for the journal: "not reachable (...)"
    // when it never reached the device (the name, the connection, a
    // time-out), "HTTP 503", "no complete answer (...)", "not a device
    // document (...)".
    static QString causeOf(const std::exception &failure);

    // Losses are measured on `clock`'s monotonic count and told by its local
    // time; the clock must outlive the presence.
    explicit DevicePresence(const platform::Clock &clock = platform::Clock::system());
    // Writes what is still counted (the program ends, or the presence is
    // replaced by another); a moved-from presence writes nothing.
    ~DevicePresence();
    DevicePresence(DevicePresence &&other) noexcept;
    DevicePresence &operator=(DevicePresence &&other) noexcept;

    // The status request to `address` was answered / failed.
    void answered(const QString &address);
    // `cause` (causeOf()) goes into the journal; empty: "Device not found.".
    void notFound(const QString &address, const QString &cause = {});

    bool isLost() const { return m_lost; }
    // Whether the device's last return ended a loss that was only counted
    // (a flapping link): what follows from that return is a repeat too.
    bool lastReturnCounted() const { return m_lastReturnCounted; }

    // Another device is followed from now on: the old one's absence is
    // forgotten, so the new one's first answer is no "found again". What was
    // counted of the old one is written first.
    void forget();

private:
    void summarizeIfPeriodOver(qint64 now);
    void summarize(qint64 now);
    void startPeriod(qint64 now);

    QTime localTimeNow() const;

    const platform::Clock *m_clock = &platform::Clock::system();
    bool m_lost = false;
    qint64 m_lostSince = 0;

    QString m_lostAddress;
    QString m_lostCause;        // the newest failure's cause
    QTime m_lostSinceTime;      // the local time the current loss began
    bool m_lossWritten = false; // the current loss has its own line
    bool m_counting = false;    // within a period that counts repeats
    qint64 m_periodStart = 0;
    QTime m_periodStartTime;
    int m_repeats = 0; // losses counted and over in this period
    bool m_lastReturnCounted = false;
};

} // namespace talvoris::device
