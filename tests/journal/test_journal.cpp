#include <gtest/gtest.h>

#include "journal/DevicePresence.h"
#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "journal/JournalFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>
#include <functional>

namespace {

const QDateTime FixedTime(QDate(2026, 12, 17), QTime(7, 30, 0, 12));
const QString FixedStamp = QStringLiteral("2026-12-17 07:30:00.012 ");

struct LoggedMessage
{
    QtMsgType type;
    QString text;
};

QList<LoggedMessage> g_logged;
QtMessageHandler g_previousHandler = nullptr;

// Keeps what the journal hands to Qt's logging, and lets everything else through.
void captureJournalMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category) == "talvoris.journal")
        g_logged.append({type, text});
    else if (g_previousHandler)
        g_previousHandler(type, context, text);
}

QList<QByteArray> fileLines(const QString &path)
{
    QList<QByteArray> lines = readBytes(path).split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QList<LoggedMessage> loggedOfType(QtMsgType type)
{
    QList<LoggedMessage> found;
    for (const LoggedMessage &message : g_logged)
        if (message.type == type)
            found.append(message);
    return found;
}

// A journal file of its own in a fresh state folder, a fixed clock and the
// logging output caught, for each test.
class JournalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.path() + "/state/Veltrona/talvoris.log";
        g_logged.clear();
        g_previousHandler = qInstallMessageHandler(captureJournalMessages);
        Journal::setClock([] { return FixedTime; });
        Journal::open(path);
    }
    void TearDown() override
    {
        Journal::close();
        Journal::setClock({});
        qInstallMessageHandler(g_previousHandler);
    }

    QString older(int generation) const { return JournalFile::rotatedPath(path, generation); }

    QTemporaryDir dir;
    QString path;
};

struct EventCase
{
    const char *name;
    std::function<void()> write;
    const char *line; // after the time stamp
};

void PrintTo(const EventCase &c, std::ostream *os)
{
    *os << c.name;
}

class JournalEventLine : public JournalTest, public ::testing::WithParamInterface<EventCase>
{
};

// The wording is what engineers and scripts search for, so it is fixed here;
// the line reaches both the file and the logging category, whole and alike.
TEST_P(JournalEventLine, IsOneLineInTheFileAndOnStandardError)
{
    GetParam().write();
    const QString expected = FixedStamp + QString::fromUtf8(GetParam().line);
    EXPECT_EQ(QString::fromUtf8(readBytes(path)), expected + '\n');
    ASSERT_EQ(g_logged.size(), 1);
    EXPECT_EQ(g_logged[0].type, QtInfoMsg);
    EXPECT_EQ(g_logged[0].text, expected);
}

using Journal::CommandSource;

