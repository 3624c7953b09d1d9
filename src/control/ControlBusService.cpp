#include "control/ControlBusService.h"

#include "control/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace talvoris::control {

ControlBusService::ControlBusService(StationRequests &station, QObject *parent)
    : QObject(parent), m_service(station), m_control(new ControlService(m_service, station)),
      m_bus(QString())
{
    m_service.setObjectName(QStringLiteral("PresetSelectionService"));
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

} // namespace talvoris::control
