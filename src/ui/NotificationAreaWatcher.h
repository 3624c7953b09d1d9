#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace talvoris::ui {

// Whether the desktop has a notification area for the tray icon, and when one
// appears later: a panel started after the program (autostart at login races
// the panel) brings its notification area only then.
//
// Two kinds are known: a StatusNotifierWatcher with a host on the session bus
// (KDE, GNOME with the AppIndicator extension, most other desktops) and, on
// X11, a window owning the system tray selection (the older XEmbed trays).
//
// The StatusNotifierWatcher is another process that may hang while it owns
// its name: it is only ever asked without waiting, one question at a time, so
// the window's thread never stops for it however often it signals.
class NotificationAreaWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    static inline const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");

    // Starts watching and asks at once; appeared() follows (from the event
    // loop) when one is there, now or later.
    explicit NotificationAreaWatcher(QObject *parent = nullptr);
    ~NotificationAreaWatcher() override;

    // Whether an X11 tray owns the selection now: asked of the X server, which
    // answers at once. The StatusNotifierWatcher is never asked this way.
    static bool xTrayAvailable();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // A notification area is there now.
    void appeared();

private slots:
    void checkAgain();

private:
    void watchSessionBus();
    void watchXTraySelection();
    // Asks the StatusNotifierWatcher whether a host is registered, unless a
    // question is out already (then it is asked again once that one ends).
    void askStatusNotifierWatcher();
    void statusNotifierAnswered(QDBusPendingCallWatcher *call);

    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    QDBusPendingCallWatcher *m_question = nullptr;
    bool m_askAgain = false;
    std::uint32_t m_managerAtom = 0;
    std::uint32_t m_traySelectionAtom = 0;
    bool m_filterInstalled = false;
};

} // namespace talvoris::ui
