#pragma once

#include "support/TestSupport.h"

#include <QStringList>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// Where a service manager hears a service's notices: a unix datagram socket
// of the test's own, which a program is pointed at with NOTIFY_SOCKET. What
// arrives is read as systemd would, one datagram a notice.
class NotifySocket
{
public:
    NotifySocket()
    {
        m_path = m_folder.path() + QStringLiteral("/notify");
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = m_path.toLocal8Bit();
        if (m_fd < 0 || size_t(path.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool isOpen() const { return m_bound; }
    // The value of NOTIFY_SOCKET that leads here.
    QString path() const { return m_path; }

    // Every notice received so far, oldest first.
    QStringList notices()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t size = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (size < 0)
                break;
            m_notices << QString::fromUtf8(buffer, int(size));
        }
        return m_notices;
    }
    // Waits, with the event loop running, until `count` notices equal to `notice` came.
    bool waitFor(const QString &notice, int timeoutMs, int count = 1)
    {
        return waitUntil([&] { return notices().count(notice) >= count; }, timeoutMs);
    }

private:
    QTemporaryDir m_folder;
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_notices;
};
