#pragma once

#include "discovery/NetworkInterfaces.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace talvoris::discovery {

// What a discovery dialog talks to. The program always uses the defaults: the
// request goes to the limited broadcast address, the interface chooser offers
// the computer's interfaces and the sender filter compares with its first own
// address. Nothing the user can set changes these; tests replace them to point
// the request at a loopback receiver and to stand in for the interfaces.
struct DiscoveryEnvironment
{
    QString requestDestination = LimitedBroadcastAddress; // an IPv4 or IPv6 address
    std::function<QStringList()> listInterfaces = listNetworkInterfaces;
    std::function<QString()> localIP = localIPv4Address;
};

} // namespace talvoris::discovery
