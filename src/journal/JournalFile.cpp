#include "journal/JournalFile.h"

#include "journal/Journal.h"
#include "platform/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoris::journal {

namespace {

// A file bigger than this is read from its end only: the journal's own files
// never are, but --journal must not read a huge foreign file whole.
constexpr qint64 ReadLimit = 4 * JournalFile::RotationSize;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Up to `count` last lines of one file, oldest first.
QStringList lastLinesOf(QFile &file, int count)
{
    const qint64 size = file.size();
    const bool cut = size > ReadLimit;
    if (cut)
        file.seek(size - ReadLimit);
    QList<QByteArray> lines = file.readAll().split('\n');
    if (cut && !lines.isEmpty())
        lines.removeFirst(); // the rest of a line that began before the part read
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast(); // after the final newline
    QStringList texts;
    const qsizetype first = qMax<qsizetype>(0, lines.size() - count);
    for (qsizetype i = first; i < lines.size(); ++i)
        texts.append(QString::fromUtf8(lines.at(i)));
    return texts;
}

// What is at `name` when it is not a regular file, for the reason a journal
// file is not used; empty for a regular file or when nothing is there.
QString kindOfNonRegular(const QByteArray &name)
{
    struct stat status;
    if (::lstat(name.constData(), &status) != 0 || S_ISREG(status.st_mode))
        return {};
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("a named pipe");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(status.st_mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

// Opens one of the journal's files, which must be a regular file in its own
// right: a link is not followed (the journal never writes into, nor prints,
// what a link points to) and a pipe neither waits for its other end nor is
// used. Returns the descriptor, or -1 with the reason in *error.
int openRegular(const QString &path, int flags, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // Look first, so that a device node is not even opened; what is opened
    // is checked again below, as the name may have been swapped meanwhile.
    if (const QString kind = kindOfNonRegular(name); !kind.isEmpty()) {
        *error = kind + QStringLiteral(", not a regular file");
        return -1;
    }
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    const int openError = errno;
    struct stat status;
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        return fd;
    if (fd >= 0)
        ::close(fd);
    // ELOOP (a link), ENXIO (a pipe nobody reads), EISDIR and an opened
    // non-file all say the same: something other than a journal is there.
    const QString kind = kindOfNonRegular(name);
    *error = kind.isEmpty() ? systemError(fd >= 0 ? EINVAL : openError)
                            : kind + QStringLiteral(", not a regular file");
    return -1;
}

bool openForReading(QFile &file, const QString &name, QString *error)
{
    QString reason;
    const int fd = openRegular(name, O_RDONLY, &reason);
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    if (fd >= 0) {
        reason = file.errorString();
        ::close(fd);
    }
    *error = QStringLiteral("cannot read %1: %2").arg(name, reason);
    return false;
}

// Whether anything (a dangling link included) is at `name`.
bool isPresent(const QString &name)
{
    struct stat status;
    return ::lstat(QFile::encodeName(name).constData(), &status) == 0;
}

} // namespace

JournalFile::JournalFile(const QString &path) : m_path(path) {}

JournalFile::~JournalFile()
{
    closeFile();
}

QString JournalFile::rotatedPath(const QString &path, int generation)
{
    return path + u'.' + QString::number(generation);
}

bool JournalFile::append(const QByteArray &line)
{
    if (!ensureOpen())
        return false;
    if (rotateBefore(line.size()) && !ensureOpen())
        return false;

    // A line cut short by an earlier failure (a full disk) is ended first, so
    // that this one starts a line of its own.
    const QByteArray bytes = m_lineOpen ? '\n' + line : line;
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            m_lineOpen = m_lineOpen || left < bytes.size();
            return fail(QStringLiteral("cannot write %1").arg(m_path), error);
        }
        data += written;
        left -= written;
    }
    m_lineOpen = false;
    m_error.clear();
    return true;
}

bool JournalFile::ensureOpen()
{
    if (m_fd >= 0) {
        // Someone removed the file: start a new one where the journal belongs.
        struct stat status;
        if (::fstat(m_fd, &status) == 0 && status.st_nlink > 0)
            return true;
        closeFile();
    }
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no folder for the journal (%1)")
                      .arg(platform::UserFolders::noBaseFolderReason(StateHomeVariable));
        return false;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QString reason;
    m_fd = openRegular(m_path, O_WRONLY | O_APPEND | O_CREAT, &reason);
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(m_path, reason);
        return false;
    }
    return true;
}

// Whether the file was moved aside because `lineSize` more bytes would take
// it past RotationSize. A line longer than that still goes whole into an
// empty file rather than being split.
bool JournalFile::rotateBefore(qint64 lineSize)
{
    struct stat status;
    if (::fstat(m_fd, &status) != 0)
        return false;
    const qint64 size = status.st_size;
    if (size == 0 || size + lineSize <= RotationSize)
        return false;
    rotate();
    return true;
}

void JournalFile::rotate()
{
    // Only names are moved and removed here, never opened, so a link or a
    // pipe among the old files is moved along (or dropped) as it is, and what
    // a link points to is never touched.
    closeFile();
    ::unlink(QFile::encodeName(rotatedPath(m_path, KeptOldFiles)).constData());
    for (int generation = KeptOldFiles - 1; generation >= 1; --generation) {
        const QByteArray from = QFile::encodeName(rotatedPath(m_path, generation));
        const QByteArray to = QFile::encodeName(rotatedPath(m_path, generation + 1));
        ::rename(from.constData(), to.constData());
    }
    // When this fails the lines go on into the full file: better too big a
    // journal than lines lost.
    const QByteArray current = QFile::encodeName(m_path);
    const QByteArray first = QFile::encodeName(rotatedPath(m_path, 1));
    ::rename(current.constData(), first.constData());
    m_lineOpen = false;
}

void JournalFile::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool JournalFile::fail(const QString &what, int error)
{
    m_error = what + QStringLiteral(": ") + systemError(error);
    return false;
}

JournalFile::Tail JournalFile::lastLines(const QString &path, int count)
{
    Tail tail;
    for (int generation = 0; generation <= KeptOldFiles && tail.lines.size() < count;
         ++generation) {
        const QString name = generation == 0 ? path : rotatedPath(path, generation);
        if (!isPresent(name))
            continue; // a rotation cut short may leave a gap; older files still count
        tail.found = true;
        QFile file;
        if (!openForReading(file, name, &tail.error))
            break;
        tail.lines = lastLinesOf(file, count - int(tail.lines.size())) + tail.lines;
    }
    return tail;
}

} // namespace talvoris::journal
