#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

class QDBusServiceWatcher;

// Whether the desktop has a notification area for the tray icon, and when one
// appears later: a panel started after the program (autostart at login races
// the panel) brings its notification area only then.
//
// Two kinds are known: a StatusNotifierWatcher with a host on the session bus
// (KDE, GNOME with the AppIndicator extension, most other desktops) and, on
// X11, a window owning the system tray selection (the older XEmbed trays).
class NotificationAreaWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    static inline const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");

    // Starts watching at once; appeared() follows when one may have come.
    explicit NotificationAreaWatcher(QObject *parent = nullptr);
    ~NotificationAreaWatcher() override;

    // Asked without Qt's tray code: Qt looks for a StatusNotifierWatcher only
    // once per process and keeps a "no" for good, so it must not be asked
    // before one is there.
    static bool isAvailable();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // A notification area is there now.
    void appeared();

private slots:
    void checkAgain();

private:
    void watchSessionBus();
    void watchXTraySelection();

    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    std::uint32_t m_managerAtom = 0;
    std::uint32_t m_traySelectionAtom = 0;
    bool m_filterInstalled = false;
};
