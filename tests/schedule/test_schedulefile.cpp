#include "schedule/ScheduleFile.h"

#include "schedule/ScheduleEditing.h"
#include "support/FifoSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <climits>
#include <csignal>
#include <optional>

#include <sys/resource.h>

using namespace talvoris::schedule;

namespace {

const QByteArray Header = QByteArrayLiteral("SCH.01\r\n0000000000\r\n");

class ScheduleFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.path() + "/" + name; }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    ScheduleReadResult runnerRead(const QByteArray &bytes) const
    {
        return readScheduleFile(write("t.sch", bytes), RunnerScheduleVersions);
    }
    static int readCount(const ScheduleReadResult &r)
    {
        int n = 0;
        for (const auto &slot : r.slotResults)
            n += slot.has_value();
        return n;
    }
};

ScheduleTable sampleTable()
{
    ScheduleTable table;
    for (int k = 0; k < ScheduleSlotCount; ++k) {
        table[k].preset = (k * 7) % 53 - 3; // -3..49: none, valid and invalid codes
        table[k].mono = k % 4 - 1;          // -1, 0, 1, 2
    }
    table[10] = {INT_MIN, INT_MAX};
    return table;
}

} // namespace

TEST_F(ScheduleFileTest, SlotLinesGiveTheirCodes)
{
    struct Case
    {
        QByteArray line; // without its CR LF
        int preset;
        int mono;
    };
    const Case cases[] = {
        {"-1 | -1", -1, -1},
        {"7", 7, -1}, // no vertical bar: no mono code
        {"", 0, -1},  // an empty line is factory preset 0
        {"3 | 1 | 9", 3, 1},
        {"12|0", 12, 0},
        {"abc | xyz", 0, 0},
        {"35 | 1", 35, 1},
        {" \t+8\t|\t-0 trailing", 8, 0},
        {"-5x | 1y", -5, 1},
        {"| 1", 0, 1},
        {"99999999999 | -99999999999", INT_MAX, INT_MIN},
        // Only ASCII white space comes before a number: a no-break space ends it.
        {"\xc2\xa0"
         "5 | \xc2\xa0"
         "1",
         0, 0},
    };
    for (const Case &c : cases) {
        const ScheduleReadResult r = runnerRead(Header + c.line + "\r\n");
        ASSERT_EQ(r.outcome, ScheduleReadOutcome::Accepted) << c.line.constData();
        ASSERT_TRUE(r.slotResults[0].has_value()) << c.line.constData();
        EXPECT_EQ(r.slotResults[0]->preset, c.preset) << c.line.constData();
        EXPECT_EQ(r.slotResults[0]->mono, c.mono) << c.line.constData();
        EXPECT_EQ(readCount(r), 1) << c.line.constData();
    }
}

TEST_F(ScheduleFileTest, HeaderOnlyFileIsAcceptedWithNoSlotRead)
{
    const ScheduleReadResult r = runnerRead(Header);
    EXPECT_EQ(r.outcome, ScheduleReadOutcome::Accepted);
    EXPECT_EQ(readCount(r), 0);
}

TEST_F(ScheduleFileTest, LastLineWithoutLineEndIsNotUsed)
{
    const ScheduleReadResult r = runnerRead(Header + "4 | 1\r\n5 | 0\r\n6 | 1");
    ASSERT_EQ(r.outcome, ScheduleReadOutcome::Accepted);
    ASSERT_EQ(readCount(r), 2);
    EXPECT_EQ(r.slotResults[1]->preset, 5);
    EXPECT_FALSE(r.slotResults[2].has_value());
}

