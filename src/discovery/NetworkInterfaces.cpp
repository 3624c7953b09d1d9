#include "discovery/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace talvoris::discovery {

namespace {

struct InterfaceAddressesDeleter
{
    void operator()(ifaddrs *list) const { ::freeifaddrs(list); }
};
using InterfaceAddressList = std::unique_ptr<ifaddrs, InterfaceAddressesDeleter>;

// The system's list, or none when it cannot be read (then there is nothing
// to offer but every interface).
InterfaceAddressList readInterfaceAddresses()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    return InterfaceAddressList(list);
}

// An IPv4 or IPv6 socket address as text; empty for any other family.
QString addressText(const sockaddr *address)
{
    if (!address)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void *raw = nullptr;
    if (address->sa_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in *>(address)->sin_addr;
    else if (address->sa_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
    if (!raw || !::inet_ntop(address->sa_family, raw, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

bool isIPv4(const QString &text, in_addr *address)
{
    return !text.contains(QChar(0)) &&
           ::inet_pton(AF_INET, text.toLatin1().constData(), address) == 1;
}

} // namespace

QStringList interfaceListFrom(const QList<AdapterAddresses> &adapters)
{
    QStringList list{AllInterfacesChoice};
    for (const AdapterAddresses &adapter : adapters) {
        if (adapter.loopback)
            continue;
        for (const QString &text : adapter.addresses) {
            in_addr address{};
            // 127.0.0.0/8 is loopback wherever it is configured.
            if (isIPv4(text, &address) && (ntohl(address.s_addr) >> 24) != 127) {
                char canonical[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &address, canonical, sizeof canonical);
                list.append(QString::fromLatin1(canonical));
            }
        }
    }
    return list;
}

QList<AdapterAddresses> systemAdapters()
{
    // The list holds one entry per address (and one per link), grouped by
    // family rather than by adapter: an adapter is known by its index and
    // keeps the place of its first entry, which the link entries give in
    // the system's order of adapters.
    QList<AdapterAddresses> adapters;
    QList<unsigned> indexes;
    const InterfaceAddressList list = readInterfaceAddresses();
    for (const ifaddrs *entry = list.get(); entry; entry = entry->ifa_next) {
        const unsigned index = ::if_nametoindex(entry->ifa_name);
        qsizetype at = indexes.indexOf(index);
        if (at < 0) {
            indexes.append(index);
            adapters.append(AdapterAddresses{});
            at = adapters.size() - 1;
        }
        AdapterAddresses &adapter = adapters[at];
        adapter.loopback = adapter.loopback || (entry->ifa_flags & IFF_LOOPBACK);
        const QString text = addressText(entry->ifa_addr);
        if (!text.isEmpty())
            adapter.addresses.append(text);
    }
    return adapters;
}

QStringList listNetworkInterfaces()
{
    return interfaceListFrom(systemAdapters());
}

QString localIPv4Address()
{
    return listNetworkInterfaces().value(1);
}

OwningInterface interfaceOwning(const QString &ipv4Address)
{
    in_addr wanted{};
    if (!isIPv4(ipv4Address, &wanted))
        return {};
    const InterfaceAddressList list = readInterfaceAddresses();
    for (const ifaddrs *entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr !=
                wanted.s_addr)
            continue;
        OwningInterface owner;
        owner.index = int(::if_nametoindex(entry->ifa_name));
        // On a point-to-point link the same field holds the other end's
        // address, which is no broadcast of ours. Elsewhere it is the
        // broadcast address the interface was given; where it was given
        // none the field holds the address itself, and the broadcast
        // address of its network is the one to take.
        if (entry->ifa_flags & IFF_POINTOPOINT)
            return owner;
        in_addr broadcast = wanted;
        if (entry->ifa_broadaddr && entry->ifa_broadaddr->sa_family == AF_INET)
            broadcast = reinterpret_cast<const sockaddr_in *>(entry->ifa_broadaddr)->sin_addr;
        if (broadcast.s_addr == wanted.s_addr && entry->ifa_netmask &&
            entry->ifa_netmask->sa_family == AF_INET)
            broadcast.s_addr =
                wanted.s_addr |
                ~reinterpret_cast<const sockaddr_in *>(entry->ifa_netmask)->sin_addr.s_addr;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &broadcast, text, sizeof text);
        owner.broadcast = QString::fromLatin1(text);
        return owner;
    }
    return {};
}

} // namespace talvoris::discovery
