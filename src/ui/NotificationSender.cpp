/*
 * Sends notices as asynchronous D-Bus calls and carries the service's id from one call to the
 * next. show() sends at once or parks the notice; the reply comes back through takeAnswer(), which
 * frees the slot, stores the id, emits answered() and then sends the parked notice.
 */
#include "ui/NotificationSender.h"

#include "platform/Guarded.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace talvoris::ui {

NotificationSender::NotificationSender(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

void NotificationSender::show(const DesktopNotice &notice)
{
    if (m_inFlight) {
        // Only the newest waits: a notice overtaken before it was shown is
        // never shown.
        m_waiting = notice;
        return;
    }
    send(notice);
}

void NotificationSender::send(const DesktopNotice &notice)
{
    // Without a bus the notice is dropped: no call is marked as in flight and answered() is not
    // emitted.
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, InterfaceName,
                                                       QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), IconName},
        // 2 critical: stays until the operator dismisses it; 1 normal.
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.urgent ? 2 : 1))},
    };
    // Order and types must match the service's Notify signature. An m_lastId of 0 asks for a new
    // notice, and -1 leaves the display time to the service.
    call << ApplicationName << m_lastId << IconName << notice.summary << notice.body
         << QStringList() << hints << qint32(-1);
    m_inFlight = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_replyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                // Comes before the guarded part, so the watcher is released however that part
                // ends.
                finished->deleteLater();
                platform::runGuarded([&] {
                    const QDBusPendingReply<quint32> reply = *finished;
                    takeAnswer(!reply.isError(), reply.isError() ? 0 : reply.value());
                });
            });
}

void NotificationSender::takeAnswer(bool shown, quint32 id)
{
    m_inFlight = false;
    // Without an answer nothing is known to be shown, so nothing is replaced.
    m_lastId = shown ? id : 0;
    emit answered(shown);
    // The parked notice goes out with the id just stored, so it replaces the one just shown.
    if (m_waiting) {
        const DesktopNotice next = *m_waiting;
        m_waiting.reset();
        send(next);
    }
}

} // namespace talvoris::ui
