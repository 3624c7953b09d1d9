#include <gtest/gtest.h>

#include "device/DevicePresence.h"
#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "journal/JournalFile.h"
#include "platform/Failure.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "support/FifoSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace talvoris::device;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform;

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

// The journal's own lines among what was logged, whatever their level; not
// the notes about the file.
QList<LoggedMessage> loggedLines()
{
    QList<LoggedMessage> found;
    for (const LoggedMessage &message : g_logged)
        if (message.text.startsWith(FixedStamp))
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
        clock.setLocal(FixedTime);
        stamps.emplace(clock);
        // Most tests read the copies on standard error; those about when
        // copies are made open the journal again without this.
        savedCopySwitch = qgetenv(journal::CopyToStandardErrorVariable);
        qputenv(journal::CopyToStandardErrorVariable, "1");
        journal::open(path);
    }
    void TearDown() override
    {
        journal::close();
        stamps.reset();
        qInstallMessageHandler(g_previousHandler);
        if (savedCopySwitch.isNull())
            qunsetenv(journal::CopyToStandardErrorVariable);
        else
            qputenv(journal::CopyToStandardErrorVariable, savedCopySwitch);
    }

    QString older(int generation) const { return JournalFile::rotatedPath(path, generation); }

    QTemporaryDir dir;
    QString path;
    QByteArray savedCopySwitch;
    // The lines' stamps: FixedTime unless a test moves it.
    FakeClock clock;
    std::optional<journal::ClockScope> stamps;
};

struct EventCase
{
    const char *name;
    std::function<void()> write;
    const char *line;            // after the time stamp
    QtMsgType level = QtInfoMsg; // the copy's message type: its level in the systemd journal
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
    EXPECT_EQ(g_logged[0].type, GetParam().level);
    EXPECT_EQ(g_logged[0].text, expected);
}

using journal::CommandSource;

