#include "platform/StableTimer.h"

namespace talvoris::platform {

StableTimer::StableTimer(QObject *parent, int intervalMs, bool enabled) : QTimer(parent)
{
    QTimer::setInterval(intervalMs);
    // Coarse timers may fire up to 5 % early; the device and the operator see
    // these rhythms.
    setTimerType(Qt::PreciseTimer);
    if (enabled)
        start();
}

void StableTimer::setIntervalMs(int ms)
{
    if (ms == interval())
        return;
    QTimer::setInterval(ms); // restarts a running timer with the new interval
}

void StableTimer::setEnabled(bool enabled)
{
    if (enabled == isActive())
        return;
    if (enabled)
        start();
    else
        stop();
}

} // namespace talvoris::platform
