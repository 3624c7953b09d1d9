#include "discovery/DiscoveryListener.h"

#include "discovery/DiscoveryProtocol.h"
#include "discovery/NetworkInterfaces.h"
#include "platform/Failure.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QUdpSocket>

#include <sys/socket.h>

#include <cerrno>

namespace {

// The interface that carries a given own address, with its broadcast address.
struct OwningInterface
{
    int index = 0;
    QHostAddress broadcast;
};

OwningInterface interfaceOwning(const QHostAddress &address)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().isEqual(address))
                return {iface.index(), entry.broadcast()};
        }
    }
    return {};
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
        bindOne(QHostAddress(QHostAddress::AnyIPv4), 0);
        bindOne(QHostAddress(QHostAddress::AnyIPv6), 0, /*optional=*/true);
        return;
    }

    QHostAddress address;
    if (!address.setAddress(interfaceChoice) || address.protocol() != QAbstractSocket::IPv4Protocol)
        failAndClose(QStringLiteral("Not an IPv4 address: %1").arg(interfaceChoice));
    bindOne(address, 0);

    const OwningInterface owner = interfaceOwning(address);
    if (owner.index == 0)
        return; // not an address of ours after all: the bind above would have failed
    if (!owner.broadcast.isNull())
        bindReceiveOnly(owner.broadcast, owner.index);
    bindReceiveOnly(QHostAddress(QHostAddress::Broadcast), owner.index);
}

void DiscoveryListener::bindReceiveOnly(const QHostAddress &address, int acceptedInterface)
{
    // One socket per address: every socket on a broadcast address gets its own
    // copy of a broadcast, so a second one (an interface whose broadcast
    // address is the limited broadcast itself) would list every answer twice.
    for (const Binding &binding : m_sockets) {
        if (binding.socket->localAddress().isEqual(address))
            return;
    }
    bindOne(address, acceptedInterface);
}

void DiscoveryListener::bindOne(const QHostAddress &address, int acceptedInterface, bool optional)
{
    auto socket = std::make_unique<QUdpSocket>();
    const bool bound = socket->bind(address, DiscoveryProtocol::ListenPort,
                                    QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    if (!bound) {
        // A system without IPv6 simply has no IPv6 wildcard socket.
        if (optional && socket->error() == QAbstractSocket::UnsupportedSocketOperationError)
            return;
        failAndClose(socket->errorString());
    }

    // Broadcast permission is not something to leave to the toolkit's defaults:
    // the request goes to the limited broadcast address.
    const int on = 1;
    if (::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) !=
        0)
        failAndClose(qt_error_string(errno));

    QUdpSocket *raw = socket.get();
    connect(raw, &QUdpSocket::readyRead, this,
            [this, raw, acceptedInterface] { readPending(raw, acceptedInterface); });
    m_sockets.push_back({std::move(socket), acceptedInterface});
}

void DiscoveryListener::failAndClose(const QString &message)
{
    close();
    throw Failure(message);
}

void DiscoveryListener::sendRequest(const QHostAddress &destination, quint16 port)
{
    if (m_sockets.empty())
        throw Failure(QStringLiteral("The discovery socket is not open"));
    QUdpSocket *first = m_sockets.front().socket.get();
    const QByteArray request = DiscoveryProtocol::requestDatagram();
    if (first->writeDatagram(request, destination, port) != request.size())
        throw Failure(first->errorString());
}

void DiscoveryListener::setListeningWindow(std::chrono::milliseconds length)
{
    m_window.setRemainingTime(length);
}

void DiscoveryListener::close()
{
    // The descriptors are closed at once, so the port is free for the next
    // start and a datagram still queued is never seen; the objects go later,
    // because this may run while one of them is delivering a datagram.
    std::vector<Binding> closing;
    closing.swap(m_sockets);
    for (Binding &binding : closing) {
        QUdpSocket *socket = binding.socket.release();
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
}

std::vector<QUdpSocket *> DiscoveryListener::sockets() const
{
    std::vector<QUdpSocket *> list;
    for (const Binding &binding : m_sockets)
        list.push_back(binding.socket.get());
    return list;
}

void DiscoveryListener::readPending(QUdpSocket *socket, int acceptedInterface)
{
    // Datagrams left unread when the window has ended are never seen: the
    // socket asks no more until one is read, and closing drops them.
    const QPointer<DiscoveryListener> self(this);
    for (int read = 0; read < MaxDatagramsPerWakeUp; ++read) {
        if (!self || !isOpen() || m_window.hasExpired() || !socket->hasPendingDatagrams())
            return;
        if (!readOne(socket, acceptedInterface))
            return; // a receive error drops the datagram; the next readyRead goes on
    }
}

bool DiscoveryListener::readOne(QUdpSocket *socket, int acceptedInterface)
{
    const qint64 size = socket->pendingDatagramSize();
    if (size > DiscoveryProtocol::DatagramBufferSize) {
        socket->readDatagram(nullptr, 0); // too big for the buffer: dropped
        return true;
    }
    const QNetworkDatagram datagram =
        socket->receiveDatagram(DiscoveryProtocol::DatagramBufferSize);
    if (!datagram.isValid())
        return false;
    if (acceptedInterface != 0 && datagram.interfaceIndex() != uint(acceptedInterface))
        return true;
    if (!m_handler)
        return true;
    try {
        m_handler(datagram.data(), datagram.senderAddress().toString());
    } catch (...) {
        // An answer that cannot be handled is ignored; listening goes on.
    }
    return true;
}
