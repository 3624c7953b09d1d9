#pragma once

#include "control/ControlState.h"
#include "journal/JournalEvents.h"
#include "platform/Clock.h"
#include "ui/DesktopNoticeRules.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace talvoris::ui {

class NotificationAreaWatcher;
class NotificationSender;

// The main window's tie to the desktop around it: the tray icon, which goes
// away with it, and the desktop notifications. What the operator asks
// through the icon arrives as signals; the window hands in the state it
// shows, and the icon's look and the notices follow from it.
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

    // Why the tray icon is marked: the address label's "Service stopped" while the station cannot
    // be reached ("Service not answering" while it runs but has not answered
    // yet: not `stopped`), "Device not found." while the device does not answer,
    // "not as intended: preset 35, Mono by timetable 10:15 Week.sch" while it
    // answers with something else than intended; empty (the normal look)
    // otherwise, also before the device's first answer.
    static QString trayAlert(const control::ControlSnapshot &state, bool available,
                             bool stopped = true);
    // What the tray icon's tooltip says of `state`: "Talvoris — 12 User: Rock
    // — Stereo — Schedule on", the read-out's "Device not found." alone
    // while the device does not answer, "Talvoris — Service stopped", or the
    // first followed by " — " and the alert when not as intended.
    static QString trayToolTip(const control::ControlSnapshot &state, bool available = true,
                               bool stopped = true);

    // The device's silence is measured on `clock`, which must outlive this.
    explicit DesktopIntegration(const platform::Clock &clock = platform::Clock::system(),
                                QObject *parent = nullptr);
    ~DesktopIntegration() override;

    // Adds the tray icon where the desktop has a notification area. Without
    // one nothing is shown until one appears; the icon is added then. A
    // StatusNotifierWatcher is asked without waiting, so on such a desktop
    // the icon comes from the event loop, just after this returns.
    void installTrayIcon();
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

    // The window's state for the tray icon's look, tooltip and menu, and for
    // the notices; `available` false while its station cannot be reached,
    // `stopped` whether it is gone then rather than slow.
    void publishState(const control::ControlSnapshot &state, bool available = true,
                      bool stopped = true);
    // Whether the icon has (or, once added, gets) its marked look.
    bool trayMarked() const { return !trayAlert(m_state, m_available, m_stopped).isEmpty(); }
    // The tooltip the icon has (or, once added, gets).
    QString currentTrayToolTip() const { return trayToolTip(m_state, m_available, m_stopped); }

    // A timetable command the device did not take; the notice follows from
    // the event loop, out of the way of the station that told it.
    void scheduledCommandNotTaken(bool mono);
    // Tells the desktop what is due by now (the timer does it when it is).
    void checkNotices();
    // Where the notices go; made on first use with the session bus.
    NotificationSender &notificationSender();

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
    void deliver(const std::optional<DesktopNotice> &notice);
    void armNoticeTimer();

    std::unique_ptr<QSystemTrayIcon> m_tray;
    // The tray icon's menu; the icon does not own it.
    std::unique_ptr<QMenu> m_trayMenu;
    QAction *m_scheduleAction = nullptr;
    QIcon m_normalIcon;
    QIcon m_markedIcon; // drawn when first needed
    bool m_iconMarked = false;
    // The window's state as last handed in, for an icon that comes later.
    control::ControlSnapshot m_state;
    bool m_available = true;
    bool m_stopped = false;
    NotificationAreaWatcher *m_areaWatcher = nullptr;

    DesktopNoticeRules m_noticeRules;
    QTimer m_noticeTimer;
    NotificationSender *m_notifications = nullptr;
};

} // namespace talvoris::ui
