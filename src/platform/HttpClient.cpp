/*
 * Fetches a URL over a non-blocking TCP socket while the caller waits for the body or a Failure.
 * get() parses the URL, looks up the host, connects, sends, then feeds what arrives to a
 * ResponseReader. One deadline covers lookup and connect together, a second covers sending and
 * reading, and the waits also watch m_aborted. The kind of Failure tells how far the request came:
 * Transport until all of it is handed to the socket, Unanswered after that, HttpStatus for a
 * status outside 2xx. Lookups are shared by the whole process, cookies belong to one client.
 */
#include "platform/HttpClient.h"

#include "platform/Failure.h"
#include "platform/HttpWire.h"

#include <QList>
#include <QPair>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace talvoris::platform {

const char *const HttpClient::AcceptHeader =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const char *const HttpClient::UserAgentHeader = "Mozilla/3.0 (compatible; Indy Library)";

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so that a wait never ends before the deadline.
int remainingMs(Clock::time_point deadline)
{
    // With 0.2 ms left this gives 1; a 0 would make poll() return at once and waitFor() spin until
    // the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // A deadline already past gives 0, because poll() takes a negative time-out as waiting without
    // end.
    return int(std::max<long long>(0, left.count()));
}

// How often a wait looks whether the request was abandoned.
constexpr int AbortCheckMs = 20;

const QString AbandonedText = QStringLiteral("Request abandoned: the program is ending");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Owns a list from getaddrinfo() and frees it with the Lookup that holds it. The addresses are
// valid only as long as someone keeps that Lookup.
struct AddressList
{
    addrinfo *list = nullptr;
    ~AddressList()
    {
        if (list)
            freeaddrinfo(list);
    }
};

// A name lookup runs on a thread of its own so that a slow resolver cannot
// hold the caller past its connect time-out; a lookup given up on finishes
// in the background and cleans up after itself.
struct Lookup
{
    // Guards the fields below. A waiter reads rc and result only after it has seen `finished`
    // under this lock.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    AddressList result;
};

addrinfo hints(bool numericOnly)
{
    addrinfo h{};
    h.ai_family = AF_UNSPEC;
    h.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST makes getaddrinfo() fail on a name instead of asking a resolver. The port is
    // a number in both cases.
    h.ai_flags = numericOnly ? AI_NUMERICHOST | AI_NUMERICSERV : AI_NUMERICSERV;
    return h;
}

// The lookups under way. A resolver that hangs must not cost a thread per
// attempt: a request for a name already being looked up waits for that lookup,
// and only a few different names are looked up at once.
class LookupPool
{
public:
    static LookupPool &instance()
    {
        // Never destroyed: a lookup thread may still finish after main() returns.
        static LookupPool *const pool = new LookupPool;
        return *pool;
    }

    void setResolver(HttpClient::NameResolver resolver)
    {
        // Null restores getaddrinfo(). A replacement must return a list that freeaddrinfo() can
        // free, since AddressList releases it that way.
        m_resolver = resolver ? resolver : &::getaddrinfo;
    }

