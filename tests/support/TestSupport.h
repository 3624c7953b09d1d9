#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

// Runs the event loop until the condition holds or the time is up; returns
// whether it held. Use instead of fixed sleeps.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

inline QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// The whole file; "<missing>" when it cannot be read, so that a missing file
// never passes for an empty one.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The whole file as UTF-8 text ("<missing>" when it cannot be read).
inline QString readFile(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

// Writes the file anew, making its folder first; whether all of it was written.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Writes the file anew or fails the test.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(writeBytes(path, bytes)) << path.toStdString();
}

// Makes a started program one of its own: offscreen, no session bus and a
// runtime folder of its own, so neither another test's program nor one the
// developer runs holds the single-instance lock or answers for it.
inline void setProgramOfItsOwn(QProcessEnvironment &environment, const QString &runtimeFolder)
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/talvoris-test-bus"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
}

// Durations in failure messages as milliseconds ("449.87 ms") instead of their
// raw bytes. GoogleTest finds a PrintTo or operator<< only in the value's own
// namespace, and std::chrono is not ours to add to, so this tells its printer.
namespace testing::internal {
template <typename Rep, typename Period> class UniversalPrinter<std::chrono::duration<Rep, Period>>
{
public:
    static void Print(const std::chrono::duration<Rep, Period> &duration, std::ostream *os)
    {
        *os << std::chrono::duration<double, std::milli>(duration).count() << " ms";
    }
};
} // namespace testing::internal
