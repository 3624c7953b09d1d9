#include "discovery/DiscoveryListener.h"

#include "discovery/DiscoveryProtocol.h"
#include "discovery/NetworkInterfaces.h"
#include "platform/Failure.h"
#include "platform/IpAddressText.h"

#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace talvoris::discovery {

namespace {

// An IPv4 or IPv6 address with a port, as the socket calls take it.
struct SocketAddress
{
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr *raw() const { return reinterpret_cast<const sockaddr *>(&storage); }
};

std::optional<SocketAddress> socketAddress(const QString &text, quint16 port)
{
    SocketAddress address;
    const QByteArray latin = text.toLatin1();
    if (platform::isIPv4AddressText(text)) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&address.storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        ::inet_pton(AF_INET, latin.constData(), &v4->sin_addr);
        address.length = sizeof *v4;
        return address;
    }
    if (platform::isIPv6AddressText(text)) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, latin.constData(), &v6->sin6_addr);
        address.length = sizeof *v6;
        return address;
    }
    return std::nullopt;
}

// The address part as text, and the port.
QString addressText(const sockaddr_storage &address, quint16 *port = nullptr)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        if (port)
            *port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        if (port)
            *port = ntohs(v6.sin6_port);
    }
    return QString::fromLatin1(text);
}

bool switchOn(int descriptor, int level, int option)
{
    const int on = 1;
    return ::setsockopt(descriptor, level, option, &on, sizeof on) == 0;
}

// The interface an IPv4 datagram arrived on, from its IP_PKTINFO; 0 when the
// message does not say.
int arrivalInterface(msghdr &message)
{
    for (cmsghdr *part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level == IPPROTO_IP && part->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(part), sizeof info);
            return info.ipi_ifindex;
        }
    }
    return 0;
}

} // namespace

DiscoveryListener::DiscoveryListener(QObject *parent) : QObject(parent) {}

DiscoveryListener::~DiscoveryListener()
{
    close();
}

void DiscoveryListener::setDatagramHandler(DatagramHandler handler)
{
    m_handler = std::move(handler);
}

void DiscoveryListener::open(const QString &interfaceChoice)
{
    close();
    if (interfaceChoice == AllInterfacesChoice) {
        bindOne(QStringLiteral("0.0.0.0"), 0);
        bindOne(QStringLiteral("::"), 0, /*optional=*/true);
        return;
    }

    if (!platform::isIPv4AddressText(interfaceChoice))
        failAndClose(QStringLiteral("Not an IPv4 address: %1").arg(interfaceChoice));
    bindOne(interfaceChoice, 0);

    const OwningInterface owner = interfaceOwning(interfaceChoice);
    if (owner.index == 0)
        return; // not an address of ours after all: the bind above would have failed
    if (!owner.broadcast.isEmpty())
        bindReceiveOnly(owner.broadcast, owner.index);
    bindReceiveOnly(LimitedBroadcastAddress, owner.index);
}

void DiscoveryListener::bindReceiveOnly(const QString &address, int acceptedInterface)
{
    // One socket per address: every socket on a broadcast address gets its own
    // copy of a broadcast, so a second one (an interface whose broadcast
    // address is the limited broadcast itself, or its own address where none
    // is set) would list every answer twice.
    for (const BoundSocket &bound : sockets()) {
        if (bound.address == address)
            return;
    }
    bindOne(address, acceptedInterface);
}

void DiscoveryListener::bindOne(const QString &address, int acceptedInterface, bool optional)
{
    const std::optional<SocketAddress> local =
        socketAddress(address, DiscoveryProtocol::ListenPort);
    if (!local)
        failAndClose(QStringLiteral("Not an IP address: %1").arg(address));

    const int descriptor =
        ::socket(local->family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0) {
        // A system without IPv6 simply has no IPv6 wildcard socket.
        if (optional && errno == EAFNOSUPPORT)
            return;
        failAndClose(qt_error_string(errno));
    }

    // Another program may listen on port 3030 as well (a second window, a
    // vendor tool): address reuse lets both have it. The request goes to the
    // limited broadcast address, which needs broadcast permission. The IPv6
    // wildcard takes IPv6 only, or every IPv4 answer would arrive twice. The
    // receive-only sockets learn the interface each datagram arrived on.
    bool ready = switchOn(descriptor, SOL_SOCKET, SO_REUSEADDR) &&
                 switchOn(descriptor, SOL_SOCKET, SO_BROADCAST);
    if (local->family() == AF_INET6)
        ready = ready && switchOn(descriptor, IPPROTO_IPV6, IPV6_V6ONLY);
    if (acceptedInterface != 0)
        ready = ready && switchOn(descriptor, IPPROTO_IP, IP_PKTINFO);
    ready = ready && ::bind(descriptor, local->raw(), local->length) == 0;
    if (!ready) {
        const int error = errno;
        ::close(descriptor);
        failAndClose(qt_error_string(error));
    }

    auto notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QSocketNotifier *raw = notifier.get();
    connect(raw, &QSocketNotifier::activated, this,
            [this, raw, acceptedInterface] { readPending(raw, acceptedInterface); });
    m_sockets.push_back({descriptor, std::move(notifier), acceptedInterface});
}

