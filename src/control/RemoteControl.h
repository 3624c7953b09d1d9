#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class QDBusMessage;

namespace talvoris::control {

// Both ends of the command line's talk with the running program: the
// command line's calls (talvoris --status, --preset, --mono, --schedule) and
// the running program's way of telling those calls from other programs'.
namespace RemoteControl {

// Whether a program holds the service name on `bus`.
bool programRunning(const QDBusConnection &bus);

// Whether a program started with --service, a station without a window,
// holds its own name (ControlBus::StationServiceName) on `bus`.
bool stationServiceRunning(const QDBusConnection &bus);

// The same question without waiting for the answer, so that the caller works
// on while the bus daemon answers; stationServiceRunning(question) waits for
// it where it is needed. A bus that is not connected answers no.
QDBusPendingCall askStationServiceRunning(const QDBusConnection &bus);
bool stationServiceRunning(const QDBusPendingCall &question);

// Whether the holder of ControlBus::StationServiceName answers the Control
// interface within a bound; false with what it did in *silence ("the name
// ... is held by process 1234, which did not answer ...").
bool stationServiceAnswers(const QDBusConnection &bus, QString *silence);

// All Control properties of the running program; nothing, with a reason in
// *error, when they could not be read.
std::optional<QVariantMap> readState(const QDBusConnection &bus, QString *error);

// The running station's Health answer (what monitoring needs beyond the
// properties); nothing, with a reason in *error, when it could not be read.
std::optional<QVariantMap> readHealth(const QDBusConnection &bus, QString *error);

// Calls a Control method with its one argument (none when `argument` is
// invalid) and waits for the reply (the
// program replies once the device took its command or did not). False with
// a reason in *error, and the D-Bus error's name in *errorName (e.g.
// ControlBus::NotTakenError), when the call failed.
bool callControl(const QDBusConnection &bus, const QString &method, const QVariant &argument,
                 QString *error, QString *errorName = nullptr);

// The --status lines, "Key: value" each (every yes/no property "on"/"off"), in
// the order of ControlSnapshot::propertyNames(); the preset list's entries are
// joined by " | ". Texts from the device have their control characters made
// visible.
QStringList statusLines(const QVariantMap &properties);

// The same properties, `autostart` and `service` (the word of the
// "Service: " line) as one JSON object on one line, keyed as the --status
// lines are, each value with its own type: yes/no as true or false, numbers
// as numbers, the presets as an array of strings.
QByteArray statusJson(const QVariantMap &properties, bool autostart, const QString &service);

// Whether `call` came from this same program file in another process: the
// program's own command line. Any other caller is "another program".
bool isFromOwnCommandLine(const QDBusConnection &bus, const QDBusMessage &call);

} // namespace RemoteControl

} // namespace talvoris::control
