#pragma once

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

// Stands in for a desktop's notification service on the test's own session
// bus (org.freedesktop.Notifications): it records each Notify call and
// answers it with a new id, as a service does whose last notice was already
// closed, so the ids tell which one a call replaced. Silent, it takes every
// call and never answers, as a hung service does. It runs on a connection
// and a thread of its own, so the window's thread can wait for it.
class FakeNotificationService
{
public:
    struct Call
    {
        QString application;
        quint32 replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        quint32 answeredId = 0; // 0: not answered
    };

    explicit FakeNotificationService(bool silent = false) { m_object.silent = silent; }

    // False when the name could not be had.
    bool start()
    {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        bool ok = false;
        QMetaObject::invokeMethod(
            &m_anchor,
            [this, &ok] {
                QDBusConnection bus =
                    QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName);
                ok = bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                               &m_object) &&
                     bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }

    ~FakeNotificationService()
    {
        if (!m_thread.isRunning())
            return;
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                QDBusConnection::disconnectFromBus(QString::fromLatin1(ConnectionName));
                m_anchor.moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QList<Call> calls() const
    {
        QMutexLocker lock(&m_object.mutex);
        return m_object.calls;
    }

private:
    static constexpr const char *ConnectionName = "fake-notification-service";

    class Service : public QDBusVirtualObject
    {
    public:
        mutable QMutex mutex;
        QList<Call> calls;
        bool silent = false;
        quint32 nextId = 41;

        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
        {
            if (message.type() != QDBusMessage::MethodCallMessage)
                return false;
            if (message.interface() != QLatin1String("org.freedesktop.Notifications") ||
                message.member() != QLatin1String("Notify") ||
                message.signature() != QLatin1String("susssasa{sv}i")) {
                connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                    QStringLiteral("only Notify(susssasa{sv}i) here, got %1(%2)")
                        .arg(message.member(), message.signature())));
                return true;
            }
            const QVariantList a = message.arguments();
            Call call;
            call.application = a.at(0).toString();
            call.replacesId = a.at(1).toUInt();
            call.icon = a.at(2).toString();
            call.summary = a.at(3).toString();
            call.body = a.at(4).toString();
            call.actions = a.at(5).toStringList();
            call.hints = qdbus_cast<QVariantMap>(a.at(6));
            call.expireTimeout = a.at(7).toInt();
            QMutexLocker lock(&mutex);
            if (!silent) {
                call.answeredId = ++nextId;
                connection.send(message.createReply(QVariant::fromValue(call.answeredId)));
            }
            calls << call;
            return true;
        }
    };

    QThread m_thread;
    QObject m_anchor; // the thread's anchor for the calls above
    Service m_object;
};
