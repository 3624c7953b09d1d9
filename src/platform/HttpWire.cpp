/*
 * Splits an http URL into host, port, authority and target, builds the GET text from those parts,
 * and reads the answer piece by piece without touching a socket. The reader is a state machine:
 * feed() appends to m_buffer, and process() consumes that buffer from the front, phase by phase,
 * moving payload into m_body. Done and Error are final, so later input is ignored. finish() has to
 * be called when the peer closes, because a body without length or chunking has no other end.
 */
#include "platform/HttpWire.h"

namespace talvoris::platform {

namespace HttpWire {

namespace {

// Accepts only 0x21 to 0x7e, so non-ASCII text has to arrive percent-encoded already. An empty URL
// is refused as well.
bool safeUrlBytes(const QByteArray &url)
{
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f)
            return false;
    }
    return !url.isEmpty();
}

std::optional<quint16> parsePort(const QByteArray &text)
{
    // No port text means 80, so "host:" is treated like "host".
    if (text.isEmpty())
        return quint16(80);
    // Five digits reach at most 99999, which keeps the sum below far from int overflow; the range
    // check then refuses 0 and 65536 upward.
    if (text.size() > 5)
        return std::nullopt;
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// Position of the blank line that ends the head, and the length of that separator.
std::pair<qsizetype, int> headEnd(const QByteArray &buffer)
{
    const qsizetype crlf = buffer.indexOf("\r\n\r\n");
    // Only a bare LF pair before the CR LF pair can end the head earlier; the
    // rest need not be searched (a stream of short answers would be scanned
    // again and again).
    const QByteArrayView before(buffer.constData(), crlf >= 0 ? crlf + 2 : buffer.size());
    const qsizetype lf = before.indexOf(QByteArrayView("\n\n"));
    // An LF pair found here lies before the CR LF pair and wins: "HTTP/1.1 200 OK\n\nab\r\n\r\n"
    // gives {15, 2}, leaving "ab" and what follows as body.
    if (lf >= 0)
        return {lf, 2};
    if (crlf >= 0)
        return {crlf, 4};
    return {-1, 0};
}

// Signs are refused along with other non-digits, so a result is never negative and -1 stays free
// to mean "no length given". Eighteen digits always fit in qint64.
std::optional<qint64> parseDecimal(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<qint64> parseChunkSize(const QByteArray &line)
{
    // Anything after a semicolon is a chunk extension and is dropped; trimming removes the CR.
    // "1A;name=x\r" gives 26.
    QByteArray t = line;
    const qsizetype semicolon = t.indexOf(';');
    if (semicolon >= 0)
        t.truncate(semicolon);
    t = t.trimmed();
    // Fifteen hex digits stay below 2^60, which leaves room for process() to add the body size
    // without overflow.
    if (t.isEmpty() || t.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : t) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// The header fields after the status line, names in lower case. Lenient the
// way common clients are: a line without a name and a colon is skipped, and a
// line that begins with a blank or a tab continues the field before it.
QList<QPair<QByteArray, QByteArray>> headerFields(const QList<QByteArray> &lines)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    // Starts as true because a folded line directly after the status line has no field to join,
    // and last() must not be called on an empty list.
    bool lastSkipped = true;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &raw = lines[i];
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (raw.startsWith(' ') || raw.startsWith('\t')) {
            // A continuation of a skipped line is dropped with it rather than glued to an older
            // field.
            if (!lastSkipped)
                fields.last().second += ' ' + line;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Covers both a missing colon (-1) and an empty name (0).
        lastSkipped = colon <= 0;
        if (lastSkipped)
            continue;
        fields.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return fields;
}

// The last non-empty token of a comma-separated list, in lower case.
QByteArray lastToken(const QByteArray &list)
{
    const QList<QByteArray> tokens = list.split(',');
    // Walks backwards past empty entries, so "gzip, chunked, " still gives "chunked".
    for (auto it = tokens.crbegin(); it != tokens.crend(); ++it) {
        const QByteArray token = it->trimmed().toLower();
        if (!token.isEmpty())
            return token;
    }
    return {};
}

} // namespace

std::optional<Url> parseUrl(const QByteArray &url)
{
    if (!safeUrlBytes(url) || url.size() < 7 || url.left(7).toLower() != "http://")
        return std::nullopt;
    const QByteArray rest = url.mid(7);
    qsizetype end = rest.size();
    for (const char stop : {'/', '?', '#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    Url result;
    result.authority = rest.left(end);
    QByteArray target = rest.mid(end);
    // A fragment is for the client alone and is not sent.
    const qsizetype hash = target.indexOf('#');
    if (hash >= 0)
        target.truncate(hash);
    if (!target.startsWith('/'))
        target.prepend('/');
    result.target = target;

    const QByteArray &auth = result.authority;
    // Only the authority is searched, so an "@" in the path or query is allowed.
    if (auth.isEmpty() || auth.contains('@'))
        return std::nullopt;
    QByteArray portText;
    // Brackets keep the colons of an IPv6 literal apart from the port's colon: "[::1]:8080" gives
    // the host "::1" and the port text "8080".
    if (auth.startsWith('[')) {
        const qsizetype close = auth.indexOf(']');
        if (close < 0)
            return std::nullopt;
        result.host = auth.mid(1, close - 1);
        const QByteArray after = auth.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(':'))
            return std::nullopt;
        portText = after.mid(1);
    } else {
        // Without brackets a second colon would leave the split between host and port ambiguous,
        // so it is refused.
        const qsizetype colon = auth.indexOf(':');
        if (colon >= 0 && auth.indexOf(':', colon + 1) >= 0)
            return std::nullopt;
        result.host = colon < 0 ? auth : auth.left(colon);
        portText = colon < 0 ? QByteArray() : auth.mid(colon + 1);
    }
    if (result.host.isEmpty())
        return std::nullopt;
    const auto port = parsePort(portText);
    if (!port)
        return std::nullopt;
    result.port = *port;
    return result;
}

// Target and authority are expected to come from parseUrl(). Header names and values are written
// exactly as given, so they must not contain line breaks.
QByteArray request(const Url &url, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray out = "GET " + url.target + " HTTP/1.1\r\nHost: " + url.authority + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

ResponseReader::ResponseReader(qint64 maxBodyBytes, qint64 maxHeaderBytes)
    : m_maxBody(maxBodyBytes), m_maxHeader(maxHeaderBytes)
{
}

// Returns the new state so that callers can fail and return in one statement.
ResponseReader::State ResponseReader::fail(const QByteArray &why)
{
    m_error = why;
    m_state = State::Error;
    return m_state;
}

ResponseReader::State ResponseReader::feed(const char *data, qint64 size)
{
    if (m_state != State::NeedMore)
        return m_state;
    m_buffer.append(data, qsizetype(size));
    return process();
}

ResponseReader::State ResponseReader::finish()
{
    if (m_state != State::NeedMore)
        return m_state;
    // Bytes received so far were already moved to m_body by process(), so only the state is left
    // to settle.
    if (m_phase == Phase::Body && m_contentLength < 0 && !m_chunked) {
        m_state = State::Done; // the body ends when the connection closes
        return m_state;
    }
    if (m_phase == Phase::Head)
        return fail("The connection closed before an answer arrived");
    return fail("The connection closed before the answer was complete");
}

// Takes all of the piece or none of it, checking before the copy, so m_body never exceeds
// m_maxBody; an exact fit is accepted.
bool ResponseReader::appendBody(const char *data, qint64 size)
{
    if (m_body.size() + size > m_maxBody) {
        m_bodyTooLarge = true;
        return false;
    }
    m_body.append(data, qsizetype(size));
    return true;
}

bool ResponseReader::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (!parseStatusLine(lines.value(0).trimmed()))
        return false;
    // An interim answer's head passes through here too, so its length, coding and cookies must not
    // carry over to the final answer.
    m_contentLength = -1;
    m_chunked = false;
    m_setCookies.clear();
    bool hasTransferEncoding = false;
    QByteArray lastCoding;
    for (const auto &[name, value] : headerFields(lines)) {
        if (name == "content-length") {
            const auto length = parseDecimal(value);
            // A repeated length is accepted only if it agrees: 5 and 5 pass, 5 and 6 make the head
            // invalid, since the body's end would be uncertain.
            if (!length || (m_contentLength >= 0 && m_contentLength != *length))
                return false;
            m_contentLength = *length;
        } else if (name == "transfer-encoding") {
            hasTransferEncoding = true;
            // Several such fields act as one joined list, so the last non-empty coding decides.
            const QByteArray coding = lastToken(value);
            if (!coding.isEmpty())
                lastCoding = coding;
        } else if (name == "set-cookie") {
            m_setCookies.append(value);
        }
    }
    if (hasTransferEncoding) {
        // A transfer coding overrides any length; the body is chunked only when
        // chunked is the last coding, otherwise it runs until the connection closes.
        m_chunked = lastCoding == "chunked";
        m_contentLength = -1;
    }
    return true;
}

bool ResponseReader::parseStatusLine(const QByteArray &statusLine)
{
    // "HTTP/1.1 200 OK"
    if (!statusLine.startsWith("HTTP/"))
        return false;
    const QList<QByteArray> parts = statusLine.split(' ');
    // The reason phrase may be missing, but the code must be exactly three characters; two blanks
    // before it yield an empty part and are refused.
    if (parts.size() < 2 || parts[1].size() != 3)
        return false;
    const auto status = parseDecimal(parts[1]);
    if (!status)
        return false;
    m_status = int(*status);
    return true;
}

// Runs until the buffer holds too little for the current phase, so one piece may carry a whole
// answer. Before looping again, each step has consumed bytes or changed phase, which is why the
// loop ends.
ResponseReader::State ResponseReader::process()
{
    for (;;) {
        switch (m_phase) {
        case Phase::Head: {
            const auto [end, separator] = headEnd(m_buffer);
            if (end < 0) {
                if (m_buffer.size() > m_maxHeader)
                    return fail("The answer's header is too large");
                return State::NeedMore;
            }
            // Holds a head that arrived complete in one piece to the same cap.
            if (end > m_maxHeader)
                return fail("The answer's header is too large");
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + separator);
            if (!parseHead(head))
                return fail("The answer is not HTTP");
            // The phase stays Head, so the next head is parsed from what remains in the buffer.
            if (m_status >= 100 && m_status < 200)
                continue; // an interim answer; the real one follows
            // These statuses carry no body, whatever length the header states.
            if (m_status == 204 || m_status == 304) {
                m_phase = Phase::Finished;
                continue;
            }
            if (m_chunked) {
                m_phase = Phase::ChunkSize;
            } else {
                // Refuses on the announced length, before any of the body is collected.
                if (m_contentLength > m_maxBody) {
                    m_bodyTooLarge = true;
                    return fail("The answer is too large");
                }
                m_remaining = m_contentLength;
                m_phase = Phase::Body;
            }
            continue;
        }
        case Phase::Body: {
            qint64 take = m_buffer.size();
            // With a length of 10 and pieces of 4 and 8 bytes, this takes 4, then 6; the surplus 2
            // stay in the buffer.
            if (m_contentLength >= 0)
                take = std::min(take, m_remaining);
            if (!appendBody(m_buffer.constData(), take))
                return fail("The answer is too large");
            m_buffer.remove(0, qsizetype(take));
            if (m_contentLength >= 0) {
                m_remaining -= take;
                if (m_remaining == 0) {
                    m_phase = Phase::Finished;
                    continue;
                }
            }
            return State::NeedMore;
        }
        case Phase::ChunkSize: {
            const qsizetype lf = m_buffer.indexOf('\n');
            if (lf < 0) {
                if (m_buffer.size() > 1024)
                    return fail("Bad chunk in the answer");
                return State::NeedMore;
            }
            const auto size = parseChunkSize(m_buffer.left(lf));
            m_buffer.remove(0, lf + 1);
            if (!size)
                return fail("Bad chunk in the answer");
            // Checks the announced size before the data arrives: with a cap of 100 and 90 bytes
            // held, a chunk of "a" (10) fits and "14" (20) is refused.
            if (m_body.size() + *size > m_maxBody) {
                m_bodyTooLarge = true;
                return fail("The answer is too large");
            }
            m_remaining = *size;
            // A chunk of size zero ends the body; only trailer lines follow.
            m_phase = *size == 0 ? Phase::Trailer : Phase::ChunkData;
            continue;
        }
        case Phase::ChunkData: {
            const qint64 take = std::min<qint64>(m_buffer.size(), m_remaining);
            if (!appendBody(m_buffer.constData(), take))
                return fail("The answer is too large");
            m_buffer.remove(0, qsizetype(take));
            m_remaining -= take;
            if (m_remaining > 0)
                return State::NeedMore;
            m_phase = Phase::ChunkDataEnd;
            continue;
        }
        case Phase::ChunkDataEnd: {
            const qsizetype lf = m_buffer.indexOf('\n');
            if (lf < 0) {
                // Only a line end may follow the data, so more than two bytes without an LF cannot
                // be valid.
                if (m_buffer.size() > 2)
                    return fail("Bad chunk in the answer");
                return State::NeedMore;
            }
            if (!m_buffer.left(lf).trimmed().isEmpty())
                return fail("Bad chunk in the answer");
            m_buffer.remove(0, lf + 1);
            m_phase = Phase::ChunkSize;
            continue;
        }
        // Trailer fields are discarded line by line up to the blank line; none of them reaches
        // m_setCookies.
        case Phase::Trailer: {
            const qsizetype lf = m_buffer.indexOf('\n');
            if (lf < 0) {
                if (m_buffer.size() > m_maxHeader)
                    return fail("The answer's trailer is too large");
                return State::NeedMore;
            }
            const bool blank = m_buffer.left(lf).trimmed().isEmpty();
            m_buffer.remove(0, lf + 1);
            if (blank)
                m_phase = Phase::Finished;
            continue;
        }
        case Phase::Finished:
            m_state = State::Done;
            return m_state;
        }
    }
}

} // namespace HttpWire

} // namespace talvoris::platform