INSTANTIATE_TEST_SUITE_P(
    Events, JournalEventLine,
    ::testing::Values(
        EventCase{"started", [] { Journal::programStarted("1.0.0"); },
                  "program started, version 1.0.0"},
        EventCase{"ended", [] { Journal::programEnded("1.0.0"); }, "program ended, version 1.0.0"},
        EventCase{"lost", [] { Journal::deviceLost("192.168.1.20"); },
                  "device lost at 192.168.1.20: Device not found."},
        EventCase{"lostNoAddress", [] { Journal::deviceLost(""); },
                  "device lost: Device not found."},
        EventCase{"found", [] { Journal::deviceFound("192.168.1.20", 125300); },
                  "device found again at 192.168.1.20, away 2 min 5 s"},
        EventCase{"presetTimetable",
                  [] { Journal::presetSent(CommandSource::Timetable, 35, "4 User: Talk", true); },
                  "preset 35 (4 User: Talk) sent by timetable: taken"},
        EventCase{
            "presetBusRefused",
            [] { Journal::presetSent(CommandSource::Bus, 3, "", false, "connection refused"); },
            "preset 3 sent by bus: not taken (connection refused)"},
        EventCase{"presetAfterOutage",
                  [] { Journal::presetSent(CommandSource::AfterOutage, 40, "9 User: N", true); },
                  "preset 40 (9 User: N) sent by delivery after an outage: taken"},
        EventCase{"presetCommandLine",
                  [] { Journal::presetSent(CommandSource::CommandLine, 0, "1 Factory: A", false); },
                  "preset 0 (1 Factory: A) sent by command line: not taken"},
        EventCase{"presetSentUnanswered",
                  [] {
                      Journal::presetSent(CommandSource::Operator, 35, "4 User: Talk",
                                          Journal::CommandOutcome::SentUnanswered,
                                          "No complete answer within 3000 ms");
                  },
                  "preset 35 (4 User: Talk) sent by operator: sent, no complete answer (No "
                  "complete answer within 3000 ms)"},
        EventCase{"monoSentUnanswered",
                  [] {
                      Journal::monoSent(CommandSource::Timetable, true,
                                        Journal::CommandOutcome::SentUnanswered);
                  },
                  "mono on sent by timetable: sent, no complete answer"},
        EventCase{"pendingPresetDropped",
                  [] { Journal::pendingPresetDropped(35, "", "device changed to 10.0.0.2"); },
                  "pending preset 35 dropped: device changed to 10.0.0.2"},
        EventCase{"pendingMonoDropped",
                  [] { Journal::pendingMonoDropped(true, "schedule mode switched off"); },
                  "pending mono on dropped: schedule mode switched off"},
        EventCase{"monoOperator", [] { Journal::monoSent(CommandSource::Operator, true, true); },
                  "mono on sent by operator: taken"},
        EventCase{"monoTimetableFailed",
                  [] { Journal::monoSent(CommandSource::Timetable, false, false, "time-out"); },
                  "mono off sent by timetable: not taken (time-out)"},
        EventCase{"catalogue", [] { Journal::catalogueLoaded("10.0.0.5:8080", 20); },
                  "catalogue loaded from 10.0.0.5:8080: 20 presets"},
        EventCase{"catalogueOne", [] { Journal::catalogueLoaded("", 1); },
                  "catalogue loaded: 1 preset"},
        EventCase{"timetable", [] { Journal::timetableLoaded("/c/Veltrona/Week.sch"); },
                  "timetable loaded: /c/Veltrona/Week.sch"},
        EventCase{"noTimetable", [] { Journal::timetableMissing(); },
                  "timetable loaded: none found"},
        EventCase{"saved", [] { Journal::timetableSaved("/c/Veltrona/Monday.sch"); },
                  "timetable saved: /c/Veltrona/Monday.sch"},
        EventCase{"saveFailed",
                  [] {
                      Journal::timetableSaveFailed("/c/Veltrona/Monday.sch",
                                                   "No space left on device");
                  },
                  "timetable save failed: /c/Veltrona/Monday.sch (No space left on device)"},
        EventCase{"settings",
                  [] { Journal::settingsWriteFailed("/c/Veltrona/Marlo.ini", "Settings/hostIP"); },
                  "settings write failed: /c/Veltrona/Marlo.ini (Settings/hostIP)"}),
    [](const ::testing::TestParamInfo<EventCase> &info) { return std::string(info.param.name); });

TEST_F(JournalTest, TimeStampsAreLocalTimeToTheMillisecond)
{
    const struct
    {
        QDateTime time;
        const char *stamp;
    } cases[] = {
        {QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 7)), "2026-01-02 03:04:05.007"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)), "2026-12-31 23:59:59.999"},
        {QDateTime(QDate(2027, 1, 1), QTime(0, 0)), "2027-01-01 00:00:00.000"},
    };
    for (const auto &c : cases) {
        Journal::setClock([&] { return c.time; });
        Journal::write("tick");
    }
    const QList<QByteArray> lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i], QByteArray(cases[i].stamp) + " tick");

    // The system clock, read in local time: five and a half hours east of UTC.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "XST-05:30");
    tzset();
    Journal::setClock({});
    const QDateTime before = QDateTime::currentDateTimeUtc();
    Journal::write("now");
    qputenv("TZ", savedZone);
    if (savedZone.isNull())
        qunsetenv("TZ");
    tzset();
    const QByteArray stamp = fileLines(path).constLast().left(23);
    const QDateTime written = QDateTime::fromString(QString::fromLatin1(stamp),
                                                    QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QDateTime asUtc(written.date(), written.time(), Qt::UTC);
    const qint64 offset = before.msecsTo(asUtc);
    EXPECT_GE(offset, 19800000 - 100) << stamp.toStdString();
    EXPECT_LE(offset, 19800000 + 5000) << stamp.toStdString();
}

struct DurationCase
{
    qint64 milliseconds;
    const char *text;
};