INSTANTIATE_TEST_SUITE_P(
    Events, JournalEventLine,
    ::testing::Values(
        EventCase{"started", [] { journal::programStarted("1.0.0"); },
                  "program started, version 1.0.0"},
        EventCase{"ended", [] { journal::programEnded("1.0.0"); }, "program ended, version 1.0.0"},
        EventCase{"endedWindowClosed",
                  [] { journal::programEnded("1.0.0", journal::EndReason::WindowClosed); },
                  "program ended, version 1.0.0 (window closed)"},
        EventCase{"endedFromTray",
                  [] { journal::programEnded("1.0.0", journal::EndReason::QuitFromTray); },
                  "program ended, version 1.0.0 (quit from the tray)"},
        EventCase{"endedBySignal",
                  [] { journal::programEnded("1.0.0", journal::EndReason::Signal, "SIGTERM"); },
                  "program ended, version 1.0.0 (signal SIGTERM)"},
        EventCase{"endedWithSession",
                  [] { journal::programEnded("1.0.0", journal::EndReason::SessionEnd); },
                  "program ended, version 1.0.0 (session end)"},
        EventCase{"lost", [] { journal::deviceLost("192.168.1.20"); },
                  "device lost at 192.168.1.20: Device not found.", QtWarningMsg},
        EventCase{"lostNoAddress", [] { journal::deviceLost(""); },
                  "device lost: Device not found.", QtWarningMsg},
        EventCase{"found", [] { journal::deviceFound("192.168.1.20", 125300); },
                  "device found again at 192.168.1.20, away 2 min 5 s"},
        EventCase{"flapping", [] { journal::deviceLostAndFoundAgain(37, QTime(10, 0)); },
                  "device lost and found again 37 times since 10:00", QtWarningMsg},
        EventCase{"flappingOnce", [] { journal::deviceLostAndFoundAgain(1, QTime(9, 5, 59)); },
                  "device lost and found again 1 time since 09:05", QtWarningMsg},
        EventCase{"stillLost", [] { journal::deviceStillLost("192.168.1.20", QTime(10, 52, 30)); },
                  "device lost at 192.168.1.20 since 10:52: Device not found.", QtWarningMsg},
        EventCase{"lostWithCause", [] { journal::deviceLost("192.168.1.20", "HTTP 503"); },
                  "device lost at 192.168.1.20: HTTP 503", QtWarningMsg},
        EventCase{"notAnswering",
                  [] { journal::deviceNotAnswering(QTime(10, 52, 30), 60, "HTTP 503"); },
                  "device not answering since 10:52 (60 s): HTTP 503", QtWarningMsg},
        EventCase{
            "deviceChanged",
            [] { journal::deviceChanged("10.0.0.2", "10.0.0.1", CommandSource::CommandLine); },
            "device changed to 10.0.0.2 by command line (was 10.0.0.1)"},
        EventCase{"deviceChosen",
                  [] { journal::deviceChanged("10.0.0.2", "", CommandSource::Operator); },
                  "device changed to 10.0.0.2 by operator (was none)"},
        EventCase{"addressRefused",
                  [] { journal::deviceAddressRefused("settings file", "it is empty"); },
                  "device address refused (settings file): it is empty", QtWarningMsg},
        EventCase{"waiting", [] { journal::waitingForWindowProgram(1234); },
                  "waiting for the window program (pid 1234) to end"},
        EventCase{"presetTimetable",
                  [] { journal::presetSent(CommandSource::Timetable, 35, "4 User: Talk", true); },
                  "preset 35 (4 User: Talk) sent: timetable: taken"},
        EventCase{
            "presetBusRefused",
            [] { journal::presetSent(CommandSource::Bus, 3, "", false, "connection refused"); },
            "preset 3 sent: bus: not taken (connection refused)", QtWarningMsg},
        EventCase{"presetAfterOutage",
                  [] { journal::presetSent(CommandSource::AfterOutage, 40, "9 User: N", true); },
                  "preset 40 (9 User: N) sent: delivery after an outage: taken"},
        EventCase{"presetCommandLine",
                  [] { journal::presetSent(CommandSource::CommandLine, 0, "1 Factory: A", false); },
                  "preset 0 (1 Factory: A) sent: command line: not taken", QtWarningMsg},
        EventCase{"presetSentUnanswered",
                  [] {
                      journal::presetSent(CommandSource::Operator, 35, "4 User: Talk",
                                          journal::CommandOutcome::SentUnanswered,
                                          "No complete answer within 3000 ms");
                  },
                  "preset 35 (4 User: Talk) sent: operator: sent, no complete answer (No "
                  "complete answer within 3000 ms)",
                  QtWarningMsg},
        EventCase{"monoSentUnanswered",
                  [] {
                      journal::monoSent(CommandSource::Timetable, true,
                                        journal::CommandOutcome::SentUnanswered);
                  },
                  "mono on sent: timetable: sent, no complete answer", QtWarningMsg},
        EventCase{"pendingPresetDropped",
                  [] { journal::pendingPresetDropped(35, "", "device changed to 10.0.0.2"); },
                  "pending preset 35 dropped: device changed to 10.0.0.2", QtWarningMsg},
        EventCase{"pendingMonoDropped",
                  [] { journal::pendingMonoDropped(true, "schedule mode switched off"); },
                  "pending mono on dropped: schedule mode switched off", QtWarningMsg},
        EventCase{"monoOperator", [] { journal::monoSent(CommandSource::Operator, true, true); },
                  "mono on sent: operator: taken"},
        EventCase{"monoTimetableFailed",
                  [] { journal::monoSent(CommandSource::Timetable, false, false, "time-out"); },
                  "mono off sent: timetable: not taken (time-out)", QtWarningMsg},
        EventCase{"catalogue", [] { journal::catalogueLoaded("10.0.0.5:8080", 20); },
                  "catalogue loaded from 10.0.0.5:8080: 20 presets"},
        EventCase{"catalogueOne", [] { journal::catalogueLoaded("", 1); },
                  "catalogue loaded: 1 preset"},
        EventCase{"timetable", [] { journal::timetableLoaded("/c/Veltrona/Week.sch"); },
                  "timetable loaded: /c/Veltrona/Week.sch"},
        EventCase{"noTimetable", [] { journal::timetableMissing(); },
                  "timetable loaded: none found", QtWarningMsg},
        EventCase{"timetableRejected", [] { journal::timetableRejected("Week.sch"); },
                  "timetable rejected: Week.sch (not a timetable of this version)", QtWarningMsg},
        EventCase{"dateTimetableRejected",
                  [] { journal::dateTimetableRejected("2026-12-25.sch", "Friday.sch"); },
                  "timetable rejected: 2026-12-25.sch (not a timetable of this version); "
                  "using Friday.sch",
                  QtWarningMsg},
        EventCase{"dateTimetableRejectedNoOther",
                  [] { journal::dateTimetableRejected("2026-12-25.sch", ""); },
                  "timetable rejected: 2026-12-25.sch (not a timetable of this version); "
                  "none found",
                  QtWarningMsg},
        EventCase{"scheduleOnOperator",
                  [] { journal::scheduleModeSwitched(true, CommandSource::Operator); },
                  "schedule mode on by operator"},
        EventCase{"scheduleOffCommandLine",
                  [] { journal::scheduleModeSwitched(false, CommandSource::CommandLine); },
                  "schedule mode off by command line"},
        EventCase{"scheduleOnStartUp",
                  [] { journal::scheduleModeSwitched(true, CommandSource::StartUp); },
                  "schedule mode on at start-up"},
        EventCase{"clockMoved",
                  [] {
                      journal::clockMoved(QDateTime(QDate(2026, 3, 2), QTime(12, 5, 10, 400)),
                                          QDateTime(QDate(2026, 3, 2), QTime(10, 6)));
                  },
                  "clock moved from 12:05:10 to 10:06:00", QtWarningMsg},
        EventCase{"clockMovedToAnotherDate",
                  [] {
                      journal::clockMoved(QDateTime(QDate(2026, 12, 16), QTime(23, 59, 10)),
                                          QDateTime(QDate(2026, 12, 17), QTime(8, 0)));
                  },
                  "clock moved from 2026-12-16 23:59:10 to 2026-12-17 08:00:00", QtWarningMsg},
        EventCase{"utcOffsetChanged",
                  [] {
                      const QDate day(2026, 10, 25);
                      journal::utcOffsetChanged(
                          QDateTime(day, QTime(3, 0), Qt::OffsetFromUTC, 7200),
                          QDateTime(day, QTime(2, 0), Qt::OffsetFromUTC, 3600));
                  },
                  "local time changed from 03:00:00 (UTC+02:00) to 02:00:00 (UTC+01:00)"},
        EventCase{"utcOffsetWest",
                  [] {
                      const QDate day(2026, 3, 8);
                      journal::utcOffsetChanged(
                          QDateTime(day, QTime(2, 0), Qt::OffsetFromUTC, -5 * 3600),
                          QDateTime(day, QTime(3, 0), Qt::OffsetFromUTC, -4 * 3600 - 1800));
                  },
                  "local time changed from 02:00:00 (UTC-05:00) to 03:00:00 (UTC-04:30)"},
        EventCase{"saved", [] { journal::timetableSaved("/c/Veltrona/Monday.sch"); },
                  "timetable saved: /c/Veltrona/Monday.sch"},
        EventCase{"saveFailed",
                  [] {
                      journal::timetableSaveFailed("/c/Veltrona/Monday.sch",
                                                   "No space left on device");
                  },
                  "timetable save failed: /c/Veltrona/Monday.sch (No space left on device)",
                  QtCriticalMsg},
        EventCase{"settings",
                  [] { journal::settingsWriteFailed("/c/Veltrona/Marlo.ini", "Settings/hostIP"); },
                  "settings write failed: /c/Veltrona/Marlo.ini (Settings/hostIP)", QtWarningMsg}),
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
        clock.setLocal(c.time);
        journal::write("tick");
    }
    const QList<QByteArray> lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i], QByteArray(cases[i].stamp) + " tick");

    // The system clock, read in local time: five and a half hours east of UTC.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "XST-05:30");
    tzset();
    stamps.reset();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    journal::write("now");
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
        EXPECT_EQ(journal::durationText(c.milliseconds), QString::fromUtf8(c.text))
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
        journal::timetableLoaded(c.name);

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
    const int lineSize = int(journal::lineFor(FixedTime, numberedLine(0)).toUtf8().size()) + 1;
    const int count = int(4.5 * JournalFile::RotationSize / lineSize);
    for (int n = 0; n < count; ++n)
        journal::write(numberedLine(n));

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
        journal::programStarted("1.0.0");
        journal::deviceLost("10.0.0.1");
        journal::catalogueLoaded("10.0.0.1", 3);
    });
    EXPECT_EQ(loggedLines().size(), 3);
    // An error: lines are missing from the file from here on.
    const QList<LoggedMessage> warnings = loggedOfType(QtCriticalMsg);
    ASSERT_EQ(warnings.size(), 1); // said once, not with every line
    EXPECT_TRUE(warnings[0].text.contains(path)) << warnings[0].text.toStdString();
    EXPECT_EQ(g_logged.size(), 4);

    // Once the folder can be made, the journal is written from the next line on.
    ASSERT_TRUE(QFile::remove(dir.path() + "/state"));
    journal::programEnded("1.0.0");
    EXPECT_EQ(fileLines(path),
              QList<QByteArray>{FixedStamp.toUtf8() + "program ended, version 1.0.0"});
}

