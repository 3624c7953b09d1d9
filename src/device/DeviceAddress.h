#pragma once

#include <QString>

namespace talvoris::device {

// The one check of a device address, wherever one enters the program (the
// settings file, the discovery dialog, the bus, the command line): a host
// name, an IPv4 address or an IPv6 address in brackets, an optional port, an
// optional "http://" in any case, at most MaxLength characters. Everything
// else would be pasted into every request URL (a path or query sends the
// commands elsewhere, a user name leaks into them) or would break the
// settings file and the journal (a huge or multi-line value), so it is
// refused before anything is stored.
namespace DeviceAddress {

inline constexpr int MaxLength = 255;

// Why `address` cannot be a device address, for a message ("it has a path
// (/x)"); empty when it can. The empty address is refused too: callers for
// which empty means "no device" test for that first.
QString refusal(const QString &address);

inline bool isAcceptable(const QString &address)
{
    return refusal(address).isEmpty();
}

} // namespace DeviceAddress

} // namespace talvoris::device
