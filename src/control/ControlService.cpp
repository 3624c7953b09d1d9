#include "control/ControlService.h"

#include "control/RemoteControl.h"
#include "control/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

void PresetSelectionService::WM_SET_PROCESOR_PROGRAM(qlonglong wParam, qlonglong lParam)
{
    Q_UNUSED(wParam);
    // Replied to once the command was sent, without holding up the bus.
    const CommandReply reply =
        calledFromDBus() ? CommandReply(connection(), message(), false) : CommandReply();
    emit presetSelectionRequested(lParam, Journal::CommandSource::Bus, reply);
}

ControlService::ControlService(PresetSelectionService &object)
    : QDBusAbstractAdaptor(&object), m_object(object), m_bus(QString())
{
}

void ControlService::announceOn(const QDBusConnection &bus, const ControlSnapshot &initial)
{
    m_bus = bus;
    m_state.reset(initial);
    m_stationState = initial;
    m_announcing = true;
}

void ControlService::stopAnnouncing()
{
    m_announcing = false;
}

void ControlService::publish(const ControlSnapshot &state)
{
    m_stationState = state;
    announce(state);
}

void ControlService::scheduleModeHandled()
{
    if (m_scheduleModeUnhandled == 0 || --m_scheduleModeUnhandled > 0)
        return;
    m_askedScheduleMode.reset();
    announce(m_stationState);
}

void ControlService::announce(const ControlSnapshot &state)
{
    ControlSnapshot shown = state;
    if (m_askedScheduleMode)
        shown.scheduleMode = *m_askedScheduleMode;
    const QVariantMap changed = m_state.publish(shown);
    if (changed.isEmpty() || !m_announcing)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(ControlBus::ObjectPath, ControlBus::PropertiesInterface,
                                   QStringLiteral("PropertiesChanged"));
    signal << ControlBus::InterfaceName << changed << QStringList();
    m_bus.send(signal);
}

void ControlService::announceCommandNotTaken(bool mono, Journal::CommandSource source)
{
    if (m_announcing)
        emit CommandNotTaken(mono ? QStringLiteral("mono") : QStringLiteral("preset"),
                             ControlBus::commandSourceName(source));
}

Journal::CommandSource ControlService::sourceOf(const QDBusMessage &call) const
{
    // A window attached to this station holds its own name: what it asks is
    // the operator's, chosen in its controls.
    if (QDBusConnectionInterface *bus = m_bus.interface(); bus && !call.service().isEmpty()) {
        const QDBusReply<QString> window = bus->serviceOwner(ControlBus::AttachedWindowName);
        if (window.isValid() && window.value() == call.service())
            return Journal::CommandSource::Operator;
    }
    return RemoteControl::isFromOwnCommandLine(m_bus, call) ? Journal::CommandSource::CommandLine
                                                            : Journal::CommandSource::Bus;
}

// An adaptor acts through the object it serves: the commands leave as that
// object's requests.
void ControlService::SelectPreset(int position, const QDBusMessage &call)
{
    emit m_object.presetSelectionRequested(position, sourceOf(call),
                                           CommandReply(m_bus, call, true));
}

void ControlService::SetMono(bool on, const QDBusMessage &call)
{
    emit m_object.monoRequested(on, sourceOf(call), CommandReply(m_bus, call, true));
}

void ControlService::SetScheduleMode(bool on, const QDBusMessage &call)
{
    ++m_scheduleModeUnhandled;
    m_askedScheduleMode = on;
    announce(m_stationState);
    emit m_object.scheduleModeRequested(on, sourceOf(call));
}

void ControlService::SetDeviceAddress(const QString &address, const QDBusMessage &call)
{
    emit m_object.deviceAddressRequested(address, sourceOf(call), CommandReply(m_bus, call, true));
}

void ControlService::ReloadTimetable(const QDBusMessage &call)
{
    emit m_object.timetableReloadRequested(CommandReply(m_bus, call, false));
}

void ControlService::SaveTimetable(const QString &fileName, const QString &content,
                                   const QDBusMessage &call)
{
    emit m_object.timetableSaveRequested(fileName, content, CommandReply(m_bus, call, true));
}

QVariantMap ControlService::Health()
{
    QVariantMap answer;
    emit m_object.healthRequested(&answer);
    return answer;
}

ControlBusService::ControlBusService(QObject *parent)
    : QObject(parent), m_control(new ControlService(m_service)), m_bus(QString())
{
    m_service.setObjectName(QStringLiteral("PresetSelectionService"));
    // Passed on directly: the receiver decides on which thread the request
    // runs, and answers its reply from there.
    connect(&m_service, &PresetSelectionService::presetSelectionRequested, this,
            &ControlBusService::presetSelectionRequested, Qt::DirectConnection);
    connect(&m_service, &PresetSelectionService::monoRequested, this,
            &ControlBusService::monoRequested, Qt::DirectConnection);
    connect(&m_service, &PresetSelectionService::scheduleModeRequested, this,
            &ControlBusService::scheduleModeRequested, Qt::DirectConnection);
    connect(&m_service, &PresetSelectionService::deviceAddressRequested, this,
            &ControlBusService::deviceAddressRequested, Qt::DirectConnection);
    connect(&m_service, &PresetSelectionService::timetableReloadRequested, this,
            &ControlBusService::timetableReloadRequested, Qt::DirectConnection);
    connect(&m_service, &PresetSelectionService::timetableSaveRequested, this,
            &ControlBusService::timetableSaveRequested, Qt::DirectConnection);
    connect(&m_service, &PresetSelectionService::healthRequested, this,
            &ControlBusService::healthRequested, Qt::DirectConnection);
}

ControlBusService::~ControlBusService()
{
    unregister();
}
bool ControlBusService::registerOnSessionBus(const ControlSnapshot &initial)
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
        unregister();
    else
        m_control->announceOn(m_bus, initial);
    return m_registered;
}

void ControlBusService::publish(const ControlSnapshot &state)
{
    m_control->publish(state);
}

void ControlBusService::announceCommandNotTaken(bool mono, Journal::CommandSource source)
{
    m_control->announceCommandNotTaken(mono, source);
}

void ControlBusService::scheduleModeHandled()
{
    m_control->scheduleModeHandled();
}

void ControlBusService::unregister()
{
    m_control->stopAnnouncing();
    if (m_registered && m_bus.isConnected())
        m_bus.unregisterService(ControlBus::ServiceName);
    m_registered = false;
    if (m_objectRegistered && m_bus.isConnected())
        m_bus.unregisterObject(ControlBus::ObjectPath);
    m_objectRegistered = false;
}
