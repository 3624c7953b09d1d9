// The blocking HTTP client against a loopback device: what it sends, what it
// accepts as an answer, and that every failure is raised within its bounds.
#include "devicesim/DeviceSimulator.h"
#include "platform/DeviceDocument.h"
#include "platform/Failure.h"
#include "platform/HttpClient.h"
#include "support/TestSupport.h"
#include "test_http_rawserver.h"

#include <gtest/gtest.h>

#include <QString>

#include <netdb.h>
#include <poll.h>

#include <climits>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

using namespace talvoris::devicesim;
using namespace talvoris::platform;

using namespace std::chrono_literals;
using Fault = DeviceSimulator::Fault;
using SteadyClock = std::chrono::steady_clock;

namespace {

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(device.start()); }

    QString url(const std::string &path) const { return qs(device.baseUrl() + path); }

    // Runs the request, expects a Failure and gives the time it took.
    SteadyClock::duration failingGet(const QString &target)
    {
        const auto start = SteadyClock::now();
        EXPECT_THROW(client.get(target), Failure) << target.toStdString();
        return SteadyClock::now() - start;
    }

    DeviceSimulator device;
    HttpClient client;
};

} // namespace

TEST_F(HttpClientTest, ReadsAnAnswerThatEndsWhenTheConnectionCloses)
{
    // The simulator sends no Content-Length and closes after the body.
    EXPECT_EQ(client.get(url("/Status_cfg.xml")).toStdString(), device.statusDocument());
    device.setSendContentLength(true);
    EXPECT_EQ(client.get(url("/Status_cfg.xml")).toStdString(), device.statusDocument());
}

TEST_F(HttpClientTest, AcceptsHttp10AndHttp11AnswersWithoutLength)
{
    for (const char *version : {"HTTP/1.0", "HTTP/1.1"}) {
        RawHttpServer raw(std::string(version) +
                          " 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n"
                          "<Status>\n<CUR_PST>05</CUR_PST>\n</Status>\n");
        ASSERT_NE(raw.port(), 0);
        EXPECT_EQ(client.get(qs(raw.url("/Status_cfg.xml"))),
                  QByteArray("<Status>\n<CUR_PST>05</CUR_PST>\n</Status>\n"))
            << version;
    }
}