TEST_F(JournalTest, WithoutAFileLinesGoToStandardErrorOnly)
{
    journal::open(QString());
    EXPECT_EQ(journal::path(), QString());
    journal::timetableMissing();
    ASSERT_EQ(g_logged.size(), 1);
    EXPECT_EQ(g_logged[0].text, FixedStamp + "timetable loaded: none found");
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(JournalTest, AJournalRemovedWhileOpenIsStartedAgain)
{
    journal::write("first");
    ASSERT_TRUE(QFile::remove(path));
    journal::write("second");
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
    // Only the monotonic count moves: the stamps stay FixedStamp.
    qint64 now = 0;
    DevicePresence presence(clock);
    const QString address = QStringLiteral("192.168.1.20");
    const auto ticks = [&](int count, bool answers) {
        for (int i = 0; i < count; ++i, now += 1000) {
            clock.setMonotonicMs(now);
            answers ? presence.answered(address) : presence.notFound(address);
        }
    };

    ticks(7 * 24 * 3600, true); // a healthy week, one answer a second
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(g_logged.isEmpty());

    const qint64 lostAt = now;
    ticks(9, false); // 15 s apart in the program; the count is what matters here
    now = lostAt + 125300;
    ticks(3600, true); // a quiet hour: the next loss is no repeat of this one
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
    DevicePresence presence(clock);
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
        EXPECT_EQ(journal::defaultPath(), QString::fromUtf8(c.path))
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

// --- what stands where the journal's files belong ---------------------------------------

// What a test puts in place of one of the journal's files, and what it must
// find there afterwards: the same thing, and a link's target byte for byte.
enum class InPlace { Pipe, LinkToFile, Folder, DanglingLink };

struct InPlaceCase
{
    const char *name;
    InPlace what;
};

const InPlaceCase InPlaceCases[] = {
    {"namedPipe", InPlace::Pipe},
    {"linkToAFile", InPlace::LinkToFile},
    {"folder", InPlace::Folder},
    {"danglingLink", InPlace::DanglingLink},
};

const QByteArray TargetContent = "IMPORTANT DATA\n";

// Puts `what` at `path`; a link points to `target`, which exists only for LinkToFile.
bool putInPlace(InPlace what, const QString &path, const QString &target)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    switch (what) {
    case InPlace::Pipe:
        return ::mkfifo(name.constData(), 0600) == 0;
    case InPlace::LinkToFile:
        return writeBytes(target, TargetContent) && QFile::link(target, path);
    case InPlace::Folder:
        return QDir().mkdir(path);
    case InPlace::DanglingLink:
        return QFile::link(target, path);
    }
    return false;
}

// `path` still holds what putInPlace() put there, and the target is as it was.
void expectStillInPlace(InPlace what, const QString &path, const QString &target)
{
    struct stat status;
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    switch (what) {
    case InPlace::Pipe:
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        break;
    case InPlace::LinkToFile:
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        EXPECT_EQ(readBytes(target), TargetContent);
        break;
    case InPlace::Folder:
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_TRUE(QDir(path).isEmpty());
        break;
    case InPlace::DanglingLink:
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        EXPECT_FALSE(QFileInfo::exists(target)) << "the journal created the link's target";
        break;
    }
}

// The other end of a pipe, once `after` has passed and until it is
// destroyed: a reader that drains whatever is written, or a writer that
// opens and closes again. A journal that waits at the pipe for its other end
// is then let through, so that it fails the test instead of hanging it.
class PipePartner
{
public:
    enum Side { Reader, Writer };

    PipePartner(const QString &path, Side side, std::chrono::milliseconds after)
        : m_path(QFile::encodeName(path)), m_thread([this, side, after] { run(side, after); })
    {
    }
    ~PipePartner()
    {
        m_done = true;
        m_thread.join();
    }

private:
    void run(Side side, std::chrono::milliseconds after)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!m_done && std::chrono::steady_clock::now() - start < after)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int fd = -1;
        while (!m_done) {
            if (side == Writer) {
                // Succeeds only while a reader waits, and lets it through.
                fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
            } else {
                if (fd < 0)
                    fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                char buffer[4096];
                while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd >= 0)
            ::close(fd);
    }

    QByteArray m_path;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class JournalInPlace : public JournalTest, public ::testing::WithParamInterface<InPlaceCase>
{
};

// The journal writes only into a regular file of its own: anything else at
// its path is left as it is, without waiting for it, and the lines go to
// standard error with one warning that names the path.
TEST_P(JournalInPlace, SomethingElseAtThePathSendsTheLinesToStandardError)
{
    const QString target = dir.path() + "/target.txt";
    ASSERT_TRUE(putInPlace(GetParam().what, path, target));
    const PipePartner reader(path, PipePartner::Reader, std::chrono::milliseconds(1500));

    QElapsedTimer clock;
    clock.start();
    journal::programStarted("1.0.0");
    journal::deviceLost("10.0.0.1");
    journal::programEnded("1.0.0");
    EXPECT_LT(clock.elapsed(), 1000) << "the journal waited at " << path.toStdString();

    expectStillInPlace(GetParam().what, path, target);
    const QList<LoggedMessage> lines = loggedLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2].text, FixedStamp + "program ended, version 1.0.0");
    const QList<LoggedMessage> warnings = loggedOfType(QtCriticalMsg);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(g_logged.size(), 4);
    EXPECT_TRUE(warnings[0].text.contains(path)) << warnings[0].text.toStdString();
    EXPECT_TRUE(warnings[0].text.contains("not a regular file")) << warnings[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, JournalInPlace, ::testing::ValuesIn(InPlaceCases),
                         [](const ::testing::TestParamInfo<InPlaceCase> &info) {
                             return std::string(info.param.name);
                         });

