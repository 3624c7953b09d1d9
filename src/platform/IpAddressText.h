#pragma once

#include <QString>

namespace talvoris::platform {

// Whether a text is an IP address in the form the socket layer reads
// (inet_pton): dotted decimal for IPv4, the colon form for IPv6 (an embedded
// IPv4 tail included, a zone such as "%eth0" not). Nothing is trimmed.
bool isIPv4AddressText(const QString &text);
bool isIPv6AddressText(const QString &text);

} // namespace talvoris::platform
