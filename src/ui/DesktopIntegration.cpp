#include "ui/DesktopIntegration.h"

#include "ui/NotificationAreaWatcher.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

DesktopIntegration::DesktopIntegration(QObject *parent) : QObject(parent)
{
    // Lets Wayland compositors and task bars match the window to the
    // installed .desktop entry; the program's entry may have set it already.
    if (QGuiApplication::desktopFileName().isEmpty())
        QGuiApplication::setDesktopFileName(DesktopFileName);
}

DesktopIntegration::~DesktopIntegration()
{
    // The icon leaves the notification area with the window.
    m_tray.reset();
    m_trayMenu.reset();
}

QString DesktopIntegration::trayToolTip(const ControlSnapshot &state)
{
    const QString notFound = QStringLiteral("Device not found.");
    if (state.currentPreset == notFound)
        return notFound;
    const QString separator = QStringLiteral(" \u2014 ");
    return TrayToolTip + separator + state.currentPreset + separator + state.outputMode +
           separator +
           (state.scheduleMode ? QStringLiteral("Schedule on") : QStringLiteral("Schedule off"));
}

void DesktopIntegration::publishState(const ControlSnapshot &state)
{
    m_state = state;
    showStateInTray();
}

void DesktopIntegration::showStateInTray()
{
    if (!m_tray)
        return;
    const QString toolTip = trayToolTip(m_state);
    if (m_tray->toolTip() != toolTip)
        m_tray->setToolTip(toolTip);
    m_scheduleAction->setChecked(m_state.scheduleMode);
}

void DesktopIntegration::installTrayIcon()
{
    if (m_tray)
        return;
    // Qt's own answer is asked only once ours says yes: it would keep a "no"
    // for the rest of the run. Only an X11 tray is asked at once; whether a
    // StatusNotifierWatcher is there comes from the watcher, without waiting.
    if (NotificationAreaWatcher::xTrayAvailable())
        notificationAreaAppeared();
    else
        waitForNotificationArea();
}

void DesktopIntegration::notificationAreaAppeared()
{
    if (m_tray)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        waitForNotificationArea();
        return;
    }
    if (m_areaWatcher) {
        // Once the icon is there, a notification area that comes and goes
        // later is not followed.
        m_areaWatcher->deleteLater();
        m_areaWatcher = nullptr;
    }
    addTrayIcon();
}

void DesktopIntegration::waitForNotificationArea()
{
    if (m_areaWatcher)
        return;
    m_areaWatcher = new NotificationAreaWatcher(this);
    connect(m_areaWatcher, &NotificationAreaWatcher::appeared, this,
            &DesktopIntegration::notificationAreaAppeared);
}

void DesktopIntegration::addTrayIcon()
{
    m_tray = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/talvoris/icon.png")));
    buildTrayMenu();
    m_tray->setContextMenu(m_trayMenu.get());
    m_tray->setToolTip(TrayToolTip);
    showStateInTray();
    // A left click brings the window back; the right button opens the menu;
    // the middle button, double clicks after the first press and the wheel
    // do nothing.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit showRequested();
            });
    m_tray->show();
}

void DesktopIntegration::buildTrayMenu()
{
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction *show = m_trayMenu->addAction(ShowActionText);
    connect(show, &QAction::triggered, this, &DesktopIntegration::showRequested);
    // Checked while schedule mode is on; choosing it works the schedule
    // switch as the operator's click does.
    m_scheduleAction = m_trayMenu->addAction(ScheduleActionText);
    m_scheduleAction->setCheckable(true);
    connect(m_scheduleAction, &QAction::triggered, this, [this](bool checked) {
        emit scheduleModeRequested(checked);
        // What the switch did, not what was asked, stays checked.
        m_scheduleAction->setChecked(m_state.scheduleMode);
    });
    m_trayMenu->addSeparator();
    QAction *quit = m_trayMenu->addAction(QuitActionText);
    connect(quit, &QAction::triggered, this, &DesktopIntegration::quitRequested);
}
