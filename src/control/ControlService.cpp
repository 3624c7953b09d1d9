/*
 * Passes bus calls to the station, each with its source or a delayed reply where needed, and turns
 * the snapshots the station publishes into PropertiesChanged signals. Property reads and signals
 * both come from m_state, which may run ahead of m_stationState: a schedule mode just asked for is
 * laid over the station's own value until the station reports it handled. The counters and
 * snapshots have no lock, so they are touched on this object's thread.
 */
#include "control/ControlService.h"

#include "control/CommandReply.h"
#include "control/RemoteControl.h"
#include "control/StationRequests.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace talvoris::control {

ControlService::ControlService(QObject &object, StationRequests &station)
    : QDBusAbstractAdaptor(&object), m_station(station), m_bus(QString())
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
    // Two requests, on then off, make the count 2 and the asked mode off. The first completion
    // leaves 1 and returns, so off stays shown; the second reaches 0 and lets the station's own
    // value through. A completion at 0 changes nothing.
    if (m_scheduleModeUnhandled == 0 || --m_scheduleModeUnhandled > 0)
        return;
    m_askedScheduleMode.reset();
    announce(m_stationState);
}

void ControlService::announce(const ControlSnapshot &state)
{
    // Laid over a copy, so m_stationState keeps what the station really said. Without it, a
    // snapshot published while a request is pending would flip ScheduleMode back for a moment.
    ControlSnapshot shown = state;
    if (m_askedScheduleMode)
        shown.scheduleMode = *m_askedScheduleMode;
    // Comes before the m_announcing test, so m_state takes in the new snapshot even while no
    // signal goes out.
    const QVariantMap changed = m_state.publish(shown);
    if (changed.isEmpty() || !m_announcing)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(ControlBus::ObjectPath, ControlBus::PropertiesInterface,
                                   QStringLiteral("PropertiesChanged"));
    signal << ControlBus::InterfaceName << changed << QStringList();
    m_bus.send(signal);
}

void ControlService::announceCommandNotTaken(bool mono, journal::CommandSource source)
{
    if (m_announcing)
        emit CommandNotTaken(mono ? QStringLiteral("mono") : QStringLiteral("preset"),
                             ControlBus::commandSourceName(source));
}

journal::CommandSource ControlService::sourceOf(const QDBusMessage &call) const
{
    // A window attached to this station holds its own name: what it asks is
    // the operator's, chosen in its controls.
    if (QDBusConnectionInterface *bus = m_bus.interface(); bus && !call.service().isEmpty()) {
        // The caller is known by its unique connection name, so the well-known window name is
        // resolved to its owner before comparing.
        const QDBusReply<QString> window = bus->serviceOwner(ControlBus::AttachedWindowName);
        if (window.isValid() && window.value() == call.service())
            return journal::CommandSource::Operator;
    }
    return RemoteControl::isFromOwnCommandLine(m_bus, call) ? journal::CommandSource::CommandLine
                                                            : journal::CommandSource::Bus;
}

// Each method calls the station and answers with what it gives; a command
// whose outcome comes later takes its caller's delayed reply along.
void ControlService::SelectPreset(int position, const QDBusMessage &call)
{
    m_station.selectPreset(position, sourceOf(call), CommandReply(m_bus, call, true));
}

void ControlService::SetMono(bool on, const QDBusMessage &call)
{
    m_station.setMono(on, sourceOf(call), CommandReply(m_bus, call, true));
}

void ControlService::SetScheduleMode(bool on, const QDBusMessage &call)
{
    // Counted and shown before the station is asked: a callback run on this thread calls
    // scheduleModeHandled at once, and at a count of 0 it would be ignored, leaving the asked mode
    // laid over the state.
    ++m_scheduleModeUnhandled;
    m_askedScheduleMode = on;
    announce(m_stationState);
    // Told on the station's thread; handled here, after the state the
    // station published before it.
    m_station.setScheduleMode(on, sourceOf(call), [this] {
        QMetaObject::invokeMethod(this, [this] { scheduleModeHandled(); });
    });
}

void ControlService::SetDeviceAddress(const QString &address, const QDBusMessage &call)
{
    m_station.setDeviceAddress(address, sourceOf(call), CommandReply(m_bus, call, true));
}

void ControlService::ReloadTimetable(const QDBusMessage &call)
{
    m_station.reloadTimetable(CommandReply(m_bus, call, false));
}

void ControlService::SaveTimetable(const QString &fileName, const QString &content,
                                   const QDBusMessage &call)
{
    m_station.saveTimetable(fileName, content, CommandReply(m_bus, call, true));
}

QVariantMap ControlService::Health()
{
    return m_station.health();
}

} // namespace talvoris::control