TEST_F(ScheduleFileTest, HeaderIsAlwaysTwentyBytesAndItsSecondLineIsNotExamined)
{
    // A short second header line: the slot lines still start at byte 20, so
    // "1 | 1\r\n" and the "2 " of the next line belong to the header.
    const ScheduleReadResult shortHeader = runnerRead("SCH.01\r\n0\r\n1 | 1\r\n2 | 0\r\n3 | 1\r\n");
    ASSERT_EQ(shortHeader.outcome, ScheduleReadOutcome::Accepted);
    ASSERT_TRUE(shortHeader.slotResults[0].has_value());
    EXPECT_EQ(shortHeader.slotResults[0]->preset, 0); // "| 0\r\n" is left of "2 | 0"
    EXPECT_EQ(shortHeader.slotResults[0]->mono, 0);
    EXPECT_EQ(shortHeader.slotResults[1]->preset, 3);

    const ScheduleReadResult other = runnerRead("SCH.01\r\nXXXXXXXXXX\r\n9 | 1\r\n");
    ASSERT_EQ(other.outcome, ScheduleReadOutcome::Accepted);
    EXPECT_EQ(other.slotResults[0]->preset, 9);
}

TEST_F(ScheduleFileTest, LongLineIsCutAfter255BytesAndTheRestShiftsTheSlots)
{
    QByteArray longLine = "12 | 1";
    longLine += QByteArray(300 - longLine.size(), ' ');
    const ScheduleReadResult r = runnerRead(Header + longLine + "\r\n3 | 0\r\n");
    ASSERT_EQ(r.outcome, ScheduleReadOutcome::Accepted);
    ASSERT_EQ(readCount(r), 3);
    EXPECT_EQ(r.slotResults[0]->preset, 12);
    EXPECT_EQ(r.slotResults[0]->mono, 1);
    // The remainder (blanks and CR LF) is slot 1's line.
    EXPECT_EQ(r.slotResults[1]->preset, 0);
    EXPECT_EQ(r.slotResults[1]->mono, -1);
    EXPECT_EQ(r.slotResults[2]->preset, 3);

    // A run of digits is cut with its line: the rest is the next slot's number.
    const ScheduleReadResult digits =
        runnerRead(Header + QByteArray(260, '0') + "7 | 1\r\n3 | 0\r\n");
    ASSERT_EQ(readCount(digits), 3);
    EXPECT_EQ(digits.slotResults[0]->preset, 0);
    EXPECT_EQ(digits.slotResults[0]->mono, -1);
    EXPECT_EQ(digits.slotResults[1]->preset, 7);
    EXPECT_EQ(digits.slotResults[1]->mono, 1);

    // A line of exactly 255 bytes, its LF included, is one line.
    QByteArray fits = "8 | 0";
    fits += QByteArray(254 - fits.size(), ' ');
    const ScheduleReadResult exact = runnerRead(Header + fits + "\n7 | 1\r\n");
    ASSERT_EQ(readCount(exact), 2);
    EXPECT_EQ(exact.slotResults[0]->preset, 8);
    EXPECT_EQ(exact.slotResults[1]->preset, 7);
}

TEST_F(ScheduleFileTest, LinesSplitAtLineFeedOnlyButTheVersionLineNeedsCrLf)
{
    const ScheduleReadResult lf = runnerRead(Header + "4 | 1\n5 | 0\n");
    ASSERT_EQ(lf.outcome, ScheduleReadOutcome::Accepted);
    ASSERT_EQ(readCount(lf), 2);
    EXPECT_EQ(lf.slotResults[0]->preset, 4);
    EXPECT_EQ(lf.slotResults[0]->mono, 1);
    EXPECT_EQ(lf.slotResults[1]->preset, 5);
    EXPECT_EQ(lf.slotResults[1]->mono, 0);

    // A lone CR is no line end.
    const ScheduleReadResult cr = runnerRead(Header + "4 | 1\r5 | 0\r\n");
    ASSERT_EQ(readCount(cr), 1);
    EXPECT_EQ(cr.slotResults[0]->preset, 4);
    EXPECT_EQ(cr.slotResults[0]->mono, 1);
}

