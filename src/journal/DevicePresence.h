#pragma once

#include <QString>

#include <functional>

// Turns the status monitor's once-a-second outcome into the journal's two
// device lines: the first failure after the device answered (the moment
// "Device not found." is first shown) writes "device lost", the first answer
// after that writes "device found again" with the time it was away. Every
// other tick writes nothing, so a week of polling, healthy or not, adds no
// lines. A device that has not answered since the start counts as present,
// so a first failed poll is journaled too.
class DevicePresence
{
public:
    // Milliseconds on a clock that never jumps; tests pass their own.
    using MonotonicClock = std::function<qint64()>;

    explicit DevicePresence(MonotonicClock clock = {});

    // The status request to `address` was answered / failed.
    void answered(const QString &address);
    void notFound(const QString &address);

    bool isLost() const { return m_lost; }

    // Another device is followed from now on: the old one's absence is
    // forgotten, so the new one's first answer is no "found again".
    void forget() { m_lost = false; }

private:
    MonotonicClock m_clock;
    bool m_lost = false;
    qint64 m_lostSince = 0;
};
