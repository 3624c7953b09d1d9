#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace talvoris::platform {

// Runs a handler and reports whatever error escapes it; the program then goes
// on. Errors are caught here, where a handler is called, and never in Qt's
// event delivery: Qt's libraries here are built without unwind information,
// and an exception must not cross their frames.
//
// The report goes to standard error unless a reporter is set: the window
// program shows it in the standard error box (ErrorBox), a program without
// widgets keeps standard error, which the service's journal takes.
void runGuarded(const std::function<void()> &handler);

// Who is told of an error a guarded handler let escape; an empty function
// restores standard error.
void setGuardedErrorReporter(std::function<void(const QString &)> reporter);

// Connects a signal to a member handler so that the handler runs guarded: an
// error it lets escape ends the handler and is reported right there, before
// control returns into Qt. Every handler that can fail is connected this way.
// The signal's arguments are passed on as far as the handler takes them.
template <typename Sender, typename Signal, typename Receiver, typename... Args>
QMetaObject::Connection connectGuarded(const Sender *sender, Signal signal, Receiver *receiver,
                                       void (Receiver::*handler)(Args...))
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](Args... args) {
        runGuarded([&] { (receiver->*handler)(args...); });
    });
}

} // namespace talvoris::platform
