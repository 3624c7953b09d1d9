#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace talvoris::discovery {

// One discovery's UDP sockets on port 3030, read on the thread's event loop.
// A listener serves exactly one discovery start: it is opened once, sends the
// request once and is closed (or destroyed) when the listening window ends.
class DiscoveryListener : public QObject
{
    Q_OBJECT
public:
    using DatagramHandler = std::function<void(const QByteArray &datagram, const QString &peerIP)>;

    explicit DiscoveryListener(QObject *parent = nullptr);
    ~DiscoveryListener() override;

    // Called for every datagram received while open, with the sender's address
    // as text. Whatever it throws is swallowed: one bad answer must not end
    // the listening.
    void setDatagramHandler(DatagramHandler handler);

    // Binds the sockets for an interface choice: "0.0.0.0" gives the IPv4
    // wildcard and, where the system has IPv6, the IPv6 wildcard; an address
    // gives a socket on that address (the first socket, which sends) plus,
    // because Linux delivers broadcasts only to sockets bound to a broadcast or
    // wildcard address, receive-only sockets on that interface's broadcast
    // addresses which take datagrams that arrived on that interface only.
    // Every socket has address reuse and broadcast permission switched on.
    // On failure every socket bound so far is closed again and a Failure with
    // the system's message is raised.
    void open(const QString &interfaceChoice);

    // Sends the request from the first socket to an IPv4 or IPv6 address
    // given as text. A failure is raised with the system's message; the
    // listener stays open.
    void sendRequest(const QString &destination, quint16 port);

    // Datagrams are handed over only until this long from now: set when the
    // request has gone out. Without it (the request could not be sent) they
    // are handed over until the listener is closed.
    void setListeningWindow(std::chrono::milliseconds length);

    // Closes every socket; datagrams not yet read are never seen.
    void close();

    bool isOpen() const { return !m_sockets.empty(); }

    // An open socket as the system has bound it.
    struct BoundSocket
    {
        int descriptor = -1;
        QString address; // "0.0.0.0", "::", "127.0.0.1", ...
        quint16 port = 0;
    };
    // The open sockets, the sending one first.
    std::vector<BoundSocket> sockets() const;

    // Datagrams read in one go before the event loop gets its turn again, so
    // that a flood of them cannot keep the window's timer or the screen waiting.
    static constexpr int MaxDatagramsPerWakeUp = 32;

private:
    struct Binding
    {
        int descriptor = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        // Datagrams are taken only when they arrived on this interface (0: any).
        int acceptedInterface = 0;
    };

    void bindOne(const QString &address, int acceptedInterface, bool optional = false);
    void bindReceiveOnly(const QString &address, int acceptedInterface);
    void readPending(QSocketNotifier *notifier, int acceptedInterface);
    bool readOne(int descriptor, int acceptedInterface);
    [[noreturn]] void failAndClose(const QString &message);

    std::vector<Binding> m_sockets;
    DatagramHandler m_handler;
    QDeadlineTimer m_window{QDeadlineTimer::Forever};
};

} // namespace talvoris::discovery
