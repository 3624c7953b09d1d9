#include "journal/Journal.h"

#include "journal/JournalFile.h"
#include "platform/UserFolders.h"

#include <QMutex>
#include <QMutexLocker>

#include <memory>

Q_LOGGING_CATEGORY(lcJournal, "talvoris.journal", QtInfoMsg)

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// The process's journal. Lines are rare (events, not ticks), so one lock
// around the whole write costs nothing and keeps lines from interleaving.
struct State
{
    QMutex mutex;
    std::unique_ptr<JournalFile> file;
    bool failing = false; // the last write to the file failed and was reported
    Journal::Clock clock;
};

State &state()
{
    static State instance;
    return instance;
}

QDateTime now()
{
    State &s = state();
    return s.clock ? s.clock() : QDateTime::currentDateTime();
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
void appendToFile(State &s, const QString &line)
{
    if (!s.file)
        return;
    if (s.file->append(line.toUtf8() + '\n')) {
        s.failing = false;
        return;
    }
    if (!s.failing)
        qCWarning(lcJournal).noquote()
            << "journal file not written, lines go to standard error only:"
            << s.file->errorString();
    s.failing = true;
}

} // namespace

namespace Journal {

QString pathIn(const QString &stateHome)
{
    return UserFolders::vendorFolderIn(stateHome) + QStringLiteral("/talvoris.log");
}

QString defaultPath()
{
    const QString stateHome =
        UserFolders::baseFolder(StateHomeVariable, QStringLiteral("/.local/state"));
    return stateHome.isEmpty() ? QString() : pathIn(stateHome);
}

void open(const QString &path)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.file = path.isEmpty() ? nullptr : std::make_unique<JournalFile>(path);
    s.failing = false;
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

void write(const QString &event)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const QString line = lineFor(now(), event);
    qCInfo(lcJournal).noquote() << line;
    appendToFile(s, line);
}

void setClock(Clock clock)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.clock = std::move(clock);
}

} // namespace Journal