// An old file that is a link or a pipe: rotation moves it along by its name
// (or drops it) and never opens it, and --journal's reading neither follows
// the link nor waits at the pipe; it reads what it can and says where it stopped.
TEST_F(JournalTest, OldFilesThatAreLinksOrPipesAreNeitherFollowedNorWaitedFor)
{
    const QString target = dir.path() + "/target.txt";
    ASSERT_TRUE(putInPlace(InPlace::LinkToFile, older(1), target));
    ASSERT_TRUE(putInPlace(InPlace::Pipe, older(2), target));

    QElapsedTimer clock;
    clock.start();
    // Past one rotation: the link becomes .2, the pipe .3.
    const int lineSize = int(journal::lineFor(FixedTime, numberedLine(0)).toUtf8().size()) + 1;
    const int count = int(1.5 * JournalFile::RotationSize / lineSize);
    for (int n = 0; n < count; ++n)
        journal::write(numberedLine(n));
    EXPECT_TRUE(QFileInfo(older(2)).isSymLink());
    EXPECT_EQ(readBytes(target), TargetContent);

    ASSERT_TRUE(isFifo(older(3)));
    const JournalFile::Tail tail = [&] {
        const PipePartner writer(older(3), PipePartner::Writer, std::chrono::seconds(3));
        return JournalFile::lastLines(path, count + 10);
    }();
    EXPECT_LT(clock.elapsed(), 3000) << "waited at a pipe";
    EXPECT_EQ(tail.lines.size(), count);
    EXPECT_FALSE(tail.lines.join('\n').contains("IMPORTANT DATA"));
    EXPECT_TRUE(tail.error.contains(older(2))) << tail.error.toStdString();
    EXPECT_TRUE(tail.error.contains("a symbolic link, not a regular file"))
        << tail.error.toStdString();

    // The next rotation drops the pipe and moves the link to .3: still nothing followed.
    for (int n = count; n < count + count / 2 + 10; ++n)
        journal::write(numberedLine(n));
    EXPECT_TRUE(QFileInfo(older(3)).isSymLink());
    EXPECT_FALSE(isFifo(older(3)));
    EXPECT_EQ(readBytes(target), TargetContent);
    const JournalFile::Tail later = JournalFile::lastLines(path, 100000);
    EXPECT_FALSE(later.lines.join('\n').contains("IMPORTANT DATA"));
    EXPECT_TRUE(later.error.contains(older(3))) << later.error.toStdString();
}

