#pragma once

#include <QString>

#include <stdexcept>

namespace talvoris::platform {

// The error every platform stand-in raises; its text is what the standard
// error box shows.
class Failure : public std::runtime_error
{
public:
    // What a caller may need to tell apart, above all whether the request
    // reached the other end: a command that did may have been carried out
    // and must not be sent again.
    // Transport: the request was never completely written to the socket (the
    // name could not be looked up, the connection was refused, timed out or
    // unreachable, sending failed), so the same request may well succeed later.
    // Unanswered: the whole request was sent, but no complete, readable answer
    // came back (late, cut short, closed, not HTTP, too large).
    // HttpStatus: it answered, with an error status. Other: anything else
    // (a URL that cannot be requested at all).
    enum class Kind { Other, Transport, Unanswered, HttpStatus };

    explicit Failure(const QString &message, Kind kind = Kind::Other)
        : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace talvoris::platform
