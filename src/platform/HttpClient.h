#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

struct addrinfo;

namespace talvoris::platform {

// A blocking HTTP/1.1 GET client on plain sockets, the way the device is spoken to:
// GET only, the two fixed request headers, no redirects followed, no proxy,
// plain http only. Any transport error, any non-2xx status and an answer
// larger than the cap raise Failure; its kind tells a request that never got
// completely onto the wire from one that did and got no usable answer.
//
// Every request is bounded so the caller's thread can never hang: a connect
// time-out, a read time-out counted from the moment the connection stands
// (a device that accepts the connection and then says nothing is given up
// after it), a hard limit of connect time-out plus read time-out on the whole
// request, and a cap on the answer's size. The read time-out holds however
// the peer sends: a stream that never pauses is given up just the same.
//
// A URL holding blanks or control characters is refused before anything is
// sent, so text from outside can never add to the request line or headers.
class HttpClient
{
public:
    static constexpr int DefaultConnectTimeoutMs = 1000;
    static constexpr int MinConnectTimeoutMs = 100;
    static constexpr int MaxConnectTimeoutMs = 30000;
    static constexpr int DefaultReadTimeoutMs = 3000;
    static constexpr qint64 DefaultMaxAnswerBytes = 1024 * 1024;

    static const char *const AcceptHeader;
    static const char *const UserAgentHeader;

    explicit HttpClient(bool keepCookies = false);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Values of 0 or below mean the default; others are held to 100 ms..30 s,
    // so a wild value from the settings file cannot hold every poll for minutes.
    void setConnectTimeoutMs(int ms);
    int connectTimeoutMs() const { return m_connectTimeoutMs; }
    // Values of 0 or below mean the default; nothing ever waits without bound.
    void setReadTimeoutMs(int ms);
    int readTimeoutMs() const { return m_readTimeoutMs; }
    // Values of 0 or below mean the default.
    void setMaxAnswerBytes(qint64 bytes);
    qint64 maxAnswerBytes() const { return m_maxAnswerBytes; }
    bool keepsCookies() const { return m_keepCookies; }

    // GET the url and return the whole answer body.
    QByteArray get(const QString &url);

    // Ends the request under way within a few milliseconds, from any thread,
    // and refuses every later one: the program is ending. The failure says
    // whether the request was on the wire, as any other does.
    void abort() { m_aborted = true; }

    // Host names are looked up on a thread each, at most this many names at
    // once; a request for a name already being looked up waits for that lookup.
    static constexpr int MaxPendingLookups = 4;
    // The function that looks up host names, getaddrinfo's signature; nullptr
    // restores getaddrinfo. Tests put a slow one here.
    using NameResolver = int (*)(const char *host, const char *service, const addrinfo *hints,
                                 addrinfo **result);
    static void setNameResolver(NameResolver resolver);

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    bool m_keepCookies;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    int m_readTimeoutMs = DefaultReadTimeoutMs;
    qint64 m_maxAnswerBytes = DefaultMaxAnswerBytes;
    std::atomic<bool> m_aborted{false};
};

} // namespace talvoris::platform
