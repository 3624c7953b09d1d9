#pragma once

#include "control/ControlState.h"
#include "journal/JournalEvents.h"

#include <QObject>
#include <QString>

#include <memory>

class NotificationAreaWatcher;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The main window's tie to the desktop around it: the tray icon, which goes
// away with it. What the operator asks through it arrives as signals; the
// window hands in the state it shows.
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    static inline const QString InterfaceName = QStringLiteral("net.veltrona.Talvoris");
    static inline const QString DesktopFileName = QStringLiteral("net.veltrona.Talvoris");
    static inline const QString TrayToolTip = QStringLiteral("Talvoris");
    // The tray menu's entries, as the operator reads them.
    static inline const QString ShowActionText = QStringLiteral("Show");
    static inline const QString ScheduleActionText = QStringLiteral("Schedule mode");
    static inline const QString QuitActionText = QStringLiteral("Quit");

    // What the tray icon's tooltip says of `state`: "Talvoris — 12 User: Rock
    // — Stereo — Schedule on", or the read-out's "Device not found." alone
    // while the device does not answer.
    static QString trayToolTip(const ControlSnapshot &state);

    explicit DesktopIntegration(QObject *parent = nullptr);
    ~DesktopIntegration() override;

    // Adds the tray icon where the desktop has a notification area. Without
    // one nothing is shown until one appears; the icon is added then. A
    // StatusNotifierWatcher is asked without waiting, so on such a desktop
    // the icon comes from the event loop, just after this returns.
    void installTrayIcon();
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

    // The window's state for the tray icon's tooltip and menu.
    void publishState(const ControlSnapshot &state);

signals:
    // A left click on the tray icon, or Show in its menu.
    void showRequested();
    // Quit in the tray icon's menu: the program ends without asking.
    void quitRequested();
    // Schedule mode in the tray icon's menu, as the operator chose it.
    void scheduleModeRequested(bool on);

private:
    void addTrayIcon();
    void buildTrayMenu();
    void showStateInTray();
    void waitForNotificationArea();
    void notificationAreaAppeared();

    std::unique_ptr<QSystemTrayIcon> m_tray;
    // The tray icon's menu; the icon does not own it.
    std::unique_ptr<QMenu> m_trayMenu;
    QAction *m_scheduleAction = nullptr;
    // The window's state as last handed in, for an icon that comes later.
    ControlSnapshot m_state;
    NotificationAreaWatcher *m_areaWatcher = nullptr;
};
