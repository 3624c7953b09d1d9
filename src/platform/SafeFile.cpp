#include "platform/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoris::platform {

namespace {

bool isRegularFile(const QByteArray &nativePath)
{
    struct stat st;
    return ::stat(nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Cancels the save (the old file stays) and says why.
bool failSave(QSaveFile &file, const QString &what, const QString &reason, QString *error)
{
    file.cancelWriting();
    if (error)
        *error = QStringLiteral("cannot %1 %2: %3").arg(what, file.fileName(), reason);
    return false;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The file that `name` is the save file's temporary of (a file name, a dot and
// six ASCII letters); empty when `name` is no such temporary.
QString targetOfTemporary(const QString &name)
{
    constexpr int SuffixLetters = 6;
    const qsizetype dot = name.size() - 1 - SuffixLetters;
    if (dot < 1 || name.at(dot) != u'.')
        return {};
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        if (!isAsciiLetter(name.at(i)))
            return {};
    }
    return name.left(dot);
}

} // namespace

namespace SafeFile {

bool openForReading(QFile &file, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Look first, so that a device node is not even opened.
    if (path.isEmpty() || !isRegularFile(native))
        return false;
    // The path may have been swapped since: open without waiting (a pipe opens
    // at once this way; regular files ignore the flag) and check what was opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool replaceContents(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    // The save file's commit neither flushes nor looks at write errors first:
    // on a full disk it would put an empty file in place of the old one and
    // report success. So every step is checked here, before the rename.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failSave(file, QStringLiteral("write"), file.errorString(), error);
    if (::fsync(file.handle()) != 0)
        return failSave(file, QStringLiteral("sync"), QString::fromLocal8Bit(strerror(errno)),
                        error);
    if (file.error() != QFileDevice::NoError)
        return failSave(file, QStringLiteral("write"), file.errorString(), error);
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("cannot replace %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

int removeStaleTemporaries(const QString &folder,
                           const std::function<bool(const QString &fileName)> &isOwnFile,
                           std::chrono::seconds minimumAge, const Clock &clock)
{
    // A clock that cannot be read gives an invalid cut-off, which no file is
    // older than: nothing goes.
    const QDateTime cutOff = clock.utcTime().addSecs(-minimumAge.count());
    int removed = 0;
    // Regular files only: no folders, links, pipes or device nodes. Filtered
    // by hand: a name filter would compile a regular expression at every
    // start, which costs half a megabyte of resident memory for good.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QString target = targetOfTemporary(entry.fileName());
        if (!target.isEmpty() && isOwnFile(target) && entry.lastModified() <= cutOff &&
            QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace SafeFile

} // namespace talvoris::platform
