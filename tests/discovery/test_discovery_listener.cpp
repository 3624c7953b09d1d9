// The listener on loopback only: every request goes to 127.0.0.1 (or ::1),
// which the tests pass in as the destination.
#include "discovery/DiscoveryProtocol.h"
#include "discovery/DiscoveryService.h"
#include "discovery/NetworkInterfaces.h"
#include "platform/Failure.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QThread>
#include <QUdpSocket>

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace talvoris::discovery;
using namespace talvoris::platform;

namespace {

// Both the default request destination of the fixture and the address that tests send their
// answers to.
const QString Loopback = QStringLiteral("127.0.0.1");
const QString Loopback6 = QStringLiteral("::1");

// Sockets of this network namespace bound to a local UDP port, as the kernel
// lists them: the proof that a socket really is closed, not just forgotten.
int socketsOnPort(quint16 port)
{
    // IPv4 and IPv6 sockets are listed in separate tables, so both are read. A table that cannot
    // be opened, as on a system without IPv6, adds nothing to the count.
    int count = 0;
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The kernel prints ports as four upper-case hex digits, so 3030 becomes ":0BD6". Without
        // the padding the text would be ":BD6" and match no line. The colon ties the match to the
        // whole port.
        const QByteArray wanted =
            ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        file.readLine(); // header
        while (!file.atEnd()) {
            // After splitting, field 0 is the slot number and field 1 the local "address:port".
            // The remote end is in field 2, so a socket that merely talks to this port is not
            // counted.
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() > 1 && fields[1].endsWith(wanted))
                ++count;
        }
    }
    return count;
}

int socketOption(const DiscoveryListener::BoundSocket &socket, int option)
{
    // Starting from 0 means that a failed query reads as "option off", which the tests expecting 1
    // then report.
    int value = 0;
    socklen_t length = sizeof value;
    ::getsockopt(socket.descriptor, SOL_SOCKET, option, &value, &length);
    return value;
}

// One call of the answer handler, kept so that tests can check the order as well as the content.
struct Answer
{
    QByteArray datagram;
    QString peerIP;
};

// A discovery pointed at a loopback destination that collects what its handler sees.
class ListenerTest : public ::testing::Test
{
protected:
    // The destination is where requests are sent. It is separate from the choice given to
    // startDiscovery, which decides the sockets that are bound. A test that sets its own handler
    // replaces this one, and `answers` then stays empty unless that handler fills it.
    explicit ListenerTest(const QString &destination = Loopback) : service(destination)
    {
        service.setAnswerHandler([this](const QByteArray &datagram, const QString &peerIP) {
            answers.append({datagram, peerIP});
        });
    }

    void TearDown() override
    {
        // Stopping comes first, so that anything it leaves to deleteLater is covered by the flush
        // below and does not live on into the next test.
        service.stopListening();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Sends a datagram to the listening port from a socket of its own.
    static void answerTo(const QString &to, const QByteArray &datagram)
    {
        // The sender is not bound, so the system picks its port. A failed write returns -1 and is
        // caught even for an empty datagram, whose expected size is 0. The assertion ends just
        // this helper; the calling test runs on.
        QUdpSocket sender;
        ASSERT_EQ(sender.writeDatagram(datagram, QHostAddress(to), DiscoveryProtocol::ListenPort),
                  datagram.size());
    }

    bool waitForAnswers(int count)
    {
        // Extra answers satisfy this too. A test that needs an exact number waits a little longer
        // and then checks the size.
        return waitUntil([&] { return answers.size() >= count; });
    }

    // The handler writes into `answers`, which is destroyed before the service because it is
    // declared after it. TearDown has stopped the listening by then.
    DiscoveryService service;
    QList<Answer> answers;
};

// A stand-in device port on 127.0.0.1:30303 that keeps what arrives.
class RequestReceiver
{
public:
    RequestReceiver()
    {
        // Bound without sharing, so no other socket can take the request away. A constructor
        // cannot use ASSERT, so the result is kept for the test to check before it relies on this
        // port. Create the receiver before the start, or the request finds nobody there.
        bound = socket.bind(QHostAddress(Loopback), DiscoveryProtocol::RequestPort,
                            QUdpSocket::DontShareAddress);
    }
    bool waitForDatagram(int timeoutMs = 5000)
    {
        // This looks without removing anything. Call take() first when the next wait is meant to
        // detect a second datagram.
        return waitUntil([&] { return socket.hasPendingDatagrams(); }, timeoutMs);
    }
    QNetworkDatagram take() { return socket.receiveDatagram(); }