    // The lookup of host:port under way, a new one, or nothing when too many run.
    std::shared_ptr<Lookup> join(const std::string &host, const std::string &port)
    {
        // The line feed keeps host and port apart: without it "a1" with port 80 and "a" with port
        // 180 would both be "a180".
        const std::string key = host + '\n' + port;
        // Held until the entry is in the map. The new thread needs the same lock to erase its key,
        // so even an instant lookup cannot erase before the entry exists and leave a finished one
        // behind for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_pending.find(key);
        if (it != m_pending.end())
            return it->second;
        // Tested after the search above, so joining a lookup under way works even when the pool is
        // full.
        if (m_pending.size() >= size_t(HttpClient::MaxPendingLookups))
            return nullptr;
        auto lookup = std::make_shared<Lookup>();
        try {
            // The thread holds its own share of the Lookup, so the result has a place to go after
            // every waiter has given up. The resolver is picked now; a later setResolver() does
            // not touch this lookup.
            std::thread([this, lookup, host, port, key, resolver = m_resolver.load()] {
                run(*lookup, resolver, host, port);
                std::lock_guard<std::mutex> poolLock(m_mutex);
                m_pending.erase(key);
            }).detach();
        } catch (const std::system_error &) {
            return nullptr; // no thread to be had: like too many lookups
        }
        m_pending.emplace(key, lookup);
        return lookup;
    }

private:
    static void run(Lookup &lookup, HttpClient::NameResolver resolver, const std::string &host,
                    const std::string &port)
    {
        const addrinfo byName = hints(false);
        addrinfo *list = nullptr;
        // Called without a lock, as it may block for long; waiters can still time out and other
        // names can still be joined.
        const int rc = resolver(host.c_str(), port.c_str(), &byName, &list);
        std::lock_guard<std::mutex> lock(lookup.mutex);
        lookup.rc = rc;
        // After a failure the list pointer has no defined value, so it is not kept for freeing.
        lookup.result.list = rc == 0 ? list : nullptr;
        lookup.finished = true;
        lookup.done.notify_all();
    }

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Lookup>> m_pending;
    std::atomic<HttpClient::NameResolver> m_resolver{&::getaddrinfo};
};

std::shared_ptr<Lookup> resolve(const HttpWire::Url &url, Clock::time_point deadline,
                                const std::atomic<bool> &aborted)
{
    const std::string host = url.host.toStdString();
    const std::string port = std::to_string(url.port);

    // An address written in digits needs no resolver at all.
    auto numeric = std::make_shared<Lookup>();
    const addrinfo numericHints = hints(true);
    // The Lookup returned here never has `finished` set; its rc of 0 and its list are all the
    // caller needs.
    if (::getaddrinfo(host.c_str(), port.c_str(), &numericHints, &numeric->result.list) == 0)
        return numeric;

    const auto lookup = LookupPool::instance().join(host, port);
    if (!lookup)
        throw Failure(QStringLiteral("Could not resolve host %1: too many lookups under way")
                          .arg(QString::fromUtf8(url.host)),
                      Failure::Kind::Transport);
    std::unique_lock<std::mutex> lock(lookup->mutex);
    bool finished = false;
    // Waits in steps of AbortCheckMs, because setting the abort flag does not wake the condition
    // variable. wait_until() releases the mutex meanwhile, so run() can store its result.
    while (!finished && !aborted && Clock::now() < deadline)
        finished = lookup->done.wait_until(
            lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(AbortCheckMs)),
            [&] { return lookup->finished; });
    // Asked before the result, so an abandoned request stops here even if the lookup has just
    // finished.
    if (aborted)
        throw Failure(AbandonedText, Failure::Kind::Transport);
    if (!finished)
        throw Failure(
            QStringLiteral("Could not resolve host %1: timed out").arg(QString::fromUtf8(url.host)),
            Failure::Kind::Transport);
    if (lookup->rc != 0)
        throw Failure(
            QStringLiteral("Could not resolve host %1: %2")
                .arg(QString::fromUtf8(url.host), QString::fromLocal8Bit(gai_strerror(lookup->rc))),
            Failure::Kind::Transport);
    return lookup;
}

