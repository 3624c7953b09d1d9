#include "control/RemoteControl.h"

#include "control/ControlState.h"
#include "journal/Journal.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace talvoris::control {

namespace {

// Long enough for a command to a device that answers slowly, or not at all
// until the request's own time-out.
constexpr int CallTimeoutMs = 60000;
// The bus daemon answers at once; this only bounds a daemon gone astray.
constexpr int SettleTimeoutMs = 1000;
// A service answers between two device requests; a holder of its name that
// is silent this long is taken for none.
constexpr int ServiceAnswerTimeoutMs = 5000;

QString valueText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(" | "));
    return value.toString();
}

QString executableOf(quint32 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

// Asks the bus daemon whether `name` has an owner on `bus`, without waiting.
QDBusPendingCall askNameOwned(const QDBusConnection &bus, const QString &name)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << name;
    return bus.asyncCall(ask);
}

// The daemon's answer, waited for; an error (a bus not connected among them)
// is no.
bool answeredOwned(const QDBusPendingCall &question)
{
    QDBusPendingReply<bool> answer = question;
    answer.waitForFinished();
    return answer.isValid() && answer.value();
}

bool nameOwned(const QDBusConnection &bus, const QString &name)
{
    return bus.isConnected() && answeredOwned(askNameOwned(bus, name));
}

} // namespace

namespace RemoteControl {

bool programRunning(const QDBusConnection &bus)
{
    return nameOwned(bus, ControlBus::ServiceName);
}

bool stationServiceRunning(const QDBusConnection &bus)
{
    return nameOwned(bus, ControlBus::StationServiceName);
}

QDBusPendingCall askStationServiceRunning(const QDBusConnection &bus)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << ControlBus::StationServiceName;
    return bus.asyncCall(ask);
}

bool stationServiceRunning(const QDBusPendingCall &question)
{
    QDBusPendingReply<bool> answer = question;
    answer.waitForFinished();
    return answer.isValid() && answer.value();
}

bool stationServiceAnswers(const QDBusConnection &bus, QString *silence)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(ControlBus::StationServiceName, ControlBus::ObjectPath,
                                       ControlBus::PropertiesInterface, QStringLiteral("Get"));
    get << ControlBus::InterfaceName << ControlProperty::DeviceAddress;
    const QDBusMessage reply = bus.call(get, QDBus::Block, ServiceAnswerTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    const QDBusReply<uint> pid = bus.interface()->servicePid(ControlBus::StationServiceName);
    if (silence)
        *silence = QStringLiteral("the name %1 is held by process %2, which did not answer as "
                                  "a Talvoris service within %3 s (%4)")
                       .arg(ControlBus::StationServiceName)
                       .arg(pid.isValid() ? pid.value() : 0u)
                       .arg(ServiceAnswerTimeoutMs / 1000)
                       .arg(reply.errorMessage());
    return false;
}

std::optional<QVariantMap> readState(const QDBusConnection &bus, QString *error)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(ControlBus::ServiceName, ControlBus::ObjectPath,
                                       ControlBus::PropertiesInterface, QStringLiteral("GetAll"));
    call << ControlBus::InterfaceName;
    const QDBusReply<QVariantMap> reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid()) {
        if (error)
            *error = reply.error().message();
        return std::nullopt;
    }
    return reply.value();
}

std::optional<QVariantMap> readHealth(const QDBusConnection &bus, QString *error)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(ControlBus::ServiceName, ControlBus::ObjectPath,
                                       ControlBus::InterfaceName, QStringLiteral("Health"));
    const QDBusReply<QVariantMap> reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid()) {
        if (error)
            *error = reply.error().message();
        return std::nullopt;
    }
    return reply.value();
}

bool callControl(const QDBusConnection &bus, const QString &method, const QVariant &argument,
                 QString *error, QString *errorName)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        ControlBus::ServiceName, ControlBus::ObjectPath, ControlBus::InterfaceName, method);
    if (argument.isValid())
        call << argument;
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = reply.errorMessage();
    if (errorName)
        *errorName = reply.errorName();
    // The bus thread goes on handling an error reply (it passes it to a
    // queued signal) after this thread is woken; a process that ends at once
    // then gets Qt's "invalid type" lines on standard error. One more round
    // trip to the bus daemon, handled after it, waits for that to be done.
    bus.call(QDBusMessage::createMethodCall(
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
             QDBus::Block, SettleTimeoutMs);
    return false;
}

QStringList statusLines(const QVariantMap &properties)
{
    QStringList lines;
    for (const QString &name : ControlSnapshot::propertyNames())
        lines << name + QStringLiteral(": ") +
                     journal::withoutControlCharacters(valueText(properties.value(name)));
    return lines;
}

QByteArray statusJson(const QVariantMap &properties, bool autostart, const QString &service)
{
    QJsonObject object;
    for (const QString &name : ControlSnapshot::propertyNames()) {
        const QVariant value = properties.value(name);
        if (value.typeId() == QMetaType::QStringList)
            object.insert(name, QJsonArray::fromStringList(value.toStringList()));
        else
            object.insert(name, QJsonValue::fromVariant(value));
    }
    object.insert(QStringLiteral("Autostart"), autostart);
    object.insert(QStringLiteral("Service"), service);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isFromOwnCommandLine(const QDBusConnection &bus, const QDBusMessage &call)
{
    if (!bus.interface() || call.service().isEmpty())
        return false;
    const QDBusReply<uint> pid = bus.interface()->servicePid(call.service());
    if (!pid.isValid() || qint64(pid.value()) == QCoreApplication::applicationPid())
        return false;
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (own.isEmpty())
        return false;
    const QString caller = executableOf(pid.value());
    if (caller == own)
        return true;
    // The service's program of its own is called by the command line of the
    // window program: the installed one, or the one beside it in a build tree.
    const QString program = QStringLiteral("talvoris");
    return QFileInfo(own).fileName() != program &&
           (caller == QFileInfo(own).absolutePath() + u'/' + program ||
            caller == QFileInfo(QStringLiteral(TALVORIS_PROGRAM_PATH)).canonicalFilePath());
}

} // namespace RemoteControl

} // namespace talvoris::control
