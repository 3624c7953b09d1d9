#include "control/SessionBus.h"

#include <QList>
#include <QMap>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace talvoris::control {

namespace {

using SteadyClock = std::chrono::steady_clock;

// An address the bus library gives up on at once (a folder below a device
// file cannot exist), and without falling back to any other bus.
const QByteArray UnreachableAddress = "unix:path=/dev/null/talvoris-session-bus-kept-silent";

// A full listening queue: the library's blocking connect would wait for a
// free slot, so this check waits too, a little at a time.
constexpr std::chrono::milliseconds FullQueueRetry{50};

struct LocalSocketAddress
{
    sockaddr_un address{};
    socklen_t length = 0;
};

QMap<QByteArray, QByteArray> addressKeys(const QByteArray &keys)
{
    QMap<QByteArray, QByteArray> result;
    for (const QByteArray &pair : keys.split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            result.insert(pair.left(equals), QByteArray::fromPercentEncoding(pair.mid(equals + 1)));
    }
    return result;
}

// The socket one entry of a bus address list names, when it is a local one
// a client can connect to; nothing for other transports.
std::optional<LocalSocketAddress> localSocketAddress(const QByteArray &entry)
{
    const qsizetype colon = entry.indexOf(':');
    if (colon < 0 || entry.left(colon) != "unix")
        return std::nullopt;
    const QMap<QByteArray, QByteArray> keys = addressKeys(entry.mid(colon + 1));
    QByteArray name;
    bool abstract = false;
    if (keys.contains("path")) {
        name = keys.value("path");
    } else if (keys.contains("abstract")) {
        name = keys.value("abstract");
        abstract = true;
    } else if (keys.value("runtime") == "yes" && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        name = qgetenv("XDG_RUNTIME_DIR") + "/bus";
    } else {
        return std::nullopt;
    }
    LocalSocketAddress result;
    result.address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and has no terminating one.
    const std::size_t start = abstract ? 1 : 0;
    if (name.isEmpty() || start + std::size_t(name.size()) >= sizeof result.address.sun_path)
        return std::nullopt;
    std::memcpy(result.address.sun_path + start, name.constData(), std::size_t(name.size()));
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + start + std::size_t(name.size()) +
                              (abstract ? 0 : 1));
    return result;
}

int millisecondsLeft(SteadyClock::time_point deadline)
{
    // Rounded up: a wait that ends a fraction of a millisecond early would
    // call a bus silent before its time was up.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Waits for `events` on `fd` until the deadline; false when it passed first.
bool waitFor(int fd, short events, SteadyClock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return ready != 0;
    }
}

enum class Connection { Made, Failed, TimedOut };

Connection connectWithin(const LocalSocketAddress &target, SteadyClock::time_point deadline,
                         int *fd)
{
    for (;;) {
        *fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (*fd < 0)
            return Connection::Failed;
        if (::connect(*fd, reinterpret_cast<const sockaddr *>(&target.address), target.length) == 0)
            return Connection::Made;
        const int error = errno;
        if (error == EINPROGRESS) {
            int result = 0;
            socklen_t size = sizeof result;
            if (!waitFor(*fd, POLLOUT, deadline))
                return Connection::TimedOut;
            if (::getsockopt(*fd, SOL_SOCKET, SO_ERROR, &result, &size) == 0 && result == 0)
                return Connection::Made;
            return Connection::Failed;
        }
        ::close(*fd);
        *fd = -1;
        if (error != EAGAIN)
            return Connection::Failed;
        if (SteadyClock::now() >= deadline)
            return Connection::TimedOut;
        std::this_thread::sleep_for(FullQueueRetry);
    }
}

// Sends what the library sends first (a zero byte, then AUTH EXTERNAL with
// the user's id) and waits for any answer. A reply line, a refusal or a
// closed connection all mean the library will not be kept waiting.
bool answersGreeting(int fd, SteadyClock::time_point deadline)
{
    const QByteArray greeting = QByteArray(1, '\0') + "AUTH EXTERNAL " +
                                QByteArray::number(qulonglong(::getuid())).toHex() + "\r\n";
    qsizetype sent = 0;
    while (sent < greeting.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = ::send(fd, greeting.constData() + sent,
                                 std::size_t(greeting.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return true;
        if (n > 0)
            sent += n;
    }
    if (!waitFor(fd, POLLIN, deadline))
        return false;
    char answer[256];
    [[maybe_unused]] const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
    return true;
}

} // namespace

namespace SessionBus {

Verdict probe(const QByteArray &address, std::chrono::milliseconds bound)
{
    const SteadyClock::time_point deadline = SteadyClock::now() + bound;
    // The library goes through the list in order and uses the first address
    // that takes the connection.
    for (const QByteArray &entry : address.split(';')) {
        if (entry.trimmed().isEmpty())
            continue;
        const std::optional<LocalSocketAddress> target = localSocketAddress(entry.trimmed());
        if (!target)
            return Verdict::Unknown;
        int fd = -1;
        const Connection connection = connectWithin(*target, deadline, &fd);
        if (connection == Connection::Failed) {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        const bool answered = connection == Connection::Made && answersGreeting(fd, deadline);
        if (fd >= 0)
            ::close(fd);
        return answered ? Verdict::Answered : Verdict::Silent;
    }
    return Verdict::NotThere;
}

Verdict verdict()
{
    static const Verdict kept = [] {
        QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Without an address the library looks for the bus in the user's
        // runtime folder.
        if (address.isEmpty() && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            address = "unix:path=" + (qgetenv("XDG_RUNTIME_DIR") + "/bus").toPercentEncoding("/");
        const Verdict found = address.isEmpty() ? Verdict::Unknown : probe(address, AnswerBound);
        if (found == Verdict::Silent)
            qputenv("DBUS_SESSION_BUS_ADDRESS", UnreachableAddress);
        return found;
    }();
    return kept;
}

bool silent()
{
    return verdict() == Verdict::Silent;
}

QDBusConnection connection()
{
    if (silent())
        return QDBusConnection(QString());
    return QDBusConnection::sessionBus();
}

} // namespace SessionBus

} // namespace talvoris::control
