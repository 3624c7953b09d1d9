#pragma once

#include "support/BusCaller.h"

#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <string>

// Another program on the bus watching the station's Control interface: calls
// from a thread of its own, so the station's thread is free to answer, and
// keeps every PropertiesChanged.
class ControlBusWatcher : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> changes;

    ControlBusWatcher();

    QDBusMessage call(const QDBusMessage &message) { return m_caller.call(message).reply; }
    QDBusMessage callControl(const QString &method, const QVariant &argument);
    QVariant property(const QString &name);

    // Lets signals on their way arrive; `count` of them are expected in all.
    bool settle(int count);

public slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated);

private:
    BusCaller m_caller;
};

// An announcement as text, for a failure's message.
std::string describeAnnouncement(const QVariantMap &map);

// The properties of what should be on air (IntendedPresetNumber,
// IntendedOutputMode, IntendedBy, OnAirAsIntended, ChosenPresetPosition)
// left out: tests of the device's read-outs compare the rest.
QVariantMap withoutIntent(QVariantMap map);
