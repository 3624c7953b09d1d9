#include "platform/IpAddressText.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace talvoris::platform {

namespace {

bool parses(int family, const QString &text)
{
    // A NUL inside would end the text early for inet_pton, and anything
    // beyond Latin-1 is no address character anyway.
    if (text.contains(QChar(0)))
        return false;
    const QByteArray latin = text.toLatin1();
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(family, latin.constData(), address) == 1;
}

} // namespace

bool isIPv4AddressText(const QString &text)
{
    return parses(AF_INET, text);
}

bool isIPv6AddressText(const QString &text)
{
    return parses(AF_INET6, text);
}

} // namespace talvoris::platform
