#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

inline bool isFifo(const QString &path)
{
    struct stat st;
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A named pipe in place of one of the program's files. Opening it for reading
// waits for a writer; so that a test of code that does so fails instead of
// hanging, a watchdog thread opens the pipe for writing (and closes it again)
// once `releaseAfter` has passed, which ends any such wait.
class FifoInPlace
{
public:
    explicit FifoInPlace(const QString &path,
                         std::chrono::milliseconds releaseAfter = std::chrono::seconds(3))
        : m_path(path.toLocal8Bit())
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_watchdog = std::thread([this, releaseAfter] { release(releaseAfter); });
    }
    ~FifoInPlace()
    {
        m_done = true;
        m_watchdog.join();
    }
    FifoInPlace(const FifoInPlace &) = delete;
    FifoInPlace &operator=(const FifoInPlace &) = delete;

    bool made() const { return m_made; }

private:
    void release(std::chrono::milliseconds after)
    {
        const auto deadline = std::chrono::steady_clock::now() + after;
        while (!m_done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A write-only open without blocking succeeds only while a reader waits.
        while (!m_done) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_done{false};
    std::thread m_watchdog;
};