TEST(JournalDuration, ShowsTheTimeAwayReadably)
{
    const DurationCase cases[] = {
        {0, "0.000 s"},
        {4250, "4.250 s"},
        {59999, "59.999 s"},
        {60000, "1 min 0 s"},
        {125300, "2 min 5 s"},
        {3725000, "1 h 2 min 5 s"},
        {3600000, "1 h 0 min 0 s"},
        {86400000 + 12000, "1 d 0 h 0 min 12 s"},
        {-5, "0.000 s"},
    };
    for (const DurationCase &c : cases)
        EXPECT_EQ(Journal::durationText(c.milliseconds), QString::fromUtf8(c.text))
            << c.milliseconds;
}

// A device or file name from outside can hold anything; it must neither
// break a line nor forge one, nor send a terminal escape to whoever reads
// the journal.
TEST_F(JournalTest, ControlCharactersInNamesStayOnOneLine)
{
    const struct
    {
        QString name;
        const char *shown;
    } cases[] = {
        {QStringLiteral("Week\n2026-12-17 07:30:00.012 program ended, version 9"),
         "Week\\x0a2026-12-17 07:30:00.012 program ended, version 9"},
        {QStringLiteral("a\rb\tc"), "a\\x0db\\x09c"},
        {QStringLiteral("\x1b[2Jred"), "\\x1b[2Jred"},
        {QStringLiteral("del\x7f") + QChar(0x85) + QChar(0x2028) + QChar(0x2029) + "end",
         "del\\x7f\\x85\\u2028\\u2029end"},
        {QStringLiteral("Sendung Ä–Ö ✓"), "Sendung Ä–Ö ✓"},
    };
    for (const auto &c : cases)
        Journal::timetableLoaded(c.name);

    const QList<QByteArray> lines = fileLines(path);
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString expected =
            FixedStamp + "timetable loaded: " + QString::fromUtf8(cases[i].shown);
        EXPECT_EQ(QString::fromUtf8(lines[i]), expected);
        EXPECT_EQ(g_logged[i].text, expected);
    }
}

QString numberedLine(int n)
{
    return QStringLiteral("line %1 %2").arg(n, 6, 10, QLatin1Char('0')).arg(QString(1000, u'x'));
}

// The number a well-formed numbered line carries; -1 for anything else.
int lineNumber(const QByteArray &line, int padding)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} line (\\d+) (x*)$"));
    const QRegularExpressionMatch match = shape.match(QString::fromUtf8(line));
    if (!match.hasMatch() || match.capturedLength(2) != padding)
        return -1;
    return match.captured(1).toInt();
}

// The journal's files from the oldest to the current one.
QStringList filesOldestFirst(const QString &path)
{
    QStringList files;
    for (int generation = JournalFile::KeptOldFiles; generation >= 1; --generation)
        if (QFileInfo::exists(JournalFile::rotatedPath(path, generation)))
            files << JournalFile::rotatedPath(path, generation);
    if (QFileInfo::exists(path))
        files << path;
    return files;
}

// Every file ends with a whole line, and the numbers run on without a gap
// from file to file; returns the numbers, or fails.
QList<int> checkNumberedLines(const QString &path, int padding)
{
    QList<int> numbers;
    for (const QString &file : filesOldestFirst(path)) {
        const QByteArray bytes = readBytes(file);
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n')) << file.toStdString();
        for (const QByteArray &line : fileLines(file)) {
            const int n = lineNumber(line, padding);
            EXPECT_GE(n, 0) << file.toStdString() << ": " << line.left(80).toStdString();
            if (!numbers.isEmpty()) {
                EXPECT_EQ(n, numbers.constLast() + 1) << file.toStdString();
            }
            numbers.append(n);
        }
    }
    return numbers;
}

TEST_F(JournalTest, RotatesAtOneMebibyteKeepingThreeOldFiles)
{
    const int lineSize = int(Journal::lineFor(FixedTime, numberedLine(0)).toUtf8().size()) + 1;
    const int count = int(4.5 * JournalFile::RotationSize / lineSize);
    for (int n = 0; n < count; ++n)
        Journal::write(numberedLine(n));

    for (int generation = 1; generation <= 3; ++generation) {
        const QFileInfo old(older(generation));
        ASSERT_TRUE(old.exists()) << generation;
        // Full, but never past the limit: a line that does not fit starts the next file.
        EXPECT_LE(old.size(), JournalFile::RotationSize);
        EXPECT_GT(old.size(), JournalFile::RotationSize - lineSize);
    }
    EXPECT_FALSE(QFileInfo::exists(older(4)));
    EXPECT_LE(QFileInfo(path).size(), JournalFile::RotationSize);

    const QList<int> numbers = checkNumberedLines(path, 1000);
    ASSERT_FALSE(numbers.isEmpty());
    EXPECT_EQ(numbers.constLast(), count - 1); // the newest line is in talvoris.log
    EXPECT_EQ(lineNumber(fileLines(path).constLast(), 1000), count - 1);
    EXPECT_GT(numbers.constFirst(), 0); // the oldest file was dropped
    EXPECT_EQ(g_logged.size(), count);  // standard error had every line
}

