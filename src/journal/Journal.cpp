#include "journal/Journal.h"

#include "journal/JournalFile.h"
#include "platform/Clock.h"
#include "platform/UserFolders.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace talvoris::journal {

Q_LOGGING_CATEGORY(lcJournal, "talvoris.journal", QtInfoMsg)

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Qt's own message pattern, as it stands when nobody set one.
const QString QtDefaultPattern = QStringLiteral("%{if-category}%{category}: %{endif}%{message}");

// The syslog priority of each message's type in front, for a standard error
// that the systemd journal reads: every message on standard error carries its
// level there, the journal's copies and Qt's own warnings alike. No category
// name: journald records which program wrote the line, and the name would
// only push the event to the right. (QT_MESSAGE_PATTERN, when set, still
// wins: Qt prefers it.)
QString systemJournalPattern()
{
    const auto when = [](const char *type, Level level) {
        return QStringLiteral("%{if-%1}%2%{endif}")
            .arg(QLatin1String(type), QString::fromLatin1(priorityPrefix(level)));
    };
    return QStringLiteral("%{if-debug}<7>%{endif}") + when("info", Level::Info) +
           when("warning", Level::Warning) + when("critical", Level::Error) +
           QStringLiteral("%{if-fatal}<2>%{endif}%{message}");
}

// The process's journal. Lines are rare (events, not ticks), so one lock
// around the whole write costs nothing and keeps lines from interleaving.
struct State
{
    QMutex mutex;
    std::unique_ptr<JournalFile> file;
    bool failing = false; // the last write to the file failed and was reported
    bool copyToStandardError = true;
    bool patternSet = false; // systemJournalPattern() is Qt's message pattern
    // Standard error is the systemd journal, which stamps each line itself:
    // the copies go there without the program's own time stamp.
    bool toSystemJournal = false;
    // The clocks of the scopes alive, the newest last: it stamps the lines.
    std::vector<const platform::Clock *> clocks;
};

State &state()
{
    static State instance;
    return instance;
}

QDateTime now()
{
    State &s = state();
    // A clock that cannot be read stamps the line with the system's time
    // rather than with none.
    const QDateTime stamp = s.clocks.empty() ? QDateTime() : s.clocks.back()->localTime();
    return stamp.isValid() ? stamp : platform::Clock::system().localTime();
}

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

QString escaped(char16_t c)
{
    if (c <= 0xff)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

// Reports a file that stopped taking lines once, and again only after it took
// one in between, so a full disk does not double every line on standard error.
// Whether the line reached the file.
bool appendToFile(State &s, const QString &line)
{
    if (!s.file)
        return false;
    if (s.file->append(line.toUtf8() + '\n')) {
        s.failing = false;
        return true;
    }
    // An error, not a warning: every line from here on is missing from the file.
    if (!s.failing)
        qCCritical(lcJournal).noquote()
            << "journal file not written, lines go to standard error only:"
            << s.file->errorString();
    s.failing = true;
    return false;
}

// "1234:5678", as systemd puts it in JOURNAL_STREAM: the device and inode of
// the stream it connected to the program's standard output and error.
bool isStream(const struct stat &status, const QByteArray &journalStream)
{
    const QList<QByteArray> parts = journalStream.split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    return deviceOk && inodeOk && device == qulonglong(status.st_dev) &&
           inode == qulonglong(status.st_ino);
}

bool copiesWanted()
{
    if (qgetenv(CopyToStandardErrorVariable) == "1")
        return true;
    return isTerminalOrSystemJournal(STDERR_FILENO, qgetenv("JOURNAL_STREAM"));
}

// Priorities only where the systemd journal reads them: on a terminal or in
// a file they would be noise in front of every line. A pattern this journal
// did not set is left alone.
void usePriorities(State &s)
{
    s.toSystemJournal = isSystemJournal(STDERR_FILENO, qgetenv("JOURNAL_STREAM"));
    if (s.toSystemJournal) {
        qSetMessagePattern(systemJournalPattern());
        s.patternSet = true;
    } else if (s.patternSet) {
        qSetMessagePattern(QtDefaultPattern);
        s.patternSet = false;
    }
}

void copyThroughLogging(Level level, const QString &line)
{
    switch (level) {
    case Level::Info:
        qCInfo(lcJournal).noquote() << line;
        return;
    case Level::Warning:
        qCWarning(lcJournal).noquote() << line;
        return;
    case Level::Error:
        qCCritical(lcJournal).noquote() << line;
        return;
    }
    qCInfo(lcJournal).noquote() << line;
}

} // namespace

QString pathIn(const QString &stateHome)
{
    return platform::UserFolders::vendorFolderIn(stateHome) + QStringLiteral("/talvoris.log");
}

QString defaultPath()
{
    const QString stateHome =
        platform::UserFolders::baseFolder(StateHomeVariable, QStringLiteral("/.local/state"));
    return stateHome.isEmpty() ? QString() : pathIn(stateHome);
}

void open(const QString &path)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.file = path.isEmpty() ? nullptr : std::make_unique<JournalFile>(path);
    s.failing = false;
    s.copyToStandardError = copiesWanted();
    usePriorities(s);
}

void close()
{
    open(QString());
}

QString path()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.file ? s.file->path() : QString();
}

QString withoutControlCharacters(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            clean += escaped(c.unicode());
        else
            clean += c;
    }
    return clean;
}

QString lineFor(const QDateTime &time, const QString &event)
{
    return time.toString(TimeFormat) + u' ' + withoutControlCharacters(event);
}

void write(const QString &event, Level level)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const QString line = lineFor(now(), event);
    // A line the file did not take goes to standard error whatever it is:
    // there it is at least not lost.
    if (!appendToFile(s, line) || s.copyToStandardError)
        copyThroughLogging(level, s.toSystemJournal ? withoutControlCharacters(event) : line);
}

void fatal(const QString &message)
{
    const bool systemJournal = isSystemJournal(STDERR_FILENO, qgetenv("JOURNAL_STREAM"));
    const QByteArray line = (systemJournal ? priorityPrefix(Level::Error) : QByteArray()) +
                            withoutControlCharacters(message).toLocal8Bit() + '\n';
    // Unbuffered and whole: the process usually ends right after.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), line.size());
}

QByteArray priorityPrefix(Level level)
{
    switch (level) {
    case Level::Info:
        return QByteArrayLiteral("<6>");
    case Level::Warning:
        return QByteArrayLiteral("<4>");
    case Level::Error:
        return QByteArrayLiteral("<3>");
    }
    return QByteArrayLiteral("<6>");
}

QDateTime currentTime()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return now();
}

bool isTerminalOrSystemJournal(int fd, const QByteArray &journalStream)
{
    return ::isatty(fd) || isSystemJournal(fd, journalStream);
}

bool isSystemJournal(int fd, const QByteArray &journalStream)
{
    struct stat status;
    return !journalStream.isEmpty() && ::fstat(fd, &status) == 0 && isStream(status, journalStream);
}

ClockScope::ClockScope(const platform::Clock &clock) : m_clock(clock)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.clocks.push_back(&m_clock);
}

ClockScope::~ClockScope()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // Scopes may end in any order: this one's clock goes wherever it stands.
    const auto mine = std::find(s.clocks.rbegin(), s.clocks.rend(), &m_clock);
    if (mine != s.clocks.rend())
        s.clocks.erase(std::next(mine).base());
}

} // namespace talvoris::journal
