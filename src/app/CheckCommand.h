#pragma once

#include "monitoring/MonitoringCheck.h"

class QDBusConnection;
class QTextStream;

namespace talvoris::app {

// talvoris --check [--json]: asks the station of this session how it stands
// and prints the verdict as monitoring plugins do. Returns the exit status
// (MonitoringCheck::Status).
namespace CheckCommand {

// The verdict on the station reached through `bus`.
monitoring::MonitoringCheck::Verdict verdictOn(const QDBusConnection &bus);

// Reaches the session bus itself (bounded, as every command-line call) and
// prints the verdict on `out`.
int run(bool json, QTextStream &out);

// Prints `verdict` as a line or as JSON; returns its exit status.
int print(const monitoring::MonitoringCheck::Verdict &verdict, bool json, QTextStream &out);

} // namespace CheckCommand

} // namespace talvoris::app