// Owns one descriptor, with -1 for none. Moving leaves -1 behind, so a descriptor is closed once.
class Socket
{
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(Socket &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Socket &operator=(Socket &&other) noexcept
    {
        // The old descriptor passes to `other` and is closed when that is destroyed.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Waits until the socket is ready for the given events; false on time-out
// and once the request was abandoned.
bool waitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool> &aborted)
{
    for (;;) {
        // A wait of zero still reports a byte that is waiting, so a peer that
        // never pauses would be read from for ever: the clock is asked first.
        if (Clock::now() >= deadline || aborted)
            return false;
        pollfd p{fd, events, 0};
        // Sleeps at most 20 ms at a time so that an abort is noticed: with 50 ms left it polls for
        // about 20, 20 and 10.
        const int rc = ::poll(&p, 1, std::min(remainingMs(deadline), AbortCheckMs));
        if (rc == 0)
            continue;
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

Socket connectTo(const HttpWire::Url &url, const addrinfo *list, Clock::time_point deadline,
                 const std::atomic<bool> &aborted)
{
    // Reported as it stands only when the list is empty; otherwise the error of the last address
    // tried replaces it.
    int lastError = ECONNREFUSED;
    for (const addrinfo *a = list; a; a = a->ai_next) {
        // Non-blocking, so that connect() returns at once and the deadline can be kept;
        // close-on-exec, so that a program started meanwhile does not inherit the connection.
        Socket s(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (s.fd() < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(s.fd(), a->ai_addr, a->ai_addrlen) == 0)
            return s;
        if (errno != EINPROGRESS) {
            lastError = errno;
            continue;
        }
        if (!waitFor(s.fd(), POLLOUT, deadline, aborted)) {
            if (aborted)
                throw Failure(AbandonedText, Failure::Kind::Transport);
            lastError = ETIMEDOUT;
            break; // the connect time-out covers all addresses together
        }
        // poll() also reports a socket whose connect failed, so SO_ERROR has to tell the two
        // apart. On an error the next address is tried.
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &len);
        if (error == 0)
            return s;
        lastError = error;
    }
    throw Failure(QStringLiteral("Could not connect to %1: %2")
                      .arg(QString::fromUtf8(url.authority), systemError(lastError)),
                  Failure::Kind::Transport);
}

void sendAll(int fd, const QByteArray &data, Clock::time_point deadline,
             const std::atomic<bool> &aborted)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
        // SIGPIPE would by default end the process.
        const ssize_t n =
            ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            // send() may take only part of the data; the next round goes on from there.
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket's send buffer is full: wait until it takes more. Giving up here leaves
            // the request incomplete, hence Transport.
            if (!waitFor(fd, POLLOUT, deadline, aborted))
                throw Failure(aborted ? AbandonedText
                                      : QStringLiteral("Sending the request timed out"),
                              Failure::Kind::Transport);
            continue;
        }
        throw Failure(QStringLiteral("Sending the request failed: %1").arg(systemError(errno)),
                      Failure::Kind::Transport);
    }
}

// Refuses characters that would break the Cookie header: a line feed would end the line, a
// semicolon would start another cookie.
bool safeCookieText(const QByteArray &text)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test for control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ';')
            return false;
    }
    return true;
}

} // namespace

struct HttpClient::Handle
{
    // name, value in the order they were first set
    QList<QPair<QByteArray, QByteArray>> cookies;

    void remember(const QList<QByteArray> &setCookies)
    {
        for (const QByteArray &header : setCookies) {
            // Keeps only the pair before the attributes: "id=7; Path=/" gives "id=7".
            const QByteArray pair = header.left(header.indexOf(';')).trimmed();
            const qsizetype eq = pair.indexOf('=');
            // Skips a pair without "=" or with nothing before it. Only the first "=" splits, so
            // "t=a=b" is the name t with the value "a=b".
            if (eq <= 0)
                continue;
            const QByteArray name = pair.left(eq).trimmed();
            const QByteArray value = pair.mid(eq + 1).trimmed();
            if (!safeCookieText(name) || !safeCookieText(value))
                continue;
            auto it = std::find_if(cookies.begin(), cookies.end(),
                                   [&](const auto &c) { return c.first == name; });
            // A known name gets the new value in its old place, so each name is sent once and the
            // order stays.
            if (it != cookies.end())
                it->second = value;
            else
                cookies.append({name, value});
        }
    }

    // Joins the pairs as one header value, such as "id=7; lang=en".
    QByteArray cookieHeader() const
    {
        QByteArray out;
        for (const auto &[name, value] : cookies)
            out += (out.isEmpty() ? "" : "; ") + name + '=' + value;
        return out;
    }
};

HttpClient::HttpClient(bool keepCookies)
    : m_handle(std::make_unique<Handle>()), m_keepCookies(keepCookies)
{
}

HttpClient::~HttpClient() = default;

