/*
 * Turns what the station reports over the session bus into a monitoring verdict, prints it and
 * returns its status as the exit status. A silent bus is ruled out before a connection is asked
 * for. The checks then go from the connection to the running program, its state and its health,
 * and the first that fails decides the verdict.
 */
#include "app/CheckCommand.h"

#include "control/RemoteControl.h"
#include "control/SessionBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QTextStream>

namespace talvoris::app {

namespace CheckCommand {

monitoring::MonitoringCheck::Verdict verdictOn(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return monitoring::MonitoringCheck::unknown(
            QStringLiteral("the session bus cannot be reached: %1")
                .arg(bus.lastError().isValid() ? bus.lastError().message()
                                               : QStringLiteral("not connected")));
    // Asked before the reads, so that a station that is not running gets its own verdict rather
    // than an unknown one about a failed read.
    if (!control::RemoteControl::programRunning(bus))
        return monitoring::MonitoringCheck::noStation();
    QString error;
    const std::optional<QVariantMap> properties = control::RemoteControl::readState(bus, &error);
    if (!properties)
        return monitoring::MonitoringCheck::unknown(
            QStringLiteral("the station's state could not be read: ") + error);
    const std::optional<QVariantMap> health = control::RemoteControl::readHealth(bus, &error);
    if (!health)
        return monitoring::MonitoringCheck::unknown(
            QStringLiteral("the station's health could not be read: ") + error);
    return monitoring::MonitoringCheck::judge(*properties, *health);
}

int print(const monitoring::MonitoringCheck::Verdict &verdict, bool json, QTextStream &out)
{
    if (json)
        out << monitoring::MonitoringCheck::json(verdict) << '\n';
    else
        out << monitoring::MonitoringCheck::line(verdict) << '\n';
    out.flush();
    // The enum's numeric value is the exit status, so renumbering the statuses would change what
    // the monitoring system sees.
    return int(verdict.status);
}

int run(bool json, QTextStream &out)
{
    // A bus that never answers would keep the check waiting for ever, and a
    // monitoring system counts a check that hangs as a failure of its own.
    if (control::SessionBus::silent())
        return print(monitoring::MonitoringCheck::unknown(control::SessionBus::SilenceText), json,
                     out);
    return print(verdictOn(control::SessionBus::connection()), json, out);
}

} // namespace CheckCommand

} // namespace talvoris::app