    QUdpSocket socket;
    bool bound = false;
};

// The parameter is the interface choice handed to startDiscovery.
class RequestOnTheWireTest : public ListenerTest, public ::testing::WithParamInterface<QString>
{
};

// Ports and text are written out as literals here, while the receiver binds the protocol's
// constant. Changing a constant therefore fails this test instead of silently changing the wire
// format.
TEST_P(RequestOnTheWireTest, IsTheTenBytesFromPort3030ToTheDestinationPort30303)
{
    RequestReceiver device;
    ASSERT_TRUE(device.bound) << qPrintable(device.socket.errorString());

    service.startDiscovery(GetParam());

    ASSERT_TRUE(device.waitForDatagram());
    const QNetworkDatagram request = device.take();
    // Nine letters and the line feed make the ten bytes.
    EXPECT_EQ(request.data(), QByteArray("Discovery\n"));
    EXPECT_EQ(request.senderPort(), 3030);
    EXPECT_TRUE(request.senderAddress().isEqual(QHostAddress(Loopback)));
    EXPECT_TRUE(request.destinationAddress().isEqual(QHostAddress(Loopback)));
    EXPECT_EQ(request.destinationPort(), 30303);
    EXPECT_FALSE(device.waitForDatagram(200)) << "exactly one request per start";
}

// The choice affects the bound sockets but not the request: both values must give the same
// datagram from the same port.
INSTANTIATE_TEST_SUITE_P(Choices, RequestOnTheWireTest,
                         ::testing::Values(QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1")));

TEST_F(ListenerTest, EveryInterfaceMeansTheIPv4AndIPv6WildcardsWithReuseAndBroadcast)
{
    service.startDiscovery(QStringLiteral("0.0.0.0"));
    ASSERT_TRUE(service.isListening());

    const auto sockets = service.listener()->sockets();
    // Fatal, because the next line reads element 0.
    ASSERT_GE(sockets.size(), 1u);
    EXPECT_EQ(sockets[0].address, QStringLiteral("0.0.0.0"))
        << "the IPv4 wildcard sends, so it comes first";
    // This file exists when the kernel has IPv6. With it exactly two sockets are required; without
    // it the IPv4 wildcard alone is enough.
    if (QFile::exists(QStringLiteral("/proc/net/if_inet6"))) {
        ASSERT_EQ(sockets.size(), 2u);
        EXPECT_EQ(sockets[1].address, QStringLiteral("::"));
        // IPv6 only: a dual-stack socket would take every IPv4 answer a second time.
        int v6only = 0;
        socklen_t length = sizeof v6only;
        ::getsockopt(sockets[1].descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length);
        EXPECT_EQ(v6only, 1);
    }
    for (const DiscoveryListener::BoundSocket &socket : sockets) {
        EXPECT_EQ(socket.port, 3030);
        EXPECT_EQ(socketOption(socket, SO_REUSEADDR), 1);
        EXPECT_EQ(socketOption(socket, SO_BROADCAST), 1);
    }
}

TEST_F(ListenerTest, OneAddressMeansASendingSocketOnThatAddressFirst)
{
    service.startDiscovery(QStringLiteral("127.0.0.1"));

    const auto sockets = service.listener()->sockets();
    // The number of further sockets is left open, since it depends on the interface's broadcast
    // address. The loop below holds whatever their number is.
    ASSERT_GE(sockets.size(), 1u);
    EXPECT_EQ(sockets[0].address, Loopback);
    for (const DiscoveryListener::BoundSocket &socket : sockets) {
        EXPECT_EQ(QHostAddress(socket.address).protocol(), QAbstractSocket::IPv4Protocol)
            << qPrintable(socket.address);
        EXPECT_EQ(socket.port, 3030);
        EXPECT_EQ(socketOption(socket, SO_REUSEADDR), 1);
        EXPECT_EQ(socketOption(socket, SO_BROADCAST), 1);
    }
}

TEST_F(ListenerTest, AnswersReachTheHandlerWithTheSendersAddress)
{
    service.startDiscovery(QStringLiteral("0.0.0.0"));
    answerTo(Loopback, "dev\r\n00-04-A3-12-34-56\r\n");
    // Waiting here before the IPv6 answer is sent fixes the order: index 0 is the IPv4 answer and
    // index 1 the IPv6 one.
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(answers[0].datagram, QByteArray("dev\r\n00-04-A3-12-34-56\r\n"));
    EXPECT_EQ(answers[0].peerIP, QStringLiteral("127.0.0.1"));

    // The IPv4 half has been checked by now, so a skip here gives up just the IPv6 half.
    if (!QFile::exists(QStringLiteral("/proc/net/if_inet6")))
        GTEST_SKIP() << "no IPv6 on this system";
    answerTo(Loopback6, "six");
    ASSERT_TRUE(waitForAnswers(2));
    EXPECT_EQ(answers[1].datagram, QByteArray("six"));
    EXPECT_EQ(answers[1].peerIP, QStringLiteral("::1")) << "IPv6 text form on the IPv6 socket";
}

TEST_F(ListenerTest, EmptyAndFullBufferDatagramsArriveAnOversizedOneIsDropped)
{
    service.startDiscovery(QStringLiteral("127.0.0.1"));
    answerTo(Loopback, QByteArray());
    // One byte over the limit, followed by one exactly at it. If the large one were cut short and
    // passed on, 8192 times 'x' would appear at index 1 and the total would be four instead of
    // three.
    answerTo(Loopback, QByteArray(8193, 'x'));
    answerTo(Loopback, QByteArray(8192, 'y'));
    answerTo(Loopback, "after");
    ASSERT_TRUE(waitForAnswers(3));
    waitUntil([] { return false; }, 100); // anything further would show up now
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[0].datagram, QByteArray());
    EXPECT_EQ(answers[1].datagram, QByteArray(8192, 'y'));
    EXPECT_EQ(answers[2].datagram, QByteArray("after"));
}

TEST_F(ListenerTest, AHandlerThatThrowsDoesNotEndTheListening)
{
    int calls = 0;
    service.setAnswerHandler([&](const QByteArray &datagram, const QString &) {
        // Counted before the throw, so "bad" and "good" together make 2. Reaching 2 shows that
        // reading went on after the exception.
        ++calls;
        if (datagram == "bad")
            throw Failure(QStringLiteral("cannot handle"));
    });
    service.startDiscovery(QStringLiteral("127.0.0.1"));
    answerTo(Loopback, "bad");
    answerTo(Loopback, "good");
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_TRUE(service.isListening());
}

TEST_F(ListenerTest, AHandlerThatStopsTheListeningSeesNothingMoreAndThePortIsFreeAtOnce)
{
    // Starts at -1 so that a handler that never ran cannot be mistaken for a port with 0 users.
    int portUsersWhenStopped = -1;
    service.setAnswerHandler([&](const QByteArray &datagram, const QString &) {
        answers.append({datagram, QString()});
        service.stopListening();
        // Counted inside the handler, because the promise is that the port is free as soon as
        // stopListening returns, not at some later turn of the event loop.
        portUsersWhenStopped = socketsOnPort(3030);
    });
    service.startDiscovery(QStringLiteral("127.0.0.1"));
    // Queued together, so that the rest would be read in the same wake-up.
    for (const char *answer : {"first", "second", "third"})
        answerTo(Loopback, answer);
    ASSERT_TRUE(waitForAnswers(1));
    waitUntil([] { return false; }, 200); // a read after the stop would show up now
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].datagram, QByteArray("first"));
    EXPECT_EQ(portUsersWhenStopped, 0) << "closed while the handler still runs";
    EXPECT_FALSE(service.isListening());
}

