#pragma once

#include <QTimer>

namespace talvoris::platform {

// A timer that behaves like the window's timers are expected to: enabling an
// enabled timer or setting the interval it already has restarts nothing; a
// different interval restarts the count while the timer runs.
// (QTimer::setInterval restarts the count even for the same value.) It is a
// precise timer, so it never fires before its interval is up.
class StableTimer : public QTimer
{
    Q_OBJECT
public:
    explicit StableTimer(QObject *parent = nullptr, int intervalMs = 1000, bool enabled = false);

    void setIntervalMs(int ms);
    void setEnabled(bool enabled);
    bool isEnabled() const { return isActive(); }
};

} // namespace talvoris::platform
