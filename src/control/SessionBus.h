#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <chrono>

namespace talvoris::control {

// The one way into the user's session bus. Qt's bus library connects without
// a time-out: a bus socket that accepts the connection and never speaks (a
// stopped or wedged bus daemon) keeps its manager thread waiting for ever,
// and with it every later bus call of the process, including those Qt makes
// itself for the tray icon and accessibility. So before the library is asked
// at all, the bus's address is tried by hand with a bounded wait; a bus that
// does not answer in that time is treated as no bus for the rest of the
// process.
namespace SessionBus {

inline constexpr std::chrono::milliseconds AnswerBound{5000};

// What the command line says when it needs the bus and the bus kept silent.
inline const QString SilenceText = QStringLiteral("the session bus did not answer within 5 s");

enum class Verdict {
    Answered, // the bus answered the greeting, or refused it: the library will not hang
    NotThere, // nothing listens at any of its addresses: the library fails at once too
    Unknown,  // an address this check cannot try (not a local socket): left to the library
    Silent,   // a socket accepted the connection and said nothing within the bound
};

// Tries the bus `address` (a D-Bus address list such as
// "unix:path=/run/user/1000/bus") the way the bus library would: connects to
// the first address that takes a connection and waits, at most `bound` in
// all, for the answer to the authentication the library starts with.
Verdict probe(const QByteArray &address, std::chrono::milliseconds bound);

// The verdict on this process's session bus ($DBUS_SESSION_BUS_ADDRESS, or
// the user's runtime folder's "bus" when it is not set), worked out on the
// first call, which may take up to AnswerBound, and kept. On Silent the
// process's bus address is replaced by one that fails at once, so that the
// bus library, wherever Qt itself asks it, never meets the silent socket.
// Call it before the application object exists.
Verdict verdict();
bool silent();

// QDBusConnection::sessionBus() when verdict() allows asking the library; a
// connection that is not connected when the bus kept silent.
QDBusConnection connection();

} // namespace SessionBus

} // namespace talvoris::control
