#pragma once

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <QThread>

// Stands in for a desktop's notification area on the session bus: the
// StatusNotifierWatcher (with a host registered) that Qt's tray icon looks
// for and registers its icon with, as on KDE, on GNOME with the AppIndicator
// extension and on most other Linux desktops. It answers from a thread of its
// own, because Qt asks it with blocking calls from the window's thread.
class FakeStatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service)
    {
        QMutexLocker lock(&m_mutex);
        m_items << service;
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// Runs the watcher on its own connection and thread for the life of the object.
class FakeNotificationArea
{
public:
    static constexpr const char *ConnectionName = "fake-notification-area";

    // False when the name could not be had (a real notification area on this
    // bus would make the test meaningless).
    bool start()
    {
        m_watcher.moveToThread(&m_thread);
        m_thread.start();
        bool ok = false;
        QMetaObject::invokeMethod(
            &m_watcher,
            [this, &ok] {
                QDBusConnection bus =
                    QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName);
                ok = bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                                        QDBusConnection::ExportScriptableSlots |
                                            QDBusConnection::ExportAllProperties) &&
                     bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }

    ~FakeNotificationArea()
    {
        if (m_thread.isRunning()) {
            QMetaObject::invokeMethod(
                &m_watcher,
                [this] {
                    QDBusConnection::disconnectFromBus(QString::fromLatin1(ConnectionName));
                    // Back to the main thread, which destroys it.
                    m_watcher.moveToThread(QCoreApplication::instance()->thread());
                },
                Qt::BlockingQueuedConnection);
            m_thread.quit();
            m_thread.wait();
        }
    }

    QStringList items() const { return m_watcher.items(); }

private:
    QThread m_thread;
    FakeStatusNotifierWatcher m_watcher;
};

// A StatusNotifierWatcher that holds its name and announces a host again and
// again, but never answers a call: a hung panel. Every call to it is taken
// and left without a reply. Runs on its own connection and thread, like the
// notification area above.
class SilentNotificationArea
{
public:
    static constexpr const char *ConnectionName = "silent-notification-area";

    bool start()
    {
        m_object.moveToThread(&m_thread);
        m_swallower.moveToThread(&m_thread);
        m_thread.start();
        bool ok = false;
        QMetaObject::invokeMethod(
            &m_object,
            [this, &ok] {
                QDBusConnection bus =
                    QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName);
                ok = bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"),
                                               &m_swallower) &&
                     bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }

    // Sends the watcher's "a host registered" signal, as a panel coming and
    // going would.
    void announceHost()
    {
        QMetaObject::invokeMethod(
            &m_object,
            [] {
                QDBusConnection(QString::fromLatin1(ConnectionName))
                    .send(
                        QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                                   QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                   QStringLiteral("StatusNotifierHostRegistered")));
            },
            Qt::BlockingQueuedConnection);
    }

    // The calls it was sent (and never answered).
    int callsTaken() const { return m_swallower.calls.loadRelaxed(); }

    ~SilentNotificationArea()
    {
        if (m_thread.isRunning()) {
            QMetaObject::invokeMethod(
                &m_object,
                [this] {
                    QDBusConnection::disconnectFromBus(QString::fromLatin1(ConnectionName));
                    m_object.moveToThread(QCoreApplication::instance()->thread());
                    m_swallower.moveToThread(QCoreApplication::instance()->thread());
                },
                Qt::BlockingQueuedConnection);
            m_thread.quit();
            m_thread.wait();
        }
    }

private:
    class Swallower : public QDBusVirtualObject
    {
    public:
        QAtomicInt calls;
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
        {
            if (message.type() == QDBusMessage::MethodCallMessage)
                calls.ref();
            return true; // taken, and no reply ever goes back
        }
    };

    QThread m_thread;
    QObject m_object; // the thread's anchor for the calls above
    Swallower m_swallower;
};
