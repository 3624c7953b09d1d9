#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A stand-in for a wedged session bus daemon: a local socket that accepts
// every connection and then never says a word, nor reads one. Listens on a
// file path or on an abstract name; address() is the D-Bus address of it.
// With Answer::Greeting it answers the first line it is sent as a bus does
// ("OK <guid>"), for the case that must not be mistaken for silence.
class SilentBusSocket
{
public:
    enum class Kind { Path, Abstract };
    enum class Answer { Nothing, Greeting };

    SilentBusSocket(const QString &name, Kind kind, Answer answer = Answer::Nothing)
        : m_kind(kind), m_name(name.toLocal8Bit()), m_answer(answer)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t start = kind == Kind::Abstract ? 1 : 0;
        std::memcpy(address.sun_path + start, m_name.constData(), std::size_t(m_name.size()));
        const socklen_t length =
            socklen_t(offsetof(sockaddr_un, sun_path) + start + std::size_t(m_name.size()));
        m_listening = m_listener >= 0 &&
                      ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
                      ::listen(m_listener, 16) == 0;
        if (m_listening)
            m_thread = std::thread([this] { acceptAll(); });
    }
    ~SilentBusSocket()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_accepted)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
        if (m_kind == Kind::Path)
            ::unlink(m_name.constData());
    }
    SilentBusSocket(const SilentBusSocket &) = delete;
    SilentBusSocket &operator=(const SilentBusSocket &) = delete;

    bool listening() const { return m_listening; }
    QString address() const
    {
        return QString::fromLatin1(m_kind == Kind::Path ? "unix:path=" : "unix:abstract=") +
               QString::fromLocal8Bit(m_name);
    }
    int connections() const { return m_connections; }

private:
    void acceptAll()
    {
        while (!m_stop) {
            pollfd entry{m_listener, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            m_accepted.push_back(fd);
            ++m_connections;
            if (m_answer == Answer::Greeting) {
                char request[256];
                pollfd client{fd, POLLIN, 0};
                if (::poll(&client, 1, 2000) > 0 && ::recv(fd, request, sizeof request, 0) > 0) {
                    static const char ok[] = "OK 0123456789abcdef0123456789abcdef\r\n";
                    [[maybe_unused]] const ssize_t n = ::send(fd, ok, sizeof ok - 1, MSG_NOSIGNAL);
                }
            }
        }
    }

    Kind m_kind;
    QByteArray m_name;
    Answer m_answer;
    int m_listener = -1;
    bool m_listening = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::vector<int> m_accepted;
    std::thread m_thread;
};