TEST_F(ScheduleFileTest, VersionLines)
{
    struct Case
    {
        QByteArray start;
        ScheduleReadOutcome runner;
        ScheduleReadOutcome editor;
    };
    using O = ScheduleReadOutcome;
    const QByteArray rest = "0000000000\r\n1 | 1\r\n";
    const Case cases[] = {
        {"SCH.01\r\n" + rest, O::Accepted, O::Accepted},
        {"SCH.02\r\n" + rest, O::Rejected, O::Accepted},
        {"sch.01\r\n" + rest, O::Rejected, O::Rejected},
        {"Sch.02\r\n" + rest, O::Rejected, O::Rejected},
        {"SCH.03\r\n" + rest, O::Rejected, O::Rejected},
        {"SCH.01\n0000000000\r\n1 | 1\r\n", O::Rejected, O::Rejected},
        {"SCH.01 \r\n" + rest, O::Rejected, O::Rejected},
        {"SCH.01\r", O::Rejected, O::Rejected}, // shorter than 8 bytes
        {"", O::Rejected, O::Rejected},
        {"SCH.01\r\n", O::Accepted, O::Accepted}, // 8 bytes: nothing after the version
    };
    for (const Case &c : cases) {
        const QString file = write("v.sch", c.start);
        EXPECT_EQ(readScheduleFile(file, RunnerScheduleVersions).outcome, c.runner)
            << c.start.constData();
        const ScheduleReadResult editor = readScheduleFile(file, EditorScheduleVersions);
        EXPECT_EQ(editor.outcome, c.editor) << c.start.constData();
        if (c.editor == O::Accepted && c.start.size() > 20) {
            ASSERT_TRUE(editor.slotResults[0].has_value());
            EXPECT_EQ(editor.slotResults[0]->preset, 1);
        }
    }
    EXPECT_EQ(readScheduleFile(path("absent.sch"), EditorScheduleVersions).outcome, O::Unopened);
    EXPECT_EQ(readScheduleFile(dir.path(), EditorScheduleVersions).outcome, O::Unopened)
        << "a folder is no schedule file";
}

TEST_F(ScheduleFileTest, WriteIsByteForByteAndReadsBack)
{
    const ScheduleTable table = sampleTable();
    const QString file = path("Week.sch");
    QString error;
    ASSERT_TRUE(writeScheduleFile(file, table, &error)) << error.toStdString();

    QByteArray expected = Header;
    for (const ScheduleSlotCodes &slot : table)
        expected +=
            QByteArray::number(slot.preset) + " | " + QByteArray::number(slot.mono) + "\r\n";
    EXPECT_EQ(read(file), expected);
    EXPECT_TRUE(read(file).startsWith("SCH.01\r\n0000000000\r\n-3 | -1\r\n4 | 0\r\n"));

    const ScheduleReadResult back = readScheduleFile(file, RunnerScheduleVersions);
    ASSERT_EQ(back.outcome, ScheduleReadOutcome::Accepted);
    for (int k = 0; k < ScheduleSlotCount; ++k) {
        ASSERT_TRUE(back.slotResults[k].has_value()) << k;
        EXPECT_EQ(back.slotResults[k]->preset, table[k].preset) << k;
        EXPECT_EQ(back.slotResults[k]->mono, table[k].mono) << k;
    }

    // Saving again replaces the old file and leaves nothing else behind.
    ScheduleTable empty;
    ASSERT_TRUE(writeScheduleFile(file, empty));
    EXPECT_EQ(read(file).size(), Header.size() + 96 * qsizetype(sizeof("-1 | -1\r\n") - 1));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Week.sch"});
}

TEST_F(ScheduleFileTest, FailedSaveKeepsTheOldFileAndSaysSo)
{
    const QString file = path("Week.sch");
    ASSERT_TRUE(writeScheduleFile(file, sampleTable()));
    const QByteArray good = read(file);

    // The disk fills up while the new timetable is written: limit the size of
    // the files this process may write (root is bound by it too).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = writeScheduleFile(file, ScheduleTable{}, &error);
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(file), good) << "the old timetable must survive a failed save";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Week.sch"})
        << "no temporary file is left behind";
}

TEST_F(ScheduleFileTest, SaveThatCannotCreateItsFileFails)
{
    EXPECT_FALSE(writeScheduleFile(path("no-such-folder/Week.sch"), ScheduleTable{}));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Sunday.sch"));
    EXPECT_FALSE(writeScheduleFile(path("Sunday.sch"), ScheduleTable{}));
    EXPECT_TRUE(QFileInfo(path("Sunday.sch")).isDir());
}

