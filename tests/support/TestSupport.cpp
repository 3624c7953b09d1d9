/*
 * Helpers for tests that wait on Qt events, handle files or start programs; the text and asserting
 * variants build on the byte functions.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Tested before the deadline, so a timeout of 0 still checks once.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // With no events pending, processEvents returns at once; the pause keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString readFile(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Empty input succeeds, since 0 bytes written equals its size.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // A fatal failure leaves only this function; the calling test runs on.
    ASSERT_TRUE(writeBytes(path, bytes)) << path.toStdString();
}

void setProgramOfItsOwn(QProcessEnvironment &environment, const QString &runtimeFolder)
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/talvoris-test-bus"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
}