TEST_F(ListenerTest, AStartClosesThePreviousListenersSocketsFirst)
{
    service.startDiscovery(QStringLiteral("127.0.0.1"));
    // The QPointer turns null when the listener is destroyed, which makes the destruction visible
    // without touching a dead object. The socket count is taken now because the listener is gone
    // after the second start.
    const QPointer<DiscoveryListener> first = service.listener();
    const int firstSockets = int(first->sockets().size());
    EXPECT_EQ(socketsOnPort(3030), firstSockets);

    service.startDiscovery(QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(first.isNull()) << "the earlier listener is destroyed";
    EXPECT_NE(service.listener(), nullptr);
    EXPECT_EQ(socketsOnPort(3030), int(service.listener()->sockets().size()))
        << "no binding of the earlier start is left open";

    // An answer that arrives now counts, whichever request it answers.
    answerTo(Loopback, "late answer to the first request");
    ASSERT_TRUE(waitForAnswers(1));
}

TEST_F(ListenerTest, StoppingClosesEverySocketAndLaterAnswersAreNeverSeen)
{
    service.stopListening(); // nothing open: nothing happens
    service.startDiscovery(QStringLiteral("0.0.0.0"));
    service.stopListening();
    EXPECT_FALSE(service.isListening());
    EXPECT_EQ(socketsOnPort(3030), 0);
    // Sending over UDP succeeds without a receiver, so the helper's own check passes although the
    // port is closed.
    answerTo(Loopback, "too late");
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(answers.isEmpty());
}

TEST_F(ListenerTest, AnAnswerReadAfterTheListeningWindowIsNotHandedOver)
{
    service.startDiscovery(QStringLiteral("127.0.0.1"));
    answerTo(Loopback, "in time");
    ASSERT_TRUE(waitForAnswers(1));

    // The dialog's timer closes the sockets a little after the window; an
    // answer read in between must not count.
    waitUntil([] { return false; }, DiscoveryProtocol::ListeningWindowMs + 100);
    // The sockets must still be open here. Otherwise the late answer would be lost for want of a
    // receiver, and the test would say nothing about the time limit.
    ASSERT_TRUE(service.isListening());
    answerTo(Loopback, "too late");
    waitUntil([] { return false; }, 200);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].datagram, QByteArray("in time"));
}