TEST_F(ScheduleFileTest, LoadScheduleTableResetsAndKeepsUnreadSlotsEmpty)
{
    ScheduleTable table;
    table.fill({7, 1});
    EXPECT_EQ(loadScheduleTable(write("a.sch", Header + "3 | 0\r\n-1 | 1\r\n"),
                                RunnerScheduleVersions, table),
              ScheduleReadOutcome::Accepted);
    EXPECT_EQ(table[0].preset, 3);
    EXPECT_EQ(table[0].mono, 0);
    EXPECT_EQ(table[1].preset, -1);
    EXPECT_EQ(table[1].mono, 1);
    for (int k = 2; k < ScheduleSlotCount; ++k) {
        EXPECT_EQ(table[k].preset, -1) << k;
        EXPECT_EQ(table[k].mono, -1) << k;
    }

    table.fill({7, 1});
    EXPECT_EQ(loadScheduleTable(write("b.sch", "SCH.02\r\n0000000000\r\n3 | 0\r\n"),
                                RunnerScheduleVersions, table),
              ScheduleReadOutcome::Rejected);
    EXPECT_EQ(table[0].preset, -1);
    table.fill({7, 1});
    EXPECT_EQ(loadScheduleTable(path("absent.sch"), RunnerScheduleVersions, table),
              ScheduleReadOutcome::Unopened);
    EXPECT_EQ(table[5].mono, -1);
}

TEST_F(ScheduleFileTest, ChoiceOfTheDaysFile)
{
    write("Saturday.sch", Header);
    write("Wednesday.sch", Header);
    ASSERT_TRUE(QDir(dir.path()).mkdir("Friday.sch")); // a folder cannot be opened as a file
    const QString d = dir.path();
    const std::pair<int, QString> cases[] = {
        {6, "Saturday.sch"},
        {3, "Wednesday.sch"},
        {1, "Week.sch"}, // no Monday.sch, no Week.sch
                         // either
        {5, "Week.sch"},
        {0, "Week.sch"},
        {7, "Week.sch"},
        {-1, "Week.sch"},
    };
    for (const auto &[weekday, name] : cases)
        EXPECT_EQ(chooseScheduleFile(d, weekday), d + "/" + name) << weekday;
}

// A date's own file comes first on that date only; any other date keeps the
// weekday's choice. Names that are no real date never stand for one, not even
// for the date a lenient reading would roll them over to.
TEST_F(ScheduleFileTest, ChoiceOfTheDatesFile)
{
    write("Saturday.sch", Header);
    write("Friday.sch", Header);
    write("2026-12-25.sch", Header); // a Friday
    write("2026-02-30.sch", Header); // would roll over to 2026-03-02, a Monday
    write("2026-13-01.sch", Header); // would roll over to 2027-01-01, a Friday
    write("2026-12-24.SCH", Header);
    ASSERT_TRUE(QDir(dir.path()).mkdir("2026-12-31.sch"));
    FifoInPlace pipe(path("2026-12-30.sch"));
    ASSERT_TRUE(pipe.made());
    const QString d = dir.path();
    const std::pair<QDate, QString> cases[] = {
        {QDate(2026, 12, 25), "2026-12-25.sch"},
        {QDate(2026, 12, 24), "Week.sch"},     // the day before, a Thursday
        {QDate(2026, 12, 26), "Saturday.sch"}, // the day after
        {QDate(2025, 12, 25), "Week.sch"},     // the same day a year before, a Thursday
        {QDate(2026, 12, 18), "Friday.sch"},   // another Friday
        {QDate(2026, 3, 2), "Week.sch"},
        {QDate(2026, 2, 28), "Saturday.sch"},
        {QDate(2027, 1, 1), "Friday.sch"},
        {QDate(2026, 12, 31), "Week.sch"}, // a folder of that name
        {QDate(2026, 12, 30), "Week.sch"}, // a pipe of that name
    };
    QElapsedTimer clock;
    clock.start();
    for (const auto &[date, name] : cases)
        EXPECT_EQ(chooseScheduleFile(d, date), d + "/" + name) << date.toString().toStdString();
    EXPECT_LT(clock.elapsed(), 1000) << "a choice waited for a writer of a pipe";
}

