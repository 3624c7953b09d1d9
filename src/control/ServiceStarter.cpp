#include "control/ServiceStarter.h"

#include "platform/Guarded.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace talvoris::control {

namespace {

// What the operator is told of a request that failed with `error`.
QString refusalOf(const QDBusError &error, int boundMs)
{
    const QString name = error.name();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return ServiceStarter::NoManagerText;
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
        error.type() == QDBusError::TimedOut)
        return QStringLiteral("The systemd user manager did not answer within %1 s")
            .arg(boundMs / 1000.0);
    return error.message();
}

} // namespace

ServiceStarter::ServiceStarter(const QDBusConnection &bus, QObject *parent, int boundMs)
    : QObject(parent), m_bus(bus), m_boundMs(boundMs)
{
}

void ServiceStarter::start()
{
    if (m_starting)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        ManagerService, ManagerPath, ManagerInterface, QStringLiteral("StartUnit"));
    call << UnitName << QStringLiteral("replace");
    // Where no manager runs, the bus must not try to launch one: that would
    // be no user manager either, and its failure would say less.
    call.setAutoStartService(false);
    m_starting = true;
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_boundMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *answered) {
                answered->deleteLater();
                platform::runGuarded([&] {
                    m_starting = false;
                    m_refusal =
                        answered->isError() ? refusalOf(answered->error(), m_boundMs) : QString();
                    emit finished();
                });
            });
}

} // namespace talvoris::control