// The system's own account of its interfaces, as Qt Network reads it over
// netlink, against ours from getifaddrs: the same adapters in the same
// order, and for every IPv4 address the same owner and broadcast address.
TEST(SystemInterfacesTest, AgreeWithQtNetworksViewOfTheSameSystem)
{
    const QList<QNetworkInterface> expected = QNetworkInterface::allInterfaces();
    const QList<AdapterAddresses> adapters = systemAdapters();
    // Fatal, because the loop pairs both lists by index.
    ASSERT_EQ(adapters.size(), expected.size());
    bool sawLoopback = false;
    for (qsizetype i = 0; i < adapters.size(); ++i) {
        const QNetworkInterface &iface = expected[i];
        SCOPED_TRACE(iface.name().toStdString());
        EXPECT_EQ(adapters[i].loopback, iface.flags().testFlag(QNetworkInterface::IsLoopBack));
        // The IPv4 addresses are compared as ordered lists, so a missing, extra or swapped address
        // fails.
        QStringList ipv4;
        for (const QString &text : adapters[i].addresses) {
            if (QHostAddress(text).protocol() == QAbstractSocket::IPv4Protocol)
                ipv4.append(text);
        }
        QStringList expectedIPv4;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            expectedIPv4.append(entry.ip().toString());
            const OwningInterface owner = interfaceOwning(entry.ip().toString());
            EXPECT_EQ(owner.index, iface.index());
            // An address may have no broadcast address; then the owner's index is all that is
            // checked.
            if (!entry.broadcast().isNull()) {
                EXPECT_EQ(owner.broadcast, entry.broadcast().toString());
            }
        }
        EXPECT_EQ(ipv4, expectedIPv4);
        sawLoopback = sawLoopback || (adapters[i].loopback && ipv4.contains(Loopback));
    }
    EXPECT_TRUE(sawLoopback) << "127.0.0.1 on a loopback adapter";
    // Interface indexes start at 1, so 0 can mean "no owner".
    EXPECT_EQ(interfaceOwning(QStringLiteral("198.51.100.77")).index, 0)
        << "not an address of ours";
    EXPECT_EQ(interfaceOwning(QStringLiteral("::1")).index, 0) << "IPv4 only";
}

// Network namespaces are allowed here, or required (CI), or neither.
bool namespacesRequired()
{
    // Decides whether a namespace that cannot be made fails the test or skips it. The values are
    // compared exactly: CI set to "true" or "1" requires it, while "0" or an unset variable does
    // not.
    const QByteArray ci = qgetenv("CI");
    return qgetenv("TALVORIS_REQUIRE_NETNS") == "1" || ci == "true" || ci == "1";
}

