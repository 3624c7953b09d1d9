#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace talvoris::discovery {

// The choice of network interface a discovery listens on: "0.0.0.0" for every
// interface, otherwise one of the computer's own IPv4 addresses.
inline const QString AllInterfacesChoice = QStringLiteral("0.0.0.0");

// The address every discovery request goes to: the limited broadcast.
inline const QString LimitedBroadcastAddress = QStringLiteral("255.255.255.255");

// One network adapter as the system reports it.
struct AdapterAddresses
{
    bool loopback = false;
    // IPv4 and IPv6 addresses as text ("192.168.1.20", "fe80::1").
    QStringList addresses;
};

// "0.0.0.0", then every IPv4 address of the given adapters in their order;
// loopback adapters and addresses, and IPv6 addresses, are left out.
QStringList interfaceListFrom(const QList<AdapterAddresses> &adapters);

// The computer's adapters in the order the system reports them.
QList<AdapterAddresses> systemAdapters();

// interfaceListFrom(systemAdapters()): what the interface chooser offers.
QStringList listNetworkInterfaces();

// The computer's first own IPv4 address in the same order, or the empty text
// when it has none. The sender filter compares answers against it.
QString localIPv4Address();

// The interface that carries one of the computer's own IPv4 addresses.
struct OwningInterface
{
    int index = 0;     // the system's interface index; 0: no interface has it
    QString broadcast; // its broadcast address, or empty
};
OwningInterface interfaceOwning(const QString &ipv4Address);

} // namespace talvoris::discovery
