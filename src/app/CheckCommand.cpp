#include "app/CheckCommand.h"

#include "control/RemoteControl.h"
#include "control/SessionBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QTextStream>

namespace CheckCommand {

MonitoringCheck::Verdict verdictOn(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return MonitoringCheck::unknown(QStringLiteral("the session bus cannot be reached: %1")
                                            .arg(bus.lastError().isValid()
                                                     ? bus.lastError().message()
                                                     : QStringLiteral("not connected")));
    if (!RemoteControl::programRunning(bus))
        return MonitoringCheck::noStation();
    QString error;
    const std::optional<QVariantMap> properties = RemoteControl::readState(bus, &error);
    if (!properties)
        return MonitoringCheck::unknown(QStringLiteral("the station's state could not be read: ") +
                                        error);
    const std::optional<QVariantMap> health = RemoteControl::readHealth(bus, &error);
    if (!health)
        return MonitoringCheck::unknown(QStringLiteral("the station's health could not be read: ") +
                                        error);
    return MonitoringCheck::judge(*properties, *health);
}

int print(const MonitoringCheck::Verdict &verdict, bool json, QTextStream &out)
{
    if (json)
        out << MonitoringCheck::json(verdict) << '\n';
    else
        out << MonitoringCheck::line(verdict) << '\n';
    out.flush();
    return int(verdict.status);
}

int run(bool json, QTextStream &out)
{
    // A bus that never answers would keep the check waiting for ever, and a
    // monitoring system counts a check that hangs as a failure of its own.
    if (SessionBus::silent())
        return print(MonitoringCheck::unknown(SessionBus::SilenceText), json, out);
    return print(verdictOn(SessionBus::connection()), json, out);
}

} // namespace CheckCommand