TEST_F(JournalTest, AnUnwritableFolderCostsOnlyTheFile)
{
    // A file where the journal's folder belongs: no one, root included, can
    // create the journal in it.
    writeFile(dir.path() + "/state", "in the way");
    EXPECT_NO_THROW({
        Journal::programStarted("1.0.0");
        Journal::deviceLost("10.0.0.1");
        Journal::catalogueLoaded("10.0.0.1", 3);
    });
    EXPECT_EQ(loggedOfType(QtInfoMsg).size(), 3);
    const QList<LoggedMessage> warnings = loggedOfType(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1); // said once, not with every line
    EXPECT_TRUE(warnings[0].text.contains(path)) << warnings[0].text.toStdString();

    // Once the folder can be made, the journal is written from the next line on.
    ASSERT_TRUE(QFile::remove(dir.path() + "/state"));
    Journal::programEnded("1.0.0");
    EXPECT_EQ(fileLines(path),
              QList<QByteArray>{FixedStamp.toUtf8() + "program ended, version 1.0.0"});
}

TEST_F(JournalTest, WithoutAFileLinesGoToStandardErrorOnly)
{
    Journal::open(QString());
    EXPECT_EQ(Journal::path(), QString());
    Journal::timetableMissing();
    ASSERT_EQ(g_logged.size(), 1);
    EXPECT_EQ(g_logged[0].text, FixedStamp + "timetable loaded: none found");
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(JournalTest, AJournalRemovedWhileOpenIsStartedAgain)
{
    Journal::write("first");
    ASSERT_TRUE(QFile::remove(path));
    Journal::write("second");
    EXPECT_EQ(fileLines(path), QList<QByteArray>{FixedStamp.toUtf8() + "second"});
}

// A process that writes lines and is killed with SIGKILL, which no program
// can catch or flush after.
class JournalCrash : public JournalTest
{
protected:
    void start(int count, int padding)
    {
        writer.setStandardErrorFile(QProcess::nullDevice());
        writer.start(QStringLiteral(JOURNAL_WRITER),
                     {path, QString::number(count), QString::number(padding)});
        ASSERT_TRUE(writer.waitForStarted(10000));
    }
    void killWriter()
    {
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
    }
    void TearDown() override
    {
        if (writer.state() != QProcess::NotRunning) {
            writer.kill();
            writer.waitForFinished();
        }
        JournalTest::TearDown();
    }

    QProcess writer;
};

TEST_F(JournalCrash, EveryLineWrittenBeforeAKillIsInTheFile)
{
    start(300, 40);
    ASSERT_TRUE(writer.waitForReadyRead(30000));
    EXPECT_EQ(writer.readAllStandardOutput(), "written 300\n");
    killWriter();
    const QList<int> numbers = checkNumberedLines(path, 40);
    ASSERT_EQ(numbers.size(), 300);
    EXPECT_EQ(numbers.constFirst(), 0);
}

TEST_F(JournalCrash, AKillWhileWritingAndRotatingLeavesOnlyWholeLines)
{
    start(0, 500);
    const auto written = [&] {
        qint64 total = 0;
        for (const QString &file : filesOldestFirst(path))
            total += QFileInfo(file).size();
        return total;
    };
    QDeadlineTimer deadline(60000);
    while (written() < JournalFile::RotationSize * 3 / 2 && !deadline.hasExpired())
        QThread::msleep(5);
    killWriter();

    ASSERT_TRUE(QFileInfo::exists(older(1))) << "the writer never reached a rotation";
    const QList<int> numbers = checkNumberedLines(path, 500);
    ASSERT_FALSE(numbers.isEmpty());
    EXPECT_EQ(numbers.constFirst(), 0);
}

TEST_F(JournalTest, APollingWeekWritesOnlyTheChanges)
{
    qint64 now = 0;
    DevicePresence presence([&] { return now; });
    const QString address = QStringLiteral("192.168.1.20");
    const auto ticks = [&](int count, bool answers) {
        for (int i = 0; i < count; ++i, now += 1000)
            answers ? presence.answered(address) : presence.notFound(address);
    };

    ticks(7 * 24 * 3600, true); // a healthy week, one answer a second
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(g_logged.isEmpty());

    const qint64 lostAt = now;
    ticks(9, false); // 15 s apart in the program; the count is what matters here
    now = lostAt + 125300;
    ticks(500, true);
    ticks(1, false);
    ticks(1, true);

    const QList<QByteArray> lines = fileLines(path);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], FixedStamp.toUtf8() + "device lost at 192.168.1.20: Device not found.");
    EXPECT_EQ(lines[1], FixedStamp.toUtf8() + "device found again at 192.168.1.20, away 2 min 5 s");
    EXPECT_EQ(lines[2], FixedStamp.toUtf8() + "device lost at 192.168.1.20: Device not found.");
    EXPECT_EQ(lines[3], FixedStamp.toUtf8() + "device found again at 192.168.1.20, away 1.000 s");
}

