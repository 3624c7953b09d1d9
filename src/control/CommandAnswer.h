#pragma once

#include <QString>

namespace talvoris::control {

// What the station answers a Control method that asked for a command: taken
// only when the device took it (or, with nothing to send, reports running it
// already); otherwise why not, in words a script can show its user.
struct CommandAnswer
{
    enum class Kind {
        Taken,
        NotTaken,        // the device did not take it (or has not shown it runs it)
        InvalidArgument, // refused before anything was sent
        Failed,          // not a command: what was asked could not be done
    };

    Kind kind = Kind::NotTaken;
    QString text = QStringLiteral("the command was not carried out");

    static CommandAnswer taken() { return {Kind::Taken, QString()}; }
    static CommandAnswer notTaken(const QString &why) { return {Kind::NotTaken, why}; }
    static CommandAnswer invalid(const QString &why) { return {Kind::InvalidArgument, why}; }
    static CommandAnswer failed(const QString &why) { return {Kind::Failed, why}; }
};

} // namespace talvoris::control