TEST_F(HttpClientTest, SendsExactlyTheTwoHeadersAndNoBody)
{
    client.get(url("/Status_cfg.xml"));
    ASSERT_EQ(device.requestCount(), 1u);
    const DeviceSimulator::Request request = device.requests().front();
    EXPECT_EQ(request.method, "GET");
    std::set<std::string> names;
    for (const auto &[name, value] : request.headers)
        names.insert(QString::fromStdString(name).toLower().toStdString());
    EXPECT_EQ(names, (std::set<std::string>{"host", "accept", "user-agent"}));
    EXPECT_EQ(request.header("Accept"),
              std::string("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    EXPECT_EQ(request.header("User-Agent"), std::string("Mozilla/3.0 (compatible; Indy Library)"));
    EXPECT_EQ(request.header("Host"), device.address());
}

TEST_F(HttpClientTest, KeepsNoCookiesUnlessAskedTo)
{
    device.addAnswerHeader("Set-Cookie", "session=abc; Path=/");
    client.get(url("/Status_cfg.xml"));
    client.get(url("/Status_cfg.xml"));
    HttpClient keeping(true);
    keeping.get(url("/Status_cfg.xml"));
    keeping.get(url("/Status_cfg.xml"));
    const auto requests = device.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_FALSE(requests[1].header("Cookie").has_value());
    EXPECT_EQ(requests[3].header("Cookie"), std::string("session=abc"));
}

TEST_F(HttpClientTest, EveryNonSuccessStatusFails)
{
    for (const int status : {404, 500, 503, 401}) {
        device.setErrorStatus(status);
        device.setFault(Fault::ErrorStatus);
        failingGet(url("/Status_cfg.xml"));
    }
    // 200 and a body: fine again.
    device.clearFaults();
    EXPECT_FALSE(client.get(url("/Status_cfg.xml")).isEmpty());
}

TEST_F(HttpClientTest, RedirectIsAFailureAndNotFollowed)
{
    device.setFault(Fault::Redirect);
    failingGet(url("/Status_cfg.xml"));
    ASSERT_EQ(device.requestCount(), 1u);
    EXPECT_EQ(device.requests().front().target, "/Status_cfg.xml");
}

TEST_F(HttpClientTest, EmptyBodyIsASuccess)
{
    device.setFault(Fault::EmptyBody);
    EXPECT_TRUE(client.get(url("/Status_cfg.xml")).isEmpty());
}

TEST_F(HttpClientTest, RefusedConnectionAndMissingHostFail)
{
    ASSERT_TRUE(device.setDown(true));
    failingGet(url("/Status_cfg.xml"));
    failingGet(QStringLiteral("http:///Status_cfg.xml"));
    failingGet(QStringLiteral("http://"));
    failingGet(QString());
}

TEST_F(HttpClientTest, OnlyPlainHttpIsSpoken)
{
    const std::string hostPort = device.address();
    for (const std::string &target :
         {"https://" + hostPort + "/Status_cfg.xml", "ftp://" + hostPort + "/Status_cfg.xml",
          std::string("file:///etc/hostname"), "gopher://" + hostPort + "/"}) {
        failingGet(qs(target));
    }
    EXPECT_EQ(device.requestCount(), 0u);
    // The case-sensitive address rule can produce this; it must fail too.
    failingGet(qs("http://HTTP://" + hostPort + "/Status_cfg.xml"));
}

TEST_F(HttpClientTest, UrlWithBlanksOrControlCharactersIsRefusedUnsent)
{
    const std::string base = device.baseUrl();
    for (const std::string &target :
         {base + "/Status_cfg.xml\r\nX-Injected: 1", base + "/Status cfg.xml",
          base + "/Status_cfg.xml\n", base + std::string("/a\0b", 4), base + "/a\x7f"}) {
        failingGet(qs(target));
    }
    EXPECT_EQ(device.requestCount(), 0u);
}

TEST_F(HttpClientTest, MalformedAnswersFail)
{
    const char *answers[] = {
        // no status line at all
        "<Status>\n<CUR_PST>05</CUR_PST>\n</Status>\n",
        // the connection breaks before the announced length
        "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n<Status>\n",
        // broken chunked framing
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n",
    };
    for (const char *answer : answers) {
        RawHttpServer raw(answer);
        ASSERT_NE(raw.port(), 0);
        failingGet(qs(raw.url("/Status_cfg.xml")));
    }
}

TEST_F(HttpClientTest, SilentDeviceIsGivenUpAfterTheReadTimeOut)
{
    device.setFault(Fault::Silent);
    client.setReadTimeoutMs(500);
    const auto took = failingGet(url("/Status_cfg.xml"));
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 2500ms);
    EXPECT_EQ(device.requestCount(), 1u);

    // The same client works again once the device answers.
    device.clearFaults();
    EXPECT_FALSE(client.get(url("/Status_cfg.xml")).isEmpty());
}

TEST_F(HttpClientTest, SilentDeviceWithDefaultSettingsHoldsOnlyAFewSeconds)
{
    device.setFault(Fault::Silent);
    const auto took = failingGet(url("/Status_cfg.xml"));
    // Read time-out 3 s after the connection, never beyond connect + read time-out.
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 4500ms);
}

TEST_F(HttpClientTest, ReadTimeOutCountsFromTheConnectionNotFromALongConnectTimeOut)
{
    device.setFault(Fault::Silent);
    client.setConnectTimeoutMs(60000);
    client.setReadTimeoutMs(500);
    const auto took = failingGet(url("/Status_cfg.xml"));
    EXPECT_LT(took, 2500ms);
}

TEST_F(HttpClientTest, EndlessTrickleIsBounded)
{
    device.setFault(Fault::Trickle);
    client.setConnectTimeoutMs(300);
    client.setReadTimeoutMs(700);
    const auto took = failingGet(url("/Status_cfg.xml"));
    EXPECT_LT(took, 2500ms);
}

