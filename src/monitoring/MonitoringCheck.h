#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace talvoris::monitoring {

// talvoris --check: the station's state judged the way monitoring systems
// (Nagios, Icinga, Zabbix and their plugins) expect it, one line of text
// with performance data after '|' and the exit status saying how it stands.
namespace MonitoringCheck {

enum Status { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// How long the device may stay silent before a warning, and before it is
// critical; the same bound for running something other than intended.
inline constexpr double AnswerWarningSeconds = 20;
inline constexpr double CriticalSeconds = 60;

struct Verdict
{
    Status status = Unknown;
    QString summary;     // what follows "TALVORIS OK - "
    QString performance; // what follows '|'
    QVariantMap facts;   // what --check --json prints beside status and summary
};

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
QString statusName(Status status);

// The verdict on a running station: its Control properties and its Health
// answer (StationHealth's keys).
Verdict judge(const QVariantMap &properties, const QVariantMap &health);
// No station runs in this session.
Verdict noStation();
// The bus cannot be reached, or the call was malformed: `reason` says which.
Verdict unknown(const QString &reason);

// "TALVORIS OK - 4 User: Talk, Stereo | last_answer=0.4s;20;60"
QString line(const Verdict &verdict);
// The same facts as one JSON object on one line.
QByteArray json(const Verdict &verdict);

} // namespace MonitoringCheck

} // namespace talvoris::monitoring