// Puts the calling thread into a network namespace of its own whose only
// interface is its loopback, up, with the limited broadcast as its broadcast
// address (as a point-to-point or /32 interface reports it). A broadcast sent
// there reaches nothing outside it, and the namespace goes with the thread.
// Returns what went wrong, or an empty text.
QString enterLoopbackOnlyNamespace()
{
    // This moves the calling thread alone, and it must come before any socket is opened: a socket
    // stays in the namespace it was created in. It needs privileges that an ordinary user may
    // lack, hence the error text instead of an assertion.
    if (::unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("cannot create a network namespace: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Merely a handle for the ioctl calls; nothing is sent through it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // The flags were read first so that IFF_UP is added to them and the others are kept.
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    // Flags and broadcast address share a union in ifreq, so this may be filled in only once the
    // flags have been applied. The interface name lies outside the union and stays valid.
    auto *broadcast = reinterpret_cast<sockaddr_in *>(&request.ifr_broadaddr);
    broadcast->sin_family = AF_INET;
    broadcast->sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ok = ok && ::ioctl(fd, SIOCSIFBRDADDR, &request) == 0;
    // The `ok &&` chain makes no further call after a failure, so errno still belongs to the call
    // that failed. It is read before close(), which could change it.
    const QString error = ok ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return error;
}

// What a discovery on 127.0.0.1 sees inside that namespace when two answers
// are broadcast to it.
struct BroadcastRun
{
    QString error;   // the namespace could not be made
    QString failure; // the discovery failed in it
    int socketsOnLimitedBroadcast = 0;
    QList<Answer> answers;
};

// Runs on a thread of its own and asserts nothing: problems are returned in the result, and the
// test thread decides between failing and skipping.
BroadcastRun discoverWithBroadcastAnswers()
{
    BroadcastRun run;
    run.error = enterLoopbackOnlyNamespace();
    if (!run.error.isEmpty())
        return run;
    // value(0) gives an empty entry if there is no address. Its null broadcast address then fails
    // the check below, so a half-made namespace is reported as an error.
    const QNetworkAddressEntry lo =
        QNetworkInterface::interfaceFromName("lo").addressEntries().value(0);
    if (!lo.broadcast().isEqual(QHostAddress(QHostAddress::Broadcast))) {
        run.error =
            QStringLiteral("the loopback's broadcast address is %1").arg(lo.broadcast().toString());
        return run;
    }
    // A Failure must not leave the thread's function, which would end the whole test program. The
    // service lives inside this block and is destroyed before the flush at the end.
    try {
        DiscoveryService service(Loopback);
        service.setAnswerHandler([&run](const QByteArray &datagram, const QString &peerIP) {
            run.answers.append({datagram, peerIP});
        });
        service.startDiscovery(QStringLiteral("127.0.0.1"));
        for (const DiscoveryListener::BoundSocket &socket : service.listener()->sockets())
            run.socketsOnLimitedBroadcast += socket.address == QStringLiteral("255.255.255.255");

        QUdpSocket device;
        device.bind(QHostAddress(Loopback), 0);
        for (const QByteArray answer : {"first\r\nmac\r\n", "second\r\nmac\r\n"})
            device.writeDatagram(answer, QHostAddress(QHostAddress::Broadcast),
                                 DiscoveryProtocol::ListenPort);
        // A timeout is not reported here; the test notices it from the number of answers.
        waitUntil([&] { return run.answers.size() >= 2; }, 2000);
        waitUntil([] { return false; }, 200); // a second copy would show up now
        service.stopListening();
    } catch (const Failure &failure) {
        run.failure = failure.message();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return run;
}

TEST(ListenerBroadcastTest, AnInterfaceBroadcastingToTheLimitedBroadcastListsEachAnswerOnce)
{
    BroadcastRun run;
    // The thread writes `run` and the test reads it after wait() has returned, so no lock is
    // needed.
    QThread *thread = QThread::create([&run] { run = discoverWithBroadcastAnswers(); });
    thread->start();
    ASSERT_TRUE(thread->wait(20000));
    delete thread;
    if (!run.error.isEmpty()) {
        // Where namespaces are required, a skip would hide that this case was never tested.
        if (namespacesRequired())
            FAIL() << run.error.toStdString();
        GTEST_SKIP() << run.error.toStdString();
    }

    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    EXPECT_EQ(run.socketsOnLimitedBroadcast, 1) << "one socket per address";
    // Two broadcasts must give exactly two entries. With a duplicate socket there would be four,
    // as Linux delivers a broadcast to every matching socket.
    ASSERT_EQ(run.answers.size(), 2);
    EXPECT_EQ(run.answers[0].datagram, QByteArray("first\r\nmac\r\n"));
    EXPECT_EQ(run.answers[1].datagram, QByteArray("second\r\nmac\r\n"));
    EXPECT_EQ(run.answers[1].peerIP, QStringLiteral("127.0.0.1"));
}

// The bind failures. A socket bound without address reuse keeps ours out.
struct BindFailureCase
{
    const char *name;
    QString choice;
    QHostAddress blocker;
};

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the case.
void PrintTo(const BindFailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class BindFailureTest : public ListenerTest, public ::testing::WithParamInterface<BindFailureCase>
{
};

TEST_P(BindFailureTest, ClosesWhatWasBoundRaisesTheSocketMessageAndSendsNothing)
{
    const BindFailureCase &c = GetParam();
    if (c.blocker.protocol() == QAbstractSocket::IPv6Protocol &&
        !QFile::exists(QStringLiteral("/proc/net/if_inet6")))
        GTEST_SKIP() << "no IPv6 on this system";
    // The receiver is in place before the start, so a request sent despite the failed bind would
    // be seen.
    RequestReceiver device;
    ASSERT_TRUE(device.bound);
    QUdpSocket blocker;
    ASSERT_TRUE(blocker.bind(c.blocker, 3030, QUdpSocket::DontShareAddress));

    QString message;
    try {
        service.startDiscovery(c.choice);
        // Not fatal: the checks below still run and show what state the unexpected success left.
        ADD_FAILURE() << "the start did not fail";
    } catch (const Failure &failure) {
        message = failure.message();
    }
    EXPECT_EQ(message, qt_error_string(EADDRINUSE)) << "the system's own words";
    EXPECT_FALSE(service.isListening());
    EXPECT_EQ(service.listener(), nullptr);
    // The blocker itself is the one socket counted. In the IPv6 case a wildcard IPv4 socket that
    // was not closed again would make it 2.
    EXPECT_EQ(socketsOnPort(3030), 1) << "only the blocking socket is left";
    EXPECT_FALSE(device.waitForDatagram(200)) << "no request after a failed bind";
}

// Qt's AnyIPv6 takes IPv6 alone, so in the last case the IPv4 wildcard can still be bound and the
// failure comes at the second socket.
INSTANTIATE_TEST_SUITE_P(
    Blocked, BindFailureTest,
    ::testing::Values(BindFailureCase{"the chosen address", QStringLiteral("127.0.0.1"),
                                      QHostAddress(QHostAddress::LocalHost)},
                      BindFailureCase{"the IPv4 wildcard", QStringLiteral("0.0.0.0"),
                                      QHostAddress(QHostAddress::AnyIPv4)},
                      // The IPv4 wildcard is bound first and must be closed again.
                      BindFailureCase{"the IPv6 wildcard", QStringLiteral("0.0.0.0"),
                                      QHostAddress(QHostAddress::AnyIPv6)}));

TEST_F(ListenerTest, AnAddressTheComputerNoLongerHasFailsToBind)
{
    const QString gone = QStringLiteral("198.51.100.77");
    // The test rests on this machine not having the address; if it did, the bind could succeed.
    ASSERT_FALSE(QNetworkInterface::allAddresses().contains(QHostAddress(gone)));
    try {
        service.startDiscovery(gone);
        ADD_FAILURE() << "the start did not fail";
    } catch (const Failure &failure) {
        // A different system error from the blocked-port cases, which shows that the message
        // follows the actual cause.
        EXPECT_EQ(failure.message(), qt_error_string(EADDRNOTAVAIL));
    }
    EXPECT_FALSE(service.isListening());
    EXPECT_EQ(socketsOnPort(3030), 0);
}

// Sending from an IPv4 socket to an IPv6 address is refused by the socket
// layer: a send failure without any traffic.
class SendFailureTest : public ListenerTest
{
protected:
    SendFailureTest() : ListenerTest(Loopback6) {}
};

// Unlike a failed bind, a failed send raises but keeps the sockets open, so callers must not take
// an exception from startDiscovery to mean that nothing is listening.
TEST_F(SendFailureTest, RaisesAndLeavesTheListenerOpenForAnswers)
{
    QString message;
    try {
        service.startDiscovery(QStringLiteral("127.0.0.1"));
        ADD_FAILURE() << "the send did not fail";
    } catch (const Failure &failure) {
        message = failure.message();
    }
    // The wording is left open; it only has to say something.
    EXPECT_FALSE(message.isEmpty());
    ASSERT_TRUE(service.isListening());
    answerTo(Loopback, "still listening");
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(answers[0].datagram, QByteArray("still listening"));
}

} // namespace