// The simulator's hostile answers, as the soak plays them: a stream of interim
// answers ends at connect + read time-out, and a document nested far too deep
// is refused before any tree is built.
TEST_F(HttpClientTest, SimulatorsHostileAnswersEndWithinTheBounds)
{
    device.setFault(Fault::Interim);
    client.setConnectTimeoutMs(300);
    client.setReadTimeoutMs(700);
    // The read time-out counts from the connection, which is at once here.
    const auto took = failingGet(url("/Status_cfg.xml"));
    EXPECT_GE(took, 690ms);
    EXPECT_LT(took, 1100ms);

    device.setFault(Fault::Deep);
    const QByteArray body = client.get(url("/Status_cfg.xml"));
    EXPECT_LT(body.size(), HttpClient::DefaultMaxAnswerBytes);
    EXPECT_GT(body.size(), 900000);
    const auto start = SteadyClock::now();
    EXPECT_THROW(DeviceDocument::parse(body), Failure);
    EXPECT_LT(SteadyClock::now() - start, 100ms);
}

TEST_F(HttpClientTest, SlowButTimelyAnswerSucceeds)
{
    device.setFault(Fault::Slow);
    device.setSlowDelay(300ms);
    EXPECT_EQ(client.get(url("/Status_cfg.xml")).toStdString(), device.statusDocument());
}

TEST_F(HttpClientTest, AnswerBeyondTheCapFails)
{
    device.setFault(Fault::Huge);
    device.setHugeSize(8 * 1024 * 1024);
    const auto took = failingGet(url("/Status_cfg.xml"));
    EXPECT_LT(took, 3s);

    // Well above any real document: 100 KiB passes.
    device.setHugeSize(100 * 1024);
    const QByteArray body = client.get(url("/Status_cfg.xml"));
    EXPECT_GT(body.size(), 100 * 1024);

    // The cap holds with a Content-Length announced as well.
    client.setMaxAnswerBytes(4096);
    device.clearFaults();
    device.setSendContentLength(true);
    device.setFactoryPresetCount(32);
    for (int n = 0; n < 32; ++n)
        device.setPresetName(n, std::string(200, 'n'));
    ASSERT_GT(device.statusDocument().size(), 4096u);
    failingGet(url("/Status_cfg.xml"));
}

TEST(HttpClientBoundsTest, PeerThatNeverPausesIsGivenUpAtTheReadTimeOut)
{
    struct Case
    {
        const char *name;
        std::string answer;
        std::string repeat;
    };
    const Case cases[] = {
        {"endless interim answers", "", "HTTP/1.1 100 Continue\r\n\r\n"},
        {"endless trailer lines",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n",
         "X-Trailer: 1\r\n"},
    };
    constexpr auto connectTimeOut = 200ms;
    constexpr auto readTimeOut = 400ms;
    HttpClient client;
    client.setConnectTimeoutMs(int(connectTimeOut.count()));
    client.setReadTimeoutMs(int(readTimeOut.count()));
    for (const Case &c : cases) {
        // The peer streams for 5 s at most, so a client that ignores its
        // deadline fails the bound below instead of hanging the test.
        RawHttpServer peer(c.answer, c.repeat, 5s);
        ASSERT_NE(peer.port(), 0);
        const auto start = SteadyClock::now();
        EXPECT_THROW(client.get(qs(peer.url("/Status_cfg.xml"))), Failure) << c.name;
        const auto took = SteadyClock::now() - start;
        EXPECT_GE(took, readTimeOut) << c.name;
        EXPECT_LE(took, connectTimeOut + readTimeOut + 100ms) << c.name;
    }
}

