#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace talvoris::platform {

// The wire side of the device's HTTP exchange, kept free of sockets so it can
// be tested and fuzzed on its own: splitting a URL, and reading an answer that
// arrives in pieces.
namespace HttpWire {

struct Url
{
    QByteArray host; // without brackets for an IPv6 literal
    quint16 port = 80;
    QByteArray authority; // as written, for the Host header
    QByteArray target;    // path and query, "/" when the URL has none
};

// Splits an "http://host[:port][/path]" URL (scheme case-insensitive). Refuses
// other schemes, user information, an empty host, a bad port, and blanks or
// control characters anywhere, so outside text can never reach the request
// line or the headers.
std::optional<Url> parseUrl(const QByteArray &url);

// The request as it goes on the wire.
QByteArray request(const Url &url, const QList<QPair<QByteArray, QByteArray>> &headers);

// Reads one answer fed in pieces as they arrive. Informational (1xx) answers
// are skipped. The body may be delimited by Content-Length, chunked transfer
// coding, or the end of the connection. The status line must be well-formed;
// header lines are read leniently, as common clients do: a line without a
// colon is skipped and a folded line joins the field before it.
class ResponseReader
{
public:
    enum class State { NeedMore, Done, Error };

    explicit ResponseReader(qint64 maxBodyBytes, qint64 maxHeaderBytes = 64 * 1024);

    State feed(const char *data, qint64 size);
    // The connection was closed by the peer.
    State finish();

    State state() const { return m_state; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    const QByteArray &error() const { return m_error; }
    // Values of the Set-Cookie headers of the final answer.
    const QList<QByteArray> &setCookies() const { return m_setCookies; }
    bool bodyTooLarge() const { return m_bodyTooLarge; }

private:
    enum class Phase { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Finished };

    State fail(const QByteArray &why);
    State process();
    bool parseHead(const QByteArray &head);
    bool parseStatusLine(const QByteArray &statusLine);
    bool appendBody(const char *data, qint64 size);

    qint64 m_maxBody;
    qint64 m_maxHeader;
    QByteArray m_buffer;
    QByteArray m_body;
    QByteArray m_error;
    QList<QByteArray> m_setCookies;
    State m_state = State::NeedMore;
    Phase m_phase = Phase::Head;
    int m_status = 0;
    qint64 m_contentLength = -1;
    qint64 m_remaining = 0;
    bool m_chunked = false;
    bool m_bodyTooLarge = false;
};

} // namespace HttpWire

} // namespace talvoris::platform
