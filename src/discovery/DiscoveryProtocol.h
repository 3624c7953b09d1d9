#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace talvoris::discovery {

// The fixed numbers of the discovery exchange.
namespace DiscoveryProtocol {

// Ten bytes on the wire: "Discovery" and one LF, no terminator.
inline QByteArray requestDatagram()
{
    return QByteArrayLiteral("Discovery\n");
}

// Devices listen for the request here.
constexpr quint16 RequestPort = 30303;
// Our sockets send the request from, and receive the answers on, this port.
constexpr quint16 ListenPort = 3030;
// How long answers are accepted after the request has been sent.
constexpr int ListeningWindowMs = 1000;
// A datagram that does not fit this buffer is dropped.
constexpr int DatagramBufferSize = 8192;

} // namespace DiscoveryProtocol

} // namespace talvoris::discovery
