#include "ui/DesktopIntegration.h"

#include "control/RemoteControl.h"
#include "platform/ErrorBox.h"
#include "platform/SwitchControl.h"
#include "ui/MainWindow.h"
#include "ui/NotificationAreaWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>

PresetSelectionService::PresetSelectionService(MainWindow &form) : m_form(form) {}

void PresetSelectionService::WM_SET_PROCESOR_PROGRAM(qlonglong wParam, qlonglong lParam)
{
    Q_UNUSED(wParam);
    // Whatever the handler lets escape is shown like any handler's error, and
    // the caller still gets its reply afterwards instead of waiting for a
    // time-out.
    const CommandSourceScope source(m_form, Journal::CommandSource::Bus);
    runGuarded([&] { m_form.selectPresetFromMessage(lParam); });
}

ControlService::ControlService(PresetSelectionService &object, MainWindow &form)
    : QDBusAbstractAdaptor(&object), m_form(form), m_bus(QString())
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

void ControlService::act(const QDBusMessage &call, const std::function<void()> &command)
{
    const CommandSourceScope source(m_form, RemoteControl::isFromOwnCommandLine(m_bus, call)
                                                ? Journal::CommandSource::CommandLine
                                                : Journal::CommandSource::Bus);
    // As with the preset-selection message: a handler's error is shown, and
    // the caller still gets its reply.
    runGuarded(command);
}

void ControlService::SelectPreset(int position, const QDBusMessage &call)
{
    act(call, [this, position] { m_form.selectPresetFromMessage(position); });
}

void ControlService::SetMono(bool on, const QDBusMessage &call)
{
    act(call, [this, on] { m_form.switchMono(on); });
}

void ControlService::SetScheduleMode(bool on, const QDBusMessage &call)
{
    act(call, [this, on] { m_form.switchScheduleMode(on); });
}

DesktopIntegration::DesktopIntegration(MainWindow &form)
    : m_form(form), m_service(form), m_control(new ControlService(m_service, form)),
      m_bus(QString())
{
    m_service.setObjectName(QStringLiteral("PresetSelectionService"));
    // Lets Wayland compositors and task bars match the window to the
    // installed .desktop entry; the program's entry may have set it already.
    if (QGuiApplication::desktopFileName().isEmpty())
        QGuiApplication::setDesktopFileName(DesktopFileName);
}

DesktopIntegration::~DesktopIntegration()
{
    // The icon leaves the notification area with the window.
    m_tray.reset();
    unregisterPresetSelection();
}

bool DesktopIntegration::registerPresetSelection()
{
    // Only the user's own session bus: never the system bus, where other
    // users' programs could reach the device through us.
    m_bus = QDBusConnection::sessionBus();
    if (!m_bus.isConnected())
        return false;

    // The object first, so that whoever sees the name appear can call it.
    m_objectRegistered = m_bus.registerObject(ObjectPath, &m_service,
                                              QDBusConnection::ExportScriptableSlots |
                                                  QDBusConnection::ExportAdaptors);
    if (!m_objectRegistered)
        return false;

    // Not queued for the name: while another instance holds it, that one
    // answers, and this one runs on without the service.
    QDBusConnectionInterface *bus = m_bus.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus ? bus->registerService(ServiceName, QDBusConnectionInterface::DontQueueService,
                                   QDBusConnectionInterface::DontAllowReplacement)
            : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    m_registered = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (!m_registered)
        unregisterPresetSelection();
    else
        m_control->announceOn(m_bus, m_form.controlSnapshot());
    return m_registered;
}

void DesktopIntegration::publishState(const ControlSnapshot &state)
{
    m_control->publish(state);
}

void DesktopIntegration::unregisterPresetSelection()
{
    m_control->stopAnnouncing();
    if (m_registered && m_bus.isConnected())
        m_bus.unregisterService(ServiceName);
    m_registered = false;
    if (m_objectRegistered && m_bus.isConnected())
        m_bus.unregisterObject(ObjectPath);
    m_objectRegistered = false;
}

void DesktopIntegration::installTrayIcon()
{
    if (m_tray)
        return;
    // Qt's own answer is asked only once ours says yes: it would keep a "no"
    // for the rest of the run.
    if (!NotificationAreaWatcher::isAvailable() || !QSystemTrayIcon::isSystemTrayAvailable()) {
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
            &DesktopIntegration::installTrayIcon);
}

void DesktopIntegration::addTrayIcon()
{
    m_tray = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/talvoris/icon.png")));
    m_tray->setToolTip(TrayToolTip);
    // A left click brings the window back; the other buttons, double clicks
    // after the first press and the wheel do nothing, and there is no menu.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    m_form.showFromTray();
            });
    m_tray->show();
}
