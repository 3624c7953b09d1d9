#pragma once

#include <QString>

#include <stdexcept>

// The error every platform stand-in raises; its text is what the standard
// error box shows.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
