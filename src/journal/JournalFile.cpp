#include "journal/JournalFile.h"

#include "journal/Journal.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Opens one of the journal's files for reading. Only a regular file is
// opened: a pipe in its place would keep --journal waiting for a writer.
bool openForReading(QFile &file, const QString &name, QString *error)
{
    QString reason;
    if (!QFileInfo(name).isFile())
        reason = QStringLiteral("not a regular file");
    else if (!SafeFile::openForReading(file, name))
        reason = systemError(errno); // the regular file's open() failed and said why
    else
        return true;
    *error = QStringLiteral("cannot read %1: %2").arg(name, reason);
    return false;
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
                      .arg(UserFolders::noBaseFolderReason(Journal::StateHomeVariable));
        return false;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray name = QFile::encodeName(m_path);
    do {
        m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        return fail(QStringLiteral("cannot open %1").arg(m_path), errno);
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
    closeFile();
    QFile::remove(rotatedPath(m_path, KeptOldFiles));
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
        if (!QFile::exists(name))
            continue; // a rotation cut short may leave a gap; older files still count
        tail.found = true;
        QFile file;
        if (!openForReading(file, name, &tail.error))
            break;
        tail.lines = lastLinesOf(file, count - int(tail.lines.size())) + tail.lines;
    }
    return tail;
}
