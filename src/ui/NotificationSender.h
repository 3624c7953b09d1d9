#pragma once

#include "ui/DesktopNoticeRules.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace talvoris::ui {

// Shows desktop notices through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), one at a time: each
// replaces the one shown before (its id goes as replaces_id), and a notice
// that comes while the service has not answered the last call waits for that
// answer, replacing any other that waits. Every call is asynchronous with a
// bound, so a missing or hung service never holds up the window; without a
// service that answers nothing is shown.
class NotificationSender : public QObject
{
    Q_OBJECT
public:
    static inline const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString InterfaceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString ApplicationName = QStringLiteral("Talvoris");
    // The installed icon and .desktop entry share this name.
    static inline const QString IconName = QStringLiteral("net.veltrona.Talvoris");
    static constexpr int DefaultReplyTimeoutMs = 5000;

    explicit NotificationSender(QDBusConnection bus, QObject *parent = nullptr);

    void show(const DesktopNotice &notice);
    void setReplyTimeoutMs(int ms) { m_replyTimeoutMs = ms; }

    // The id the service gave the notice last shown; 0 when none is known.
    quint32 lastId() const { return m_lastId; }
    bool callInFlight() const { return m_inFlight; }

signals:
    // A call came back: shown (with its id), refused, or no answer within the bound.
    void answered(bool shown);

private:
    void send(const DesktopNotice &notice);
    void takeAnswer(bool shown, quint32 id);

    QDBusConnection m_bus;
    int m_replyTimeoutMs = DefaultReplyTimeoutMs;
    quint32 m_lastId = 0;
    bool m_inFlight = false;
    std::optional<DesktopNotice> m_waiting;
};

} // namespace talvoris::ui
