#pragma once

#include "discovery/DiscoveryListener.h"
#include "discovery/NetworkInterfaces.h"

#include <memory>

namespace talvoris::discovery {

// The discovery operations as the dialog uses them: every start replaces the
// previous listener with a new one, so bindings of an earlier start (perhaps on
// another interface) never pile up.
class DiscoveryService
{
public:
    // The request always goes to the limited broadcast address; tests pass a
    // loopback address so that nothing leaves the machine.
    explicit DiscoveryService(const QString &requestDestination = LimitedBroadcastAddress);
    ~DiscoveryService();

    DiscoveryService(const DiscoveryService &) = delete;
    DiscoveryService &operator=(const DiscoveryService &) = delete;

    void setAnswerHandler(DiscoveryListener::DatagramHandler handler);

    // Destroys the current listener, opens a new one for the interface choice
    // and sends the request; answers read later than the listening window
    // after it are not handed over. A failed bind leaves no listener; a failed
    // send leaves the new listener open, handing over answers until it is
    // closed. Both raise a Failure.
    void startDiscovery(const QString &interfaceChoice);

    // Closes the current listener's sockets; without one it does nothing.
    void stopListening();

    bool isListening() const { return m_listener && m_listener->isOpen(); }
    DiscoveryListener *listener() const { return m_listener.get(); }
    QString requestDestination() const { return m_destination; }

private:
    QString m_destination;
    DiscoveryListener::DatagramHandler m_handler;
    std::unique_ptr<DiscoveryListener> m_listener;
};

} // namespace talvoris::discovery
