#pragma once

#include "control/ControlService.h"
#include "control/ControlState.h"
#include "control/PresetSelectionService.h"

#include <QDBusConnection>
#include <QObject>

namespace talvoris::control {

class StationRequests;

// A station on the session bus: the preset-selection object with its
// Control adaptor on /Talvoris under the program's well-known name. Their
// methods call `station`; what the station tells other programs goes
// through control().
class ControlBusService : public QObject
{
    Q_OBJECT
public:
    // `station` outlives the service.
    explicit ControlBusService(StationRequests &station, QObject *parent = nullptr);
    ~ControlBusService() override;

    // Offers the station on the session bus, announcing the Control
    // properties' changes from `initial` on. Without a session bus, or while
    // another program holds the name, the program simply runs on without it;
    // the result says which happened.
    bool registerOnSessionBus(const ControlSnapshot &initial);
    bool isRegistered() const { return m_registered; }

    // The Control interface: the state and the commands not taken it
    // announces. Used on this object's thread only.
    ControlService &control() { return *m_control; }

private:
    void unregister();

    PresetSelectionService m_service;
    ControlService *m_control; // a child of m_service, as D-Bus adaptors are
    QDBusConnection m_bus;
    bool m_objectRegistered = false;
    bool m_registered = false;
};

} // namespace talvoris::control