namespace {

// Bytes this process has read from files so far (Linux's I/O accounting).
std::optional<qint64> bytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    return std::nullopt;
}

} // namespace

// The runner's load of a date: its own file when accepted; one that is there
// but rejected is passed over for the weekday's choice, and only its header
// is read, however large it is.
TEST_F(ScheduleFileTest, DayLoadPassesOverARejectedDateFile)
{
    const QString d = dir.path();
    const QDate christmas(2026, 12, 25); // a Friday
    write("Friday.sch", Header + "4 | 1\r\n");
    struct Case
    {
        const char *what;
        std::optional<QByteArray> dateFile;
        QString path;
        ScheduleReadOutcome outcome;
        bool passedOver;
        int preset0;
    };
    const Case cases[] = {
        {"accepted", Header + "7 | 0\r\n", "2026-12-25.sch", ScheduleReadOutcome::Accepted, false,
         7},
        {"absent", std::nullopt, "Friday.sch", ScheduleReadOutcome::Accepted, false, 4},
        {"another version", "SCH.02\r\n0000000000\r\n7 | 0\r\n", "Friday.sch",
         ScheduleReadOutcome::Accepted, true, 4},
        {"50 MB that are no timetable", QByteArray(50 * 1024 * 1024, '\x9c'), "Friday.sch",
         ScheduleReadOutcome::Accepted, true, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path("2026-12-25.sch"));
        if (c.dateFile)
            write("2026-12-25.sch", *c.dateFile);
        ScheduleTable table;
        table.fill({9, 9}); // a previous day's
        const std::optional<qint64> readBefore = bytesReadByProcess();
        const DayScheduleLoad load = loadDaySchedule(d, christmas, table);
        const std::optional<qint64> readAfter = bytesReadByProcess();
        EXPECT_EQ(load.path, d + "/" + c.path);
        EXPECT_EQ(load.outcome, c.outcome);
        EXPECT_EQ(load.rejectedDateFile, c.passedOver ? path("2026-12-25.sch") : QString());
        EXPECT_EQ(table[0].preset, c.preset0);
        EXPECT_EQ(table[1].preset, -1);
        ASSERT_TRUE(readBefore && readAfter) << "no I/O accounting in /proc/self/io";
        EXPECT_LT(*readAfter - *readBefore, 1024 * 1024) << "a file was read beyond its header";
    }

    // A rejected weekday file is not passed over: its day has an empty table.
    write("2026-12-25.sch", "SCH.02\r\n");
    write("Friday.sch", "SCH.02\r\n0000000000\r\n4 | 1\r\n");
    write("Week.sch", Header + "6 | 1\r\n");
    ScheduleTable table;
    const DayScheduleLoad load = loadDaySchedule(d, christmas, table);
    EXPECT_EQ(load.path, path("Friday.sch"));
    EXPECT_EQ(load.outcome, ScheduleReadOutcome::Rejected);
    EXPECT_EQ(load.rejectedDateFile, path("2026-12-25.sch"));
    EXPECT_EQ(table[0].preset, -1);

    QFile::remove(path("Friday.sch"));
    QFile::remove(path("Week.sch"));
    EXPECT_EQ(loadDaySchedule(d, christmas, table).outcome, ScheduleReadOutcome::Unopened);
}

