/*
 * Makes calls on the station's Control interface and collects the property changes it announces,
 * through one bus connection that serves both. Announcements reach the slot through this object's
 * event loop, so the list grows only while that loop runs.
 */
#include "support/ControlBusWatcher.h"

#include "control/ControlState.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusVariant>

using namespace talvoris::control;

ControlBusWatcher::ControlBusWatcher() : m_caller(QStringLiteral("watcher"))
{
    // The slot is looked up by this text at run time, so a change to its parameters must be made
    // here too.
    m_caller.bus().connect(ControlBus::ServiceName, ControlBus::ObjectPath,
                           ControlBus::PropertiesInterface, QStringLiteral("PropertiesChanged"),
                           this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

QDBusMessage ControlBusWatcher::callControl(const QString &method, const QVariant &argument)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        ControlBus::ServiceName, ControlBus::ObjectPath, ControlBus::InterfaceName, method);
    message << argument;
    return call(message);
}

QVariant ControlBusWatcher::property(const QString &name)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(ControlBus::ServiceName, ControlBus::ObjectPath,
                                       ControlBus::PropertiesInterface, QStringLiteral("Get"));
    message << ControlBus::InterfaceName << name;
    const QDBusMessage reply = call(message);
    // Get wraps the value in a D-Bus variant, which is taken off here; an empty reply gives an
    // invalid QVariant.
    return reply.arguments().isEmpty()
               ? QVariant()
               : reply.arguments().constFirst().value<QDBusVariant>().variant();
}

bool ControlBusWatcher::settle(int count)
{
    // The count includes changes collected before this call. With 2 expected and 3 sent, this wait
    // ends at 2 and the pause below lets the third in, so the result is false.
    const bool arrived = waitUntil([&] { return changes.size() >= count; }, 3000);
    waitUntil([] { return false; }, 300); // a duplicate would arrive meanwhile
    return arrived && changes.size() == count;
}

void ControlBusWatcher::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                          const QStringList &invalidated)
{
    EXPECT_EQ(interface, ControlBus::InterfaceName);
    EXPECT_TRUE(invalidated.isEmpty());
    changes << changed;
}

std::string describeAnnouncement(const QVariantMap &map)
{
    std::string text;
    // QVariantMap iterates in key order, so equal maps give equal text.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        text += it.key().toStdString() + "=" + it.value().toString().toStdString() + " ";
    return text;
}

QVariantMap withoutIntent(QVariantMap map)
{
    // The map is a copy, so the caller's stays whole; a name it lacks is passed over.
    for (const char *name : {"IntendedPresetNumber", "IntendedOutputMode", "IntendedBy",
                             "OnAirAsIntended", "ChosenPresetPosition"})
        map.remove(QString::fromLatin1(name));
    return map;
}