namespace {

// A loopback listener whose backlog is full: connections are never accepted,
// and once the queue is full the kernel drops further connection requests, so
// a connect to it hangs until the caller gives up.
class FullBacklogListener
{
public:
    FullBacklogListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Fill until a connect stays pending: that one, and every later one, hangs.
        for (int i = 0; i < 64 && !m_full; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (s < 0)
                return;
            m_fillers.push_back(s);
            if (::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                continue;
            if (errno != EINPROGRESS)
                return;
            pollfd p{s, POLLOUT, 0};
            m_full = ::poll(&p, 1, 200) == 0;
        }
    }
    ~FullBacklogListener()
    {
        for (const int s : m_fillers)
            ::close(s);
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool full() const { return m_full; }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_fillers;
    bool m_full = false;
};

} // namespace

TEST(HttpClientBoundsTest, ConnectToAFullBacklogGivesUpAtTheConnectTimeOut)
{
    FullBacklogListener listener;
    ASSERT_TRUE(listener.full());
    for (const auto timeOut : {100ms, 300ms}) {
        HttpClient client;
        client.setConnectTimeoutMs(int(timeOut.count()));
        const auto start = SteadyClock::now();
        EXPECT_THROW(client.get(listener.url("/Status_cfg.xml")), Failure);
        const auto took = SteadyClock::now() - start;
        EXPECT_GE(took, timeOut);
        EXPECT_LE(took, timeOut + 100ms);
    }
}

namespace {

// A resolver that hangs until released, then finds nothing: it stands for a
// name server that does not answer, without a packet leaving the machine.
struct HangingResolver
{
    static std::mutex mutex;
    static std::condition_variable released;
    static bool open;

    static int resolve(const char *, const char *, const addrinfo *, addrinfo **)
    {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [] { return open; });
        return EAI_NONAME;
    }
};
std::mutex HangingResolver::mutex;
std::condition_variable HangingResolver::released;
bool HangingResolver::open = false;

long threadCount()
{
    return long(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                              std::filesystem::directory_iterator()));
}

// Installs the hanging resolver; on leaving, releases it, waits for the
// lookup threads to end and puts the system's resolver back.
class HangingResolverScope
{
public:
    HangingResolverScope() : m_threadsBefore(threadCount())
    {
        HangingResolver::open = false;
        HttpClient::setNameResolver(&HangingResolver::resolve);
    }
    ~HangingResolverScope()
    {
        {
            std::lock_guard<std::mutex> lock(HangingResolver::mutex);
            HangingResolver::open = true;
        }
        HangingResolver::released.notify_all();
        const auto end = SteadyClock::now() + 5s;
        while (threadCount() > m_threadsBefore && SteadyClock::now() < end)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(threadCount(), m_threadsBefore) << "lookup threads did not end";
        HttpClient::setNameResolver(nullptr);
    }
    long threadsBefore() const { return m_threadsBefore; }

private:
    long m_threadsBefore;
};

} // namespace

TEST(HttpClientBoundsTest, LookupsThatTimeOutDoNotPileUpThreads)
{
    HangingResolverScope scope;
    HttpClient client;
    client.setConnectTimeoutMs(100);
    // The same name again and again, as the status monitor asks for it.
    for (int i = 0; i < 10; ++i) {
        const auto start = SteadyClock::now();
        EXPECT_THROW(client.get(QStringLiteral("http://device.invalid/Status_cfg.xml")), Failure);
        EXPECT_LE(SteadyClock::now() - start, 200ms);
    }
    EXPECT_LE(threadCount(), scope.threadsBefore() + 1);
    // Many different names.
    for (int i = 0; i < 20; ++i) {
        const auto start = SteadyClock::now();
        EXPECT_THROW(client.get(QStringLiteral("http://device%1.invalid/Status_cfg.xml").arg(i)),
                     Failure);
        EXPECT_LE(SteadyClock::now() - start, 200ms);
    }
    EXPECT_LE(threadCount(), scope.threadsBefore() + HttpClient::MaxPendingLookups);
}

TEST(HttpClientSettingsTest, ConnectTimeOutIsHeldToASaneRange)
{
    struct Case
    {
        int given;
        int used;
    };
    const Case cases[] = {
        {0, 1000},  {-1, 1000},   {INT_MIN, 1000}, {1, 100},       {99, 100},
        {100, 100}, {2500, 2500}, {30000, 30000},  {30001, 30000}, {INT_MAX, 30000},
    };
    for (const Case &c : cases) {
        HttpClient client;
        client.setConnectTimeoutMs(c.given);
        EXPECT_EQ(client.connectTimeoutMs(), c.used) << c.given;
    }
}