TEST(ScheduleNames, DateFileNames)
{
    EXPECT_EQ(dateScheduleFileName(QDate(2026, 12, 25)), "2026-12-25.sch");
    EXPECT_EQ(dateScheduleFileName(QDate(2027, 1, 5)), "2027-01-05.sch");
    EXPECT_EQ(dateScheduleFileName(QDate(987, 6, 5)), "0987-06-05.sch");
    EXPECT_EQ(dateScheduleFileName(QDate()), QString());

    const std::pair<QString, std::optional<QDate>> cases[] = {
        {"2026-12-25.sch", QDate(2026, 12, 25)},
        {"2024-02-29.sch", QDate(2024, 2, 29)},
        {"0987-06-05.sch", QDate(987, 6, 5)},
        {"2025-02-29.sch", std::nullopt}, // not a leap year
        {"2026-02-30.sch", std::nullopt},
        {"2026-13-01.sch", std::nullopt},
        {"2026-00-10.sch", std::nullopt},
        {"2026-04-31.sch", std::nullopt},
        {"2026-12-00.sch", std::nullopt},
        {"0000-01-01.sch", std::nullopt},
        {"2026-12-25.SCH", std::nullopt},
        {"2026-1-05.sch", std::nullopt},
        {"2026-12-5.sch", std::nullopt},
        {"+026-12-25.sch", std::nullopt},
        {" 2026-12-25.sch", std::nullopt},
        {"2026-12-25.sch ", std::nullopt},
        {"2026/12/25.sch", std::nullopt},
        {"2026-12-25.sch.AbCdEf", std::nullopt},
        {"2026-12-25", std::nullopt},
        {QString::fromUtf8("2026-12-2\u0663.sch"), std::nullopt}, // an Arabic-Indic digit
        {"Week.sch", std::nullopt},
    };
    for (const auto &[name, date] : cases)
        EXPECT_EQ(dateOfScheduleFileName(name), date) << name.toStdString();
}

TEST(ScheduleNames, WeekdaysFileNamesAndDisplayNames)
{
    EXPECT_EQ(scheduleWeekday(QDate(2024, 6, 1)), 6); // a Saturday
    EXPECT_EQ(scheduleWeekday(QDate(2024, 6, 2)), 0); // a Sunday
    EXPECT_EQ(scheduleWeekday(QDate(2024, 6, 3)), 1); // a Monday
    const char *const names[] = {"Sunday.sch",   "Monday.sch", "Tuesday.sch", "Wednesday.sch",
                                 "Thursday.sch", "Friday.sch", "Saturday.sch"};
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(dayScheduleFileName(d), QString(names[d]));
    EXPECT_EQ(scheduleFileDisplayName("/home/op/.config/Veltrona/Saturday.sch"), "Saturday.sch");
    EXPECT_EQ(scheduleFileDisplayName("Week.sch"), "Week.sch");
}

// A named pipe reads as a file that cannot be opened, at once: opening one for
// reading would wait for a writer, and the runner's tick or the editor with it.
TEST_F(ScheduleFileTest, PipesInPlaceOfScheduleFilesCannotBeOpened)
{
    const QString d = dir.path();
    write("Week.sch", Header + "5 | 1\r\n");
    FifoInPlace monday(path("Monday.sch"));
    FifoInPlace tuesday(path("Tuesday.sch"));
    FifoInPlace saturday(path("Saturday.sch"));
    ASSERT_TRUE(monday.made() && tuesday.made() && saturday.made());

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(chooseScheduleFile(d, 1), d + "/Week.sch");
    EXPECT_EQ(readScheduleFile(path("Saturday.sch"), RunnerScheduleVersions).outcome,
              ScheduleReadOutcome::Unopened);
    EXPECT_EQ(readScheduleFile(path("Tuesday.sch"), EditorScheduleVersions).outcome,
              ScheduleReadOutcome::Unopened);
    ScheduleTable table;
    EXPECT_EQ(loadScheduleTable(path("Monday.sch"), RunnerScheduleVersions, table),
              ScheduleReadOutcome::Unopened);
    // The editor offers only the weekday files it can open.
    EXPECT_EQ(editableScheduleFiles(d), (QStringList{"Week.sch", "Saturday.sch", "Sunday.sch"}));
    EXPECT_LT(clock.elapsed(), 1000) << "a read waited for a writer of a pipe";
}

// Saving writes a whole new timetable, so nothing of the old file is needed:
// the pipe is replaced by the saved file (the pipe itself is never opened).
TEST_F(ScheduleFileTest, SaveReplacesAPipe)
{
    FifoInPlace week(path("Week.sch"));
    ASSERT_TRUE(week.made());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(writeScheduleFile(path("Week.sch"), sampleTable()));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(isFifo(path("Week.sch")));
    EXPECT_EQ(read(path("Week.sch")), scheduleFileBytes(sampleTable()));
}
