#include "ui/DesktopIntegration.h"

#include "control/RemoteControl.h"
#include "control/SessionBus.h"
#include "ui/NotificationAreaWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

void PresetSelectionService::WM_SET_PROCESOR_PROGRAM(qlonglong wParam, qlonglong lParam)
{
    Q_UNUSED(wParam);
    emit presetSelectionRequested(lParam, Journal::CommandSource::Bus, nullptr);
}

ControlService::ControlService(PresetSelectionService &object)
    : QDBusAbstractAdaptor(&object), m_object(object), m_bus(QString())
{
}

void ControlService::announceOn(const QDBusConnection &bus, const ControlSnapshot &initial)
{
    m_bus = bus;
    m_state.reset(initial);
    m_announcing = true;
}

void ControlService::stopAnnouncing()
{
    m_announcing = false;
}

void ControlService::publish(const ControlSnapshot &state)
{
    const QVariantMap changed = m_state.publish(state);
    if (changed.isEmpty() || !m_announcing)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(ControlBus::ObjectPath, ControlBus::PropertiesInterface,
                                   QStringLiteral("PropertiesChanged"));
    signal << ControlBus::InterfaceName << changed << QStringList();
    m_bus.send(signal);
}

Journal::CommandSource ControlService::sourceOf(const QDBusMessage &call) const
{
    return RemoteControl::isFromOwnCommandLine(m_bus, call) ? Journal::CommandSource::CommandLine
                                                            : Journal::CommandSource::Bus;
}

// An adaptor acts through the object it serves: the commands leave as that
// object's requests.
void ControlService::SelectPreset(int position, const QDBusMessage &call)
{
    CommandAnswer answer;
    emit m_object.presetSelectionRequested(position, sourceOf(call), &answer);
    replyWith(call, answer);
}

void ControlService::SetMono(bool on, const QDBusMessage &call)
{
    CommandAnswer answer;
    emit m_object.monoRequested(on, sourceOf(call), &answer);
    replyWith(call, answer);
}

void ControlService::replyWith(const QDBusMessage &call, const CommandAnswer &answer)
{
    if (answer.kind == CommandAnswer::Kind::Taken)
        return; // the plain reply follows when the slot returns
    const QString name = answer.kind == CommandAnswer::Kind::InvalidArgument
                             ? QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")
                             : ControlBus::NotTakenError;
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(name, answer.text));
}

void ControlService::SetScheduleMode(bool on, const QDBusMessage &call)
{
    emit m_object.scheduleModeRequested(on, sourceOf(call));
}

DesktopIntegration::DesktopIntegration(QObject *parent)
    : QObject(parent), m_control(new ControlService(m_service)), m_bus(QString())
{
    m_service.setObjectName(QStringLiteral("PresetSelectionService"));
    // Passed on directly, so that a bus caller's reply still waits for the
    // receiver's command.
    connect(&m_service, &PresetSelectionService::presetSelectionRequested, this,
            &DesktopIntegration::presetSelectionRequested, Qt::DirectConnection);
    connect(&m_service, &PresetSelectionService::monoRequested, this,
            &DesktopIntegration::monoRequested, Qt::DirectConnection);
    connect(&m_service, &PresetSelectionService::scheduleModeRequested, this,
            &DesktopIntegration::scheduleModeRequested, Qt::DirectConnection);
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
    unregisterPresetSelection();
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

bool DesktopIntegration::registerPresetSelection(const ControlSnapshot &initial)
{
    // Only the user's own session bus: never the system bus, where other
    // users' programs could reach the device through us.
    m_bus = SessionBus::connection();
    if (!m_bus.isConnected())
        return false;

    // The object first, so that whoever sees the name appear can call it.
    m_objectRegistered = m_bus.registerObject(ControlBus::ObjectPath, &m_service,
                                              QDBusConnection::ExportScriptableSlots |
                                                  QDBusConnection::ExportAdaptors);
    if (!m_objectRegistered)
        return false;

    // Not queued for the name: while another instance holds it, that one
    // answers, and this one runs on without the service.
    QDBusConnectionInterface *bus = m_bus.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus ? bus->registerService(ControlBus::ServiceName,
                                   QDBusConnectionInterface::DontQueueService,
                                   QDBusConnectionInterface::DontAllowReplacement)
            : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    m_registered = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (!m_registered)
        unregisterPresetSelection();
    else
        m_control->announceOn(m_bus, initial);
    return m_registered;
}

void DesktopIntegration::publishState(const ControlSnapshot &state)
{
    m_state = state;
    m_control->publish(state);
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

void DesktopIntegration::unregisterPresetSelection()
{
    m_control->stopAnnouncing();
    if (m_registered && m_bus.isConnected())
        m_bus.unregisterService(ControlBus::ServiceName);
    m_registered = false;
    if (m_objectRegistered && m_bus.isConnected())
        m_bus.unregisterObject(ControlBus::ObjectPath);
    m_objectRegistered = false;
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
        emit scheduleModeRequested(checked, Journal::CommandSource::Operator);
        // What the switch did, not what was asked, stays checked.
        m_scheduleAction->setChecked(m_state.scheduleMode);
    });
    m_trayMenu->addSeparator();
    QAction *quit = m_trayMenu->addAction(QuitActionText);
    connect(quit, &QAction::triggered, this, &DesktopIntegration::quitRequested);
}