TEST_F(JournalTest, AFirstFailedPollIsADeviceLost)
{
    DevicePresence presence([] { return qint64(0); });
    presence.notFound("10.0.0.9");
    presence.notFound("10.0.0.9");
    EXPECT_TRUE(presence.isLost());
    EXPECT_EQ(fileLines(path), QList<QByteArray>{FixedStamp.toUtf8() +
                                                 "device lost at 10.0.0.9: Device not found."});
}

struct PathCase
{
    const char *stateHome; // nullptr: unset
    const char *home;      // nullptr: unset
    const char *path;
};

TEST(JournalPath, FollowsXdgStateHomeElseHome)
{
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    const PathCase cases[] = {
        {"/srv/state", "/home/op", "/srv/state/Veltrona/talvoris.log"},
        {"/srv/state//", "/home/op", "/srv/state/Veltrona/talvoris.log"},
        {"", "/home/op", "/home/op/.local/state/Veltrona/talvoris.log"},
        {nullptr, "/home/op", "/home/op/.local/state/Veltrona/talvoris.log"},
        {"relative/state", "/home/op", "/home/op/.local/state/Veltrona/talvoris.log"},
        {nullptr, "relative", ""},
        {nullptr, nullptr, ""},
    };
    for (const PathCase &c : cases) {
        c.stateHome ? qputenv("XDG_STATE_HOME", c.stateHome) : qunsetenv("XDG_STATE_HOME");
        c.home ? qputenv("HOME", c.home) : qunsetenv("HOME");
        EXPECT_EQ(Journal::defaultPath(), QString::fromUtf8(c.path))
            << (c.stateHome ? c.stateHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    qputenv("XDG_STATE_HOME", savedState);
    qputenv("HOME", savedHome);
}

// --journal's reading: the newest lines, oldest first, on across rotations.
TEST(JournalTail, ReadsBackAcrossRotatedFiles)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/talvoris.log";
    writeFile(path, "c1\nc2\nc3\n");
    writeFile(JournalFile::rotatedPath(path, 1), "b1\nb2\nb3\nb4\nb5"); // no final newline
    writeFile(JournalFile::rotatedPath(path, 3), "a1\na2\n");           // .2 missing

    const struct
    {
        int count;
        QStringList lines;
    } cases[] = {
        {2, {"c2", "c3"}},
        {3, {"c1", "c2", "c3"}},
        {5, {"b4", "b5", "c1", "c2", "c3"}},
        {9, {"a2", "b1", "b2", "b3", "b4", "b5", "c1", "c2", "c3"}},
        {100, {"a1", "a2", "b1", "b2", "b3", "b4", "b5", "c1", "c2", "c3"}},
    };
    for (const auto &c : cases) {
        const JournalFile::Tail tail = JournalFile::lastLines(path, c.count);
        EXPECT_TRUE(tail.found);
        EXPECT_EQ(tail.error, QString());
        EXPECT_EQ(tail.lines, c.lines) << c.count;
    }

    // A rotation cut short between its renames: the older files still count.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(JournalFile::lastLines(path, 2).lines, (QStringList{"b4", "b5"}));

    const JournalFile::Tail none = JournalFile::lastLines(dir.path() + "/none.log", 5);
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.lines.isEmpty());
}

} // namespace
