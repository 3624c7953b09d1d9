#include "ui/DesktopIntegration.h"

#include "control/SessionBus.h"
#include "monitoring/StationHealth.h"
#include "platform/Guarded.h"
#include "station/Station.h"
#include "ui/MainWindow.h"
#include "ui/NotificationAreaWatcher.h"
#include "ui/NotificationSender.h"
#include "ui/Style.h"
#include "ui/TrayIconMark.h"

#include <QGuiApplication>
#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>

namespace talvoris::ui {

namespace {

const QString Separator = QStringLiteral(" \u2014 ");

// "preset 35, Mono by timetable 10:15 Week.sch"
QString intentText(const control::ControlSnapshot &state)
{
    QStringList parts;
    if (state.intendedPresetNumber)
        parts << QStringLiteral("preset %1").arg(*state.intendedPresetNumber);
    if (state.intendedOutput)
        parts << station::Station::outputModeText(*state.intendedOutput);
    QString text = parts.join(QStringLiteral(", "));
    if (!state.intendedBy.isEmpty())
        text += QStringLiteral(" by ") + state.intendedBy;
    return text;
}

} // namespace

DesktopIntegration::DesktopIntegration(const platform::Clock &clock, QObject *parent)
    : QObject(parent), m_normalIcon(Style::image(QStringLiteral("icon"))), m_noticeRules(clock)
{
    // Lets Wayland compositors and task bars match the window to the
    // installed .desktop entry; the program's entry may have set it already.
    if (QGuiApplication::desktopFileName().isEmpty())
        QGuiApplication::setDesktopFileName(DesktopFileName);
    m_noticeTimer.setSingleShot(true);
    platform::connectGuarded(&m_noticeTimer, &QTimer::timeout, this,
                             &DesktopIntegration::checkNotices);
}

DesktopIntegration::~DesktopIntegration()
{
    // The icon leaves the notification area with the window.
    m_tray.reset();
    m_trayMenu.reset();
}

QString DesktopIntegration::trayAlert(const control::ControlSnapshot &state, bool available,
                                      bool stopped)
{
    if (!available)
        return stopped ? MainWindow::StationGoneText : MainWindow::StationSlowText;
    if (DesktopNoticeRules::deviceSilent(state))
        return state.currentPreset;
    // What the device runs is judged only from its answers.
    if (state.deviceReachable && !monitoring::StationHealth::asIntended(state))
        return QStringLiteral("not as intended: ") + intentText(state);
    return {};
}

QString DesktopIntegration::trayToolTip(const control::ControlSnapshot &state, bool available,
                                        bool stopped)
{
    if (!available)
        return TrayToolTip + Separator + trayAlert(state, available, stopped);
    if (DesktopNoticeRules::deviceSilent(state))
        return state.currentPreset;
    QString toolTip =
        TrayToolTip + Separator + state.currentPreset + Separator +
        station::Station::outputModeText(state.output) + Separator +
        (state.scheduleMode ? QStringLiteral("Schedule on") : QStringLiteral("Schedule off"));
    const QString alert = trayAlert(state, available);
    if (!alert.isEmpty())
        toolTip += Separator + alert;
    return toolTip;
}

void DesktopIntegration::publishState(const control::ControlSnapshot &state, bool available,
                                      bool stopped)
{
    m_state = state;
    m_available = available;
    m_stopped = stopped;
    showStateInTray();
    deliver(m_noticeRules.stateChanged(state, available));
    armNoticeTimer();
}

void DesktopIntegration::showStateInTray()
{
    if (!m_tray)
        return;
    const QString toolTip = currentTrayToolTip();
    if (m_tray->toolTip() != toolTip)
        m_tray->setToolTip(toolTip);
    const bool marked = trayMarked();
    if (marked != m_iconMarked) {
        if (marked && m_markedIcon.isNull())
            m_markedIcon = TrayIconMark::marked(m_normalIcon);
        m_tray->setIcon(marked ? m_markedIcon : m_normalIcon);
        m_iconMarked = marked;
    }
    m_scheduleAction->setChecked(m_state.scheduleMode);
    // As the schedule switch: nothing to switch while the station cannot be reached.
    m_scheduleAction->setEnabled(m_available);
}

void DesktopIntegration::scheduledCommandNotTaken(bool mono)
{
    QMetaObject::invokeMethod(
        this,
        [this, mono] {
            platform::runGuarded([&] { deliver(m_noticeRules.scheduledCommandNotTaken(mono)); });
        },
        Qt::QueuedConnection);
}

void DesktopIntegration::checkNotices()
{
    deliver(m_noticeRules.timePassed());
    armNoticeTimer();
}

NotificationSender &DesktopIntegration::notificationSender()
{
    // Through the bounded way in: a session bus that kept silent at start
    // is never asked again.
    if (!m_notifications)
        m_notifications = new NotificationSender(control::SessionBus::connection(), this);
    return *m_notifications;
}

void DesktopIntegration::deliver(const std::optional<DesktopNotice> &notice)
{
    if (notice)
        notificationSender().show(*notice);
}

void DesktopIntegration::armNoticeTimer()
{
    const std::optional<qint64> wait = m_noticeRules.msUntilDue();
    if (!wait) {
        m_noticeTimer.stop();
        return;
    }
    // Late rather than early: the notice says how long it really was.
    m_noticeTimer.start(int(*wait));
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
    m_tray = std::make_unique<QSystemTrayIcon>(m_normalIcon);
    m_iconMarked = false;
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

} // namespace talvoris::ui