// --- copies on standard error --------------------------------------------------------------

// A file of the test's own as the process's standard error for a while, as
// a session log is for a program started from the desktop.
class StandardErrorToFile
{
public:
    explicit StandardErrorToFile(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        m_saved = ::dup(STDERR_FILENO);
        if (m_fd >= 0 && m_saved >= 0)
            ::dup2(m_fd, STDERR_FILENO);
    }
    ~StandardErrorToFile()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0 && m_saved >= 0; }

private:
    int m_fd = -1;
    int m_saved = -1;
};

QByteArray streamOf(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return {};
    return QByteArray::number(qulonglong(status.st_dev)) + ':' +
           QByteArray::number(qulonglong(status.st_ino));
}

// Who keeps standard error for the user: a terminal, or the systemd journal
// whose stream $JOURNAL_STREAM names. A file or a pipe otherwise is a session
// log that nothing rotates.
TEST(JournalStandardError, OnlyATerminalOrTheSystemJournalIsAWatcher)
{
    QTemporaryDir dir;
    QFile file(dir.path() + "/session-errors");
    QFile other(dir.path() + "/other");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && other.open(QIODevice::WriteOnly));
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0) << "no pseudo-terminal";
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const int terminalSide = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminalSide, 0);

    const QByteArray fileStream = streamOf(file.handle());
    const struct
    {
        const char *what;
        int fd;
        QByteArray journalStream;
        bool watched;
        bool systemJournal; // reads a priority in front of each line
    } cases[] = {
        {"a terminal", terminalSide, {}, true, false},
        {"a terminal, JOURNAL_STREAM naming a file", terminalSide, fileStream, true, false},
        {"a file, no JOURNAL_STREAM", file.handle(), {}, false, false},
        {"the systemd journal's stream", file.handle(), fileStream, true, true},
        {"a stream other than the one systemd named", file.handle(), streamOf(other.handle()),
         false, false},
        {"a pipe", pipeEnds[1], fileStream, false, false},
        {"JOURNAL_STREAM without an inode", file.handle(), fileStream.split(':')[0], false, false},
        {"JOURNAL_STREAM with letters", file.handle(), fileStream + "x", false, false},
        {"JOURNAL_STREAM with three parts", file.handle(), fileStream + ":1", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(journal::isTerminalOrSystemJournal(c.fd, c.journalStream), c.watched) << c.what;
        EXPECT_EQ(journal::isSystemJournal(c.fd, c.journalStream), c.systemJournal) << c.what;
    }

    ::close(terminalSide);
    ::close(terminal);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// With standard error in a session log the lines go to the journal file
// only; the systemd journal, or the switch the tests use, gets each one; a
// line the file did not take goes to standard error whatever it is.
TEST_F(JournalTest, LinesAreCopiedToStandardErrorOnlyWhereSomeoneKeepsThem)
{
    const QString sessionLog = dir.path() + "/xsession-errors";
    const StandardErrorToFile redirected(sessionLog);
    ASSERT_TRUE(redirected.ok());
    const QByteArray savedStream = qgetenv("JOURNAL_STREAM");
    const struct
    {
        const char *what;
        QByteArray journalStream;
        QByteArray copySwitch;
        bool copied;
    } cases[] = {
        {"session log", {}, {}, false},
        {"session log, switch not 1", {}, "0", false},
        {"systemd journal", streamOf(STDERR_FILENO), {}, true},
        {"the tests' switch", {}, "1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.journalStream.isNull() ? qunsetenv("JOURNAL_STREAM")
                                 : qputenv("JOURNAL_STREAM", c.journalStream);
        c.copySwitch.isNull() ? qunsetenv(journal::CopyToStandardErrorVariable)
                              : qputenv(journal::CopyToStandardErrorVariable, c.copySwitch);
        journal::open(path);
        g_logged.clear();
        journal::write(c.what);
        EXPECT_EQ(fileLines(path).constLast(), FixedStamp.toUtf8() + c.what);
        EXPECT_EQ(g_logged.size(), c.copied ? 1 : 0);
    }
    savedStream.isNull() ? qunsetenv("JOURNAL_STREAM") : qputenv("JOURNAL_STREAM", savedStream);

    // The file cannot be written: standard error is the only place left.
    qunsetenv(journal::CopyToStandardErrorVariable);
    journal::open(dir.path() + "/state/Veltrona");
    g_logged.clear();
    journal::write("the file is a folder");
    ASSERT_EQ(loggedOfType(QtInfoMsg).size(), 1);
    EXPECT_EQ(loggedOfType(QtInfoMsg)[0].text, FixedStamp + "the file is a folder");
}

// The systemd journal reads a priority in front of each line of standard
// error: a process whose standard error is the stream $JOURNAL_STREAM names
// starts every journal line there with its level's, and the note that the
// journal file cannot be written with an error's. Anywhere else (a session
// log copied to by the tests' switch, a stream systemd did not name) the
// lines are as they were, and the file never has a priority in any case.
TEST(JournalLevels, TheSystemJournalGetsEachLinesPriority)
{
    const struct
    {
        const char *what;
        bool namedBySystemd; // JOURNAL_STREAM names the process's standard error
        bool otherStream;    // JOURNAL_STREAM names another file
        bool fileWritable;
    } rows[] = {
        {"systemd journal", true, false, true},
        {"systemd journal, journal file unwritable", true, false, false},
        {"a plain file with the tests' switch", false, false, true},
        {"another stream than the one systemd named, with the switch", false, true, true},
    };
    const struct
    {
        const char *prefix;
        const char *event;
    } expectedLines[] = {
        {"<6>", "program started, version 9.9.9"},
        {"<4>", "device lost at 10.0.0.1: Device not found."},
        {"<3>", "timetable save failed: /c/Veltrona/Monday.sch (No space left on device)"},
        {"<6>", "a plain line"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        const QString errors = dir.path() + "/stderr";
        const QString other = dir.path() + "/other";
        ASSERT_TRUE(writeBytes(errors, {}) && writeBytes(other, {}));
        const QString journal = dir.path() + "/state/Veltrona/talvoris.log";
        if (!row.fileWritable) {
            // A file where the journal's folder belongs: nobody can create it.
            ASSERT_TRUE(writeBytes(dir.path() + "/state", "in the way"));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_MESSAGE_PATTERN");
        environment.remove("JOURNAL_STREAM");
        environment.remove(journal::CopyToStandardErrorVariable);
        if (row.namedBySystemd || row.otherStream) {
            QFile named(row.namedBySystemd ? errors : other);
            ASSERT_TRUE(named.open(QIODevice::ReadOnly));
            environment.insert("JOURNAL_STREAM", QString::fromLatin1(streamOf(named.handle())));
        }
        if (!row.namedBySystemd)
            environment.insert(journal::CopyToStandardErrorVariable, "1");

        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(errors);
        process.start(QStringLiteral(JOURNAL_LEVELS), {journal});
        ASSERT_TRUE(process.waitForFinished(20000));
        ASSERT_EQ(process.exitCode(), 0);

        QStringList lines = readFile(errors).split('\n', Qt::SkipEmptyParts);
        if (!row.fileWritable) {
            ASSERT_FALSE(lines.isEmpty());
            const QString note = lines.takeFirst();
            EXPECT_TRUE(note.contains("journal file not written")) << note.toStdString();
            EXPECT_TRUE(note.startsWith("<3>")) << note.toStdString();
        }
        // The fatal start-up line comes last, an error where systemd reads it.
        ASSERT_FALSE(lines.isEmpty());
        const QString fatal = lines.takeLast();
        EXPECT_EQ(fatal, (row.namedBySystemd ? "<3>" : "") +
                             QStringLiteral("talvoris: not starting: a fatal line"));
        ASSERT_EQ(lines.size(), std::size(expectedLines)) << readFile(errors).toStdString();
        for (size_t i = 0; i < std::size(expectedLines); ++i) {
            const QString &line = lines[int(i)];
            EXPECT_TRUE(line.endsWith(QString::fromUtf8(expectedLines[i].event)))
                << line.toStdString();
            // journald stamps and names each line itself: the line is the
            // priority and the event, nothing between them.
            if (row.namedBySystemd)
                EXPECT_EQ(line, QString::fromUtf8(expectedLines[i].prefix) +
                                    QString::fromUtf8(expectedLines[i].event));
            else
                EXPECT_TRUE(line.startsWith("talvoris.journal: 20")) << line.toStdString();
        }
        if (row.fileWritable) {
            const QList<QByteArray> written = fileLines(journal);
            ASSERT_EQ(written.size(), std::size(expectedLines));
            for (size_t i = 0; i < std::size(expectedLines); ++i)
                EXPECT_EQ(written[int(i)].mid(24), expectedLines[i].event); // after the stamp
        }
    }
}

// --- a flapping link ----------------------------------------------------------------------

// A station's device as the status monitor sees it: polled every second
// while it answers and every 15 s while it does not, on one simulated clock
// that DevicePresence and the journal's time stamps both follow.
class Station
{
public:
    static constexpr qint64 Second = 1000;
    static constexpr qint64 Minute = 60 * Second;
    static constexpr qint64 Hour = 60 * Minute;

    explicit Station(const QDateTime &start) { clock.setLocal(start); }
    // What the presence writes at the end is stamped on this clock: it goes
    // before the clock's scope.
    ~Station() { presence.reset(); }

    void answersFor(qint64 duration)
    {
        for (const qint64 end = clock.monotonicMs() + duration; clock.monotonicMs() < end;
             clock.advance(Second))
            presence->answered(Address);
    }
    void awayFor(qint64 duration)
    {
        for (const qint64 end = clock.monotonicMs() + duration; clock.monotonicMs() < end;
             clock.advance(15 * Second))
            presence->notFound(Address);
    }
    // Away for `away`, then answering, `times` times, one every `cycle`.
    void flaps(int times, qint64 cycle, qint64 away)
    {
        for (int i = 0; i < times; ++i) {
            awayFor(away);
            answersFor(cycle - away);
        }
    }

    static inline const QString Address = QStringLiteral("192.168.1.20");
    FakeClock clock;
    journal::ClockScope stamps{clock};
    std::optional<DevicePresence> presence{std::in_place, clock};
};

// What the journal holds, each line's time stamp cut to hh:mm:ss.
QStringList journalSince(const QString &path, int first = 0)
{
    QStringList lines;
    for (const QByteArray &line : fileLines(path).mid(first))
        lines << QString::fromUtf8(line.mid(11, 8) + line.mid(23));
    return lines;
}

const QString Lost = QStringLiteral(" device lost at 192.168.1.20: Device not found.");
const QString Found = QStringLiteral(" device found again at 192.168.1.20, away ");

// A link that flaps every ten minutes: the first loss and its end in full,
// then one line an hour; after a quiet hour a loss is written in full again.
TEST_F(JournalTest, AFlappingLinkIsOneLineAnHour)
{
    Station station(QDateTime(QDate(2026, 12, 17), QTime(10, 0)));
    station.flaps(18, 10 * Station::Minute, Station::Minute); // until 13:00
    station.answersFor(2 * Station::Hour);                    // quiet until 15:00
    station.flaps(1, 10 * Station::Minute, 30 * Station::Second);

    EXPECT_EQ(journalSince(path), (QStringList{
                                      "10:00:00" + Lost,
                                      "10:01:00" + Found + "1 min 0 s",
                                      "11:00:00 device lost and found again 5 times since 10:00",
                                      "12:00:00 device lost and found again 6 times since 11:00",
                                      "13:00:00 device lost and found again 6 times since 12:00",
                                      "15:00:00" + Lost,
                                      "15:00:30" + Found + "30.000 s",
                                  }))
        << journalSince(path).join('\n').toStdString();
}

// A loss that is only counted is never left hidden: a minute after it began
// it gets its line, with the time it began, and its end is written in full;
// one that ends within the minute is counted. A loss still counted when the
// hour is over or the program ends gets its line then.
TEST_F(JournalTest, ACountedLossThatLastsIsWrittenWithinAMinute)
{
    Station station(QDateTime(QDate(2026, 12, 17), QTime(10, 0)));
    station.flaps(2, 10 * Station::Minute, Station::Minute); // 10:00 written, 10:10 counted
    station.answersFor(32 * Station::Minute);                // to 10:52
    station.awayFor(38 * Station::Minute);                   // to 11:30
    station.answersFor(10 * Station::Second);

    const QStringList lastingLoss{
        "10:00:00" + Lost,
        "10:01:00" + Found + "1 min 0 s",
        "10:53:00 device not answering since 10:52 (60 s): Device not found.",
        "11:00:00 device lost and found again 1 time since 10:00",
        "11:30:00" + Found + "38 min 0 s",
    };
    EXPECT_EQ(journalSince(path), lastingLoss) << journalSince(path).join('\n').toStdString();

    // Counting again since 11:00; lost at 11:40 for 45 s, and the program ends.
    station.answersFor(10 * Station::Minute - 10 * Station::Second);
    station.awayFor(45 * Station::Second);
    station.presence.reset();
    EXPECT_EQ(journalSince(path, int(lastingLoss.size())),
              (QStringList{"11:40:45 device lost at 192.168.1.20 since 11:40: Device not found."}))
        << journalSince(path).join('\n').toStdString();
}

// Each loss line says why the device did not answer, as the failure of the
// status request tells it.
TEST_F(JournalTest, LossLinesTellTheCauseApart)
{
    const struct
    {
        const char *what;
        std::function<void()> fail;
        const char *cause;
    } rows[] = {
        {"name",
         [] {
             throw Failure("Could not resolve host dev: Name or service not known",
                           Failure::Kind::Transport);
         },
         "not reachable (Could not resolve host dev: Name or service not known)"},
        {"connect",
         [] {
             throw Failure("Could not connect to 10.0.0.1:80: Connection refused",
                           Failure::Kind::Transport);
         },
         "not reachable (Could not connect to 10.0.0.1:80: Connection refused)"},
        {"status", [] { throw Failure("HTTP/1.1 503", Failure::Kind::HttpStatus); }, "HTTP 503"},
        {"not xml", [] { throw Failure("Malformed XML at line 1, column 1: x"); },
         "not a device document (Malformed XML at line 1, column 1: x)"},
        {"cut short",
         [] { throw Failure("No complete answer within 3000 ms", Failure::Kind::Unanswered); },
         "no complete answer (No complete answer within 3000 ms)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Station station(QDateTime(QDate(2026, 12, 17), QTime(10, 0)));
        QString cause;
        try {
            row.fail();
        } catch (const std::exception &failure) {
            cause = DevicePresence::causeOf(failure);
        }
        EXPECT_EQ(cause, QString::fromUtf8(row.cause));
        station.presence->notFound(Station::Address, cause);
        const QStringList lines = journalSince(path);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.constLast(), "10:00:00 device lost at 192.168.1.20: " + cause)
            << readFile(path).toStdString();
    }
}

// The journal's four files hold a season of a station whose link flaps, at
// the rate the journal is sized for (every ten minutes) and faster.
TEST_F(JournalTest, FourFilesHoldNinetyDaysOfAFlappingLink)
{
    const struct
    {
        const char *what;
        qint64 cycle;
        qint64 away;
    } cases[] = {
        {"every ten minutes, away one", 10 * Station::Minute, Station::Minute},
        {"every minute, away 15 s", Station::Minute, 15 * Station::Second},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        journal::close();
        for (const QString &file : filesOldestFirst(path))
            QFile::remove(file);
        journal::open(path);
        {
            Station station(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
            station.flaps(int(90 * 24 * Station::Hour / c.cycle), c.cycle, c.away);
        }
        // The first day is still there: the oldest line is the first loss.
        const QStringList files = filesOldestFirst(path);
        ASSERT_FALSE(files.isEmpty());
        EXPECT_EQ(fileLines(files.constFirst()).value(0),
                  "2026-01-01 00:00:00.000 device lost at 192.168.1.20: Device not found.");
        qint64 total = 0;
        for (const QString &file : files)
            total += QFileInfo(file).size();
        std::cout << c.what << ": 90 days in " << total << " bytes\n";
    }
}

} // namespace