void HttpClient::setConnectTimeoutMs(int ms)
{
    // Zero or less selects the default; other values are brought into the permitted range.
    m_connectTimeoutMs =
        ms > 0 ? std::clamp(ms, MinConnectTimeoutMs, MaxConnectTimeoutMs) : DefaultConnectTimeoutMs;
}

void HttpClient::setNameResolver(NameResolver resolver)
{
    // The pool is shared, so this changes the resolver for the new lookups of every client in the
    // process.
    LookupPool::instance().setResolver(resolver);
}

void HttpClient::setReadTimeoutMs(int ms)
{
    m_readTimeoutMs = ms > 0 ? ms : DefaultReadTimeoutMs;
}

void HttpClient::setMaxAnswerBytes(qint64 bytes)
{
    m_maxAnswerBytes = bytes > 0 ? bytes : DefaultMaxAnswerBytes;
}

QByteArray HttpClient::get(const QString &url)
{
    const auto parsed = HttpWire::parseUrl(url.toUtf8());
    if (!parsed)
        throw Failure(QStringLiteral("Invalid URL"));

    if (m_aborted)
        throw Failure(AbandonedText, Failure::Kind::Transport);
    // Time the lookup uses up is no longer there for connecting.
    const Clock::time_point connectDeadline =
        Clock::now() + std::chrono::milliseconds(m_connectTimeoutMs);
    // Kept in a variable because connectTo() walks the list this Lookup owns.
    const auto lookup = resolve(*parsed, connectDeadline, m_aborted);
    const Socket socket = connectTo(*parsed, lookup->result.list, connectDeadline, m_aborted);

    // From here on the read time-out bounds the rest of the exchange.
    const Clock::time_point readDeadline =
        Clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
    QList<QPair<QByteArray, QByteArray>> headers{{"Accept", AcceptHeader},
                                                 {"User-Agent", UserAgentHeader}};
    if (m_keepCookies && !m_handle->cookies.isEmpty())
        headers.append({"Cookie", m_handle->cookieHeader()});
    sendAll(socket.fd(), HttpWire::request(*parsed, headers), readDeadline, m_aborted);

    // The whole request is on the wire: the device may act on it whatever
    // becomes of the answer, so every failure from here on says so.
    HttpWire::ResponseReader reader(m_maxAnswerBytes);
    char buffer[16384];
    while (reader.state() == HttpWire::ResponseReader::State::NeedMore) {
        if (!waitFor(socket.fd(), POLLIN, readDeadline, m_aborted))
            throw Failure(
                m_aborted ? AbandonedText
                          : QStringLiteral("No complete answer within %1 ms").arg(m_readTimeoutMs),
                Failure::Kind::Unanswered);
        // The socket is non-blocking, so recv() may find nothing even after poll() reported it
        // ready; EAGAIN and EINTR simply lead to another wait. A result of 0 means the peer
        // closed, and the reader is told that no more will come.
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (n > 0)
            reader.feed(buffer, n);
        else if (n == 0)
            reader.finish();
        else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            throw Failure(QStringLiteral("Reading the answer failed: %1").arg(systemError(errno)),
                          Failure::Kind::Unanswered);
    }
    if (reader.state() == HttpWire::ResponseReader::State::Error) {
        if (reader.bodyTooLarge())
            throw Failure(
                QStringLiteral("The answer is larger than %1 bytes").arg(m_maxAnswerBytes),
                Failure::Kind::Unanswered);
        throw Failure(QString::fromUtf8(reader.error()), Failure::Kind::Unanswered);
    }
    // Done before the status is judged, so cookies sent with an error status are kept too.
    if (m_keepCookies)
        m_handle->remember(reader.setCookies());
    // Redirects are not followed: a 302 raises Failure like any other status outside 200 to 299.
    if (reader.status() < 200 || reader.status() > 299)
        throw Failure(QStringLiteral("HTTP/1.1 %1").arg(reader.status()),
                      Failure::Kind::HttpStatus);
    return reader.body();
}

} // namespace talvoris::platform
