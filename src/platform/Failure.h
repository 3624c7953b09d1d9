#pragma once

#include <QString>

#include <stdexcept>

// The error every platform stand-in raises; its text is what the standard
// error box shows.
class Failure : public std::runtime_error
{
public:
    // What a caller may need to tell apart. Transport: the other end could
    // not be reached or gave no complete answer in time (refused, timed out,
    // reset, closed early), so the same request may well succeed later.
    // HttpStatus: it answered, with an error status. Other: anything else.
    enum class Kind { Other, Transport, HttpStatus };

    explicit Failure(const QString &message, Kind kind = Kind::Other)
        : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