// A caller keeps a command for later only when its request never got
// completely onto the wire. Once it was sent the device may have acted on it,
// whatever became of the answer: late, cut short, closed or unreadable is
// "sent, no complete answer", and an error status is an answer.
TEST_F(HttpClientTest, FailuresTellAnUnsentRequestFromAMissingOrErrorAnswer)
{
    using Kind = Failure::Kind;
    struct Case
    {
        const char *what;
        std::function<QString()> setUp; // gives the URL to fetch
        Kind kind;
    };
    std::unique_ptr<RawHttpServer> raw;
    const auto rawAnswer = [&](const char *answer) {
        raw = std::make_unique<RawHttpServer>(answer);
        return qs(raw->url("/Status_cfg.xml"));
    };
    const Case cases[] = {
        {"refused",
         [&] {
             device.setDown(true);
             return url("/Status_cfg.xml");
         },
         Kind::Transport},
        {"unknown name",
         [] {
             // A resolver of the test's own: no lookup ever leaves the machine.
             HttpClient::setNameResolver([](const char *, const char *, const addrinfo *,
                                            addrinfo **) { return EAI_NONAME; });
             return QStringLiteral("http://device.invalid/Status_cfg.xml");
         },
         Kind::Transport},
        {"silent",
         [&] {
             device.setFault(Fault::Silent);
             return url("/Status_cfg.xml");
         },
         Kind::Unanswered},
        {"acts, answers late",
         [&] {
             device.setSlowDelay(std::chrono::milliseconds(1500));
             device.setFault(Fault::LateAnswer);
             return url("/syscmd.cgi?curPST=03");
         },
         Kind::Unanswered},
        {"acts, closes",
         [&] {
             device.setFault(Fault::ClosedAfterActing);
             return url("/syscmd.cgi?curPST=03");
         },
         Kind::Unanswered},
        {"closed before an answer", [&] { return rawAnswer(""); }, Kind::Unanswered},
        {"closed mid-answer",
         [&] { return rawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n<Status>\n"); },
         Kind::Unanswered},
        {"not HTTP", [&] { return rawAnswer("<Status>\r\n\r\n"); }, Kind::Unanswered},
        {"too large",
         [&] {
             device.setFault(Fault::Huge);
             return url("/Status_cfg.xml");
         },
         Kind::Unanswered},
        {"500",
         [&] {
             device.setFault(Fault::ErrorStatus);
             return url("/Status_cfg.xml");
         },
         Kind::HttpStatus},
        {"404", [&] { return url("/nothing-here"); }, Kind::HttpStatus},
        {"302",
         [&] {
             device.setFault(Fault::Redirect);
             return url("/Status_cfg.xml");
         },
         Kind::HttpStatus},
        {"no host", [] { return QStringLiteral("http:///Status_cfg.xml"); }, Kind::Other},
    };
    client.setReadTimeoutMs(300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = c.setUp();
        try {
            client.get(target);
            ADD_FAILURE() << "no failure";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), c.kind) << failure.message().toStdString();
        }
        device.clearFaults();
        device.setDown(false);
        HttpClient::setNameResolver(nullptr);
    }
}

TEST(HttpClientSettingsTest, NonPositiveValuesMeanTheDefaults)
{
    HttpClient client;
    for (const int value : {0, -1, -5000}) {
        client.setConnectTimeoutMs(value);
        client.setReadTimeoutMs(value);
        client.setMaxAnswerBytes(value);
        EXPECT_EQ(client.connectTimeoutMs(), HttpClient::DefaultConnectTimeoutMs);
        EXPECT_EQ(client.readTimeoutMs(), HttpClient::DefaultReadTimeoutMs);
        EXPECT_EQ(client.maxAnswerBytes(), HttpClient::DefaultMaxAnswerBytes);
    }
    client.setConnectTimeoutMs(2500);
    EXPECT_EQ(client.connectTimeoutMs(), 2500);
}