void DiscoveryListener::failAndClose(const QString &message)
{
    close();
    throw platform::Failure(message);
}

void DiscoveryListener::sendRequest(const QString &destination, quint16 port)
{
    if (m_sockets.empty())
        throw platform::Failure(QStringLiteral("The discovery socket is not open"));
    const std::optional<SocketAddress> to = socketAddress(destination, port);
    if (!to)
        throw platform::Failure(QStringLiteral("Not an IP address: %1").arg(destination));
    const QByteArray request = DiscoveryProtocol::requestDatagram();
    const ssize_t sent = ::sendto(m_sockets.front().descriptor, request.constData(),
                                  size_t(request.size()), 0, to->raw(), to->length);
    if (sent != request.size())
        throw platform::Failure(qt_error_string(errno));
}

void DiscoveryListener::setListeningWindow(std::chrono::milliseconds length)
{
    m_window.setRemainingTime(length);
}

void DiscoveryListener::close()
{
    // The descriptors are closed at once, so the port is free for the next
    // start and a datagram still queued is never seen; the notifiers go later,
    // because this may run while one of them is delivering its wake-up. Each
    // is switched off before its descriptor is closed, so that the event
    // loop never watches a number the system may hand out again.
    std::vector<Binding> closing;
    closing.swap(m_sockets);
    for (Binding &binding : closing) {
        QSocketNotifier *notifier = binding.notifier.release();
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
        ::close(binding.descriptor);
    }
}

std::vector<DiscoveryListener::BoundSocket> DiscoveryListener::sockets() const
{
    std::vector<BoundSocket> list;
    for (const Binding &binding : m_sockets) {
        BoundSocket bound;
        bound.descriptor = binding.descriptor;
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(binding.descriptor, reinterpret_cast<sockaddr *>(&local), &length) == 0)
            bound.address = addressText(local, &bound.port);
        list.push_back(bound);
    }
    return list;
}

void DiscoveryListener::readPending(QSocketNotifier *notifier, int acceptedInterface)
{
    const QPointer<DiscoveryListener> self(this);
    for (int read = 0; read < MaxDatagramsPerWakeUp; ++read) {
        // The handler may have closed the listener, or opened it anew.
        if (!self)
            return;
        const auto binding =
            std::find_if(m_sockets.begin(), m_sockets.end(),
                         [notifier](const Binding &b) { return b.notifier.get() == notifier; });
        if (binding == m_sockets.end())
            return;
        if (m_window.hasExpired()) {
            // Datagrams left unread when the window has ended are never seen:
            // the socket asks no more, and closing drops them.
            notifier->setEnabled(false);
            return;
        }
        if (!readOne(binding->descriptor, acceptedInterface))
            return; // nothing more queued, or a receive error: the next wake-up goes on
    }
}

bool DiscoveryListener::readOne(int descriptor, int acceptedInterface)
{
    // A datagram that does not fit is cut short by the system, which says
    // so (MSG_TRUNC): such a one is dropped whole.
    char data[DiscoveryProtocol::DatagramBufferSize];
    iovec part{data, sizeof data};
    sockaddr_storage peer{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;

    const ssize_t size = ::recvmsg(descriptor, &message, 0);
    if (size < 0)
        return false;
    if (message.msg_flags & MSG_TRUNC)
        return true; // too big for the buffer: dropped
    if (acceptedInterface != 0 && arrivalInterface(message) != acceptedInterface)
        return true;
    if (!m_handler)
        return true;
    try {
        m_handler(QByteArray(data, qsizetype(size)), addressText(peer));
    } catch (...) {
        // An answer that cannot be handled is ignored; listening goes on.
    }
    return true;
}

} // namespace talvoris::discovery
