#include "app/SystemdNotifier.h"

#include <QTimer>

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace talvoris::app {

namespace {

// One line of the status: the notify protocol separates its fields by
// newlines, so a status must not hold one.
QByteArray statusLine(const QString &status)
{
    QString line = status;
    line.replace(u'\n', u' ');
    return "STATUS=" + line.toUtf8();
}

} // namespace

SystemdNotifier::SystemdNotifier(QObject *parent) : QObject(parent)
{
    // Zero when no watchdog is asked for, or it is asked of another process
    // (WATCHDOG_PID names a different one).
    uint64_t intervalUs = 0;
    if (sd_watchdog_enabled(0, &intervalUs) <= 0 || intervalUs == 0)
        return;
    // Half the interval, as sd_watchdog_enabled(3) advises: one late tick
    // does not make the manager think the loop stalled.
    const uint64_t halfMs = std::max<uint64_t>(1, intervalUs / 2000);
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(int(std::min<uint64_t>(halfMs, uint64_t(INT32_MAX))));
    connect(m_watchdog, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
    m_watchdog->start();
}

void SystemdNotifier::ready(const QString &status)
{
    send("READY=1\n" + statusLine(status));
}

void SystemdNotifier::status(const QString &status)
{
    send(statusLine(status));
}

void SystemdNotifier::stopping()
{
    if (m_watchdog)
        m_watchdog->stop();
    send("STOPPING=1");
}

int SystemdNotifier::watchdogIntervalMs() const
{
    return m_watchdog ? m_watchdog->interval() : 0;
}

void SystemdNotifier::send(const QByteArray &state)
{
    // The environment stays: the watchdog goes on using NOTIFY_SOCKET. A
    // failure to tell the manager has no remedy here; the manager acts on
    // what it did not hear.
    sd_notify(0, state.constData());
}

} // namespace talvoris::app
