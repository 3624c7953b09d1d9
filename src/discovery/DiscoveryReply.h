#pragma once

#include <QByteArray>
#include <QString>

namespace talvoris::discovery {

// The three texts of a device's answer.
struct DiscoveryReply
{
    QString hostName;
    QString macAddress;
    QString extraInfo;

    bool operator==(const DiscoveryReply &other) const
    {
        return hostName == other.hostName && macAddress == other.macAddress &&
               extraInfo == other.extraInfo;
    }
};

// An accepted answer as the dialog lists it.
struct DiscoveredDevice
{
    QString peerIP;
    QString hostName;
    QString macAddress;
    QString extraInfo;
};

// Field limits in bytes; what lies beyond a limit up to the field's end is dropped.
constexpr int HostNameLimit = 255;
constexpr int MacAddressLimit = 255;
constexpr int ExtraInfoLimit = 1023;

// Splits an answer datagram into its three fields. A field ends at a CR (or
// the end of the datagram); the CR and at most one further CR or LF after it
// are skipped, so CR LF, CR CR and a lone CR all separate fields, while an LF
// on its own is part of the field. Anything after the third field is ignored.
//
// Each field's text ends at its first zero byte. Bytes are decoded as
// ISO 8859-1 (Latin-1): one byte is one character, U+0000..U+00FF, the same on
// every machine whatever its locale, and no byte is ever lost or replaced.
DiscoveryReply decodeDiscoveryReply(const QByteArray &datagram);

// The sender filter: an answer whose sender address is, character for
// character, the computer's own first IPv4 address is our own and is dropped.
// Without an IPv4 address of our own the own address is empty and no sender matches it.
bool isOwnAnswer(const QString &peerIP, const QString &ownAddress);

} // namespace talvoris::discovery
