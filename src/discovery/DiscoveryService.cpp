/*
 * Runs one discovery at a time through a replaceable listener, keeping the destination and answer
 * handler for use across starts.
 */
#include "discovery/DiscoveryService.h"

#include "discovery/DiscoveryProtocol.h"

namespace talvoris::discovery {

DiscoveryService::DiscoveryService(const QString &requestDestination)
    : m_destination(requestDestination)
{
}

DiscoveryService::~DiscoveryService() = default;

void DiscoveryService::setAnswerHandler(DiscoveryListener::DatagramHandler handler)
{
    m_handler = std::move(handler);
    if (m_listener)
        m_listener->setDatagramHandler(m_handler);
}

void DiscoveryService::startDiscovery(const QString &interfaceChoice)
{
    m_listener.reset();
    auto listener = std::make_unique<DiscoveryListener>();
    listener->setDatagramHandler(m_handler);
    listener->open(interfaceChoice);
    // Ownership moves only after open() has succeeded: if it throws, the local listener is
    // destroyed and m_listener stays null.
    m_listener = std::move(listener);
    m_listener->sendRequest(m_destination, DiscoveryProtocol::RequestPort);
    // Skipped when sendRequest() throws, which leaves the window unlimited.
    m_listener->setListeningWindow(std::chrono::milliseconds(DiscoveryProtocol::ListeningWindowMs));
}

void DiscoveryService::stopListening()
{
    if (m_listener)
        m_listener->close();
}

} // namespace talvoris::discovery
