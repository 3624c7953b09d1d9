#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace talvoris::control {

// Asks the user's systemd manager on the session bus to start the program's
// user service, as `systemctl --user start talvoris.service` does: the
// Manager's StartUnit with the unit's name and mode "replace". A window
// attached to a service that stopped offers this to the operator.
//
// The call never blocks: it leaves at once and its answer, or the end of its
// bound, comes back through finished(). The manager answers as soon as it
// has queued the start; whether the service then comes up is seen on the bus
// (its name gets an owner), not here.
class ServiceStarter : public QObject
{
    Q_OBJECT
public:
    // The user unit that runs `talvoris --service`.
    static inline const QString UnitName = QStringLiteral("talvoris.service");
    static inline const QString ManagerService = QStringLiteral("org.freedesktop.systemd1");
    static inline const QString ManagerPath = QStringLiteral("/org/freedesktop/systemd1");
    static inline const QString ManagerInterface =
        QStringLiteral("org.freedesktop.systemd1.Manager");
    // The refusal when nothing on the session bus answers to the manager's name.
    static inline const QString NoManagerText =
        QStringLiteral("No systemd user manager on the session bus");
    // How long the manager may take to answer.
    static constexpr int DefaultBoundMs = 10000;

    explicit ServiceStarter(const QDBusConnection &bus, QObject *parent = nullptr,
                            int boundMs = DefaultBoundMs);

    // Sends the request; nothing while one is on its way already.
    void start();
    bool isStarting() const { return m_starting; }
    // Why the last request was refused: the manager's own message, NoManagerText,
    // or that it did not answer in time; empty when it was taken or none was made.
    QString refusal() const { return m_refusal; }

signals:
    // The manager answered, or did not within the bound; `refusal()` tells which.
    void finished();

private:
    QDBusConnection m_bus;
    const int m_boundMs;
    bool m_starting = false;
    QString m_refusal;
};

} // namespace talvoris::control
