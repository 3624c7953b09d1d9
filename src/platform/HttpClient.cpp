#include "HttpClient.h"

#include "Failure.h"
#include "HttpWire.h"

#include <QList>
#include <QPair>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

const char *const HttpClient::AcceptHeader =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const char *const HttpClient::UserAgentHeader = "Mozilla/3.0 (compatible; Indy Library)";

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<long long>(0, left.count()));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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
    h.ai_flags = numericOnly ? AI_NUMERICHOST | AI_NUMERICSERV : AI_NUMERICSERV;
    return h;
}

std::shared_ptr<Lookup> resolve(const HttpWire::Url &url, Clock::time_point deadline)
{
    const std::string host = url.host.toStdString();
    const std::string port = std::to_string(url.port);
    auto lookup = std::make_shared<Lookup>();

    // An address written in digits needs no resolver at all.
    const addrinfo numeric = hints(true);
    lookup->rc = getaddrinfo(host.c_str(), port.c_str(), &numeric, &lookup->result.list);
    if (lookup->rc == 0)
        return lookup;

    lookup->result.list = nullptr;
    std::thread([lookup, host, port] {
        const addrinfo byName = hints(false);
        addrinfo *list = nullptr;
        const int rc = getaddrinfo(host.c_str(), port.c_str(), &byName, &list);
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->rc = rc;
        lookup->result.list = rc == 0 ? list : nullptr;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; }))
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

class Socket
{
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(Socket &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Socket &operator=(Socket &&other) noexcept
    {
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

// Waits until the socket is ready for the given events; false on time-out.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, remainingMs(deadline));
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

Socket connectTo(const HttpWire::Url &url, const addrinfo *list, Clock::time_point deadline)
{
    int lastError = ECONNREFUSED;
    for (const addrinfo *a = list; a; a = a->ai_next) {
        Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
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
        if (!waitFor(s.fd(), POLLOUT, deadline)) {
            lastError = ETIMEDOUT;
            break; // the connect time-out covers all addresses together
        }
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

void sendAll(int fd, const QByteArray &data, Clock::time_point deadline)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline))
                throw Failure(QStringLiteral("Sending the request timed out"),
                              Failure::Kind::Transport);
            continue;
        }
        throw Failure(QStringLiteral("Sending the request failed: %1").arg(systemError(errno)),
                      Failure::Kind::Transport);
    }
}

bool safeCookieText(const QByteArray &text)
{
    for (const char c : text) {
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
            const QByteArray pair = header.left(header.indexOf(';')).trimmed();
            const qsizetype eq = pair.indexOf('=');
            if (eq <= 0)
                continue;
            const QByteArray name = pair.left(eq).trimmed();
            const QByteArray value = pair.mid(eq + 1).trimmed();
            if (!safeCookieText(name) || !safeCookieText(value))
                continue;
            auto it = std::find_if(cookies.begin(), cookies.end(), [&](const auto &c) { return c.first == name; });
            if (it != cookies.end())
                it->second = value;
            else
                cookies.append({name, value});
        }
    }

    QByteArray cookieHeader() const
    {
        QByteArray out;
        for (const auto &[name, value] : cookies)
            out += (out.isEmpty() ? "" : "; ") + name + '=' + value;
        return out;
    }
};

HttpClient::HttpClient(bool keepCookies) : m_handle(std::make_unique<Handle>()), m_keepCookies(keepCookies) {}

HttpClient::~HttpClient() = default;

void HttpClient::setConnectTimeoutMs(int ms)
{
    m_connectTimeoutMs = ms > 0 ? ms : DefaultConnectTimeoutMs;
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

    const Clock::time_point connectDeadline = Clock::now() + std::chrono::milliseconds(m_connectTimeoutMs);
    const auto lookup = resolve(*parsed, connectDeadline);
    const Socket socket = connectTo(*parsed, lookup->result.list, connectDeadline);

    // From here on the read time-out bounds the rest of the exchange.
    const Clock::time_point readDeadline = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
    QList<QPair<QByteArray, QByteArray>> headers{{"Accept", AcceptHeader}, {"User-Agent", UserAgentHeader}};
    if (m_keepCookies && !m_handle->cookies.isEmpty())
        headers.append({"Cookie", m_handle->cookieHeader()});
    sendAll(socket.fd(), HttpWire::request(*parsed, headers), readDeadline);

    HttpWire::ResponseReader reader(m_maxAnswerBytes);
    bool closedEarly = false; // the peer hung up before the answer was whole
    char buffer[16384];
    while (reader.state() == HttpWire::ResponseReader::State::NeedMore) {
        if (!waitFor(socket.fd(), POLLIN, readDeadline))
            throw Failure(QStringLiteral("No answer within %1 ms").arg(m_readTimeoutMs),
                          Failure::Kind::Transport);
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (n > 0)
            reader.feed(buffer, n);
        else if (n == 0)
            closedEarly = reader.finish() == HttpWire::ResponseReader::State::Error;
        else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            throw Failure(QStringLiteral("Reading the answer failed: %1").arg(systemError(errno)),
                          Failure::Kind::Transport);
    }
    if (reader.state() == HttpWire::ResponseReader::State::Error) {
        if (reader.bodyTooLarge())
            throw Failure(QStringLiteral("The answer is larger than %1 bytes").arg(m_maxAnswerBytes));
        throw Failure(QString::fromUtf8(reader.error()),
                      closedEarly ? Failure::Kind::Transport : Failure::Kind::Other);
    }
    if (m_keepCookies)
        m_handle->remember(reader.setCookies());
    if (reader.status() < 200 || reader.status() > 299)
        throw Failure(QStringLiteral("HTTP/1.1 %1").arg(reader.status()),
                      Failure::Kind::HttpStatus);
    return reader.body();
}
