#pragma once

#include "platform/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <mutex>

// A clock the test sets and advances, given to the station (and whatever else
// reads the time) in place of the system's. Its local time is UTC unless the
// test sets one with a time zone, which keeps simulated days free of
// daylight-saving jumps. Setting the local time is setting the clock (the
// monotonic count stays); advance() is time passing, which both show.
// Thread-safe: a station on a thread of its own may read it.
class FakeClock : public talvoris::platform::Clock
{
public:
    // Monday, 3 June 2024, midnight; monotonic 0.
    static QDateTime defaultStart() { return QDateTime(QDate(2024, 6, 3), QTime(0, 0), Qt::UTC); }

    QDateTime localTime() const override
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_readable ? localLocked() : QDateTime();
    }
    qint64 monotonicMs() const override
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_monotonicMs;
    }

    // The clock is set: the local time jumps, the monotonic count stays.
    void setLocal(const QDateTime &local)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_local = local;
        m_localAheadMs = 0;
    }
    void set(const QDate &date, const QTime &time) { setLocal(QDateTime(date, time, Qt::UTC)); }
    void setTime(const QTime &time)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_local = QDateTime(localLocked().date(), time, Qt::UTC);
        m_localAheadMs = 0;
    }
    // The clock is set `ms` forward (negative: back), no time passing.
    void step(qint64 ms)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_localAheadMs += ms;
    }
    // Time passes, and both clocks show it.
    void advance(qint64 ms)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_localAheadMs += ms;
        m_monotonicMs += ms;
    }
    // Only the monotonic count moves (the local clock is held back meanwhile).
    void advanceMonotonic(qint64 ms)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_monotonicMs += ms;
    }
    void setMonotonicMs(qint64 ms)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_monotonicMs = ms;
    }
    // An unreadable clock gives an invalid local time and UTC.
    void setReadable(bool readable)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_readable = readable;
    }
    // Back to defaultStart(), readable, monotonic 0.
    void reset()
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_local = defaultStart();
        m_localAheadMs = 0;
        m_monotonicMs = 0;
        m_readable = true;
    }

private:
    // Moving a date and time costs a time zone lookup; a test that runs a
    // season second by second only adds to a count, turned into one when read.
    QDateTime localLocked() const { return m_local.addMSecs(m_localAheadMs); }

    mutable std::mutex m_mutex;
    QDateTime m_local = defaultStart();
    qint64 m_localAheadMs = 0;
    qint64 m_monotonicMs = 0;
    bool m_readable = true;
};
