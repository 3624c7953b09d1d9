#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace talvoris::app {

// What the service tells the systemd user manager that started it
// (Type=notify): that it runs, what it is doing, that its event loop still
// turns (the watchdog), and that it is ending. Through libsystemd's
// sd_notify; outside systemd (no NOTIFY_SOCKET: a terminal, the tests) every
// call does nothing.
//
// The watchdog is fed from a timer of the thread that owns this object, at
// half the interval the manager asked for (WATCHDOG_USEC): a loop that
// stalls stops feeding it, and the manager restarts the service.
class SystemdNotifier : public QObject
{
    Q_OBJECT
public:
    explicit SystemdNotifier(QObject *parent = nullptr);

    // The service counts as started; `status` is what `systemctl --user
    // status` shows for it.
    void ready(const QString &status);
    // What the service does now, shown by `systemctl --user status`.
    void status(const QString &status);
    // The service is ending: the manager waits for it rather than think it failed.
    void stopping();

    // How often the watchdog is fed; 0 when the manager asked for none.
    int watchdogIntervalMs() const;

private:
    void send(const QByteArray &state);

    QTimer *m_watchdog = nullptr;
};

} // namespace talvoris::app
