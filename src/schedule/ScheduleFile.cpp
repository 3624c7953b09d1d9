/*
 * Names, finds, reads, checks and writes the timetable files. Names come from a weekday or a date,
 * and the choosers probe them from the most specific to "Week.sch". Files and bytes in memory go
 * through the same readSchedule, which checks the version and hands each line to
 * parseScheduleLine. It tolerates a short file, while scheduleTableOfFileBytes demands all slots
 * and compares the content with scheduleFileBytes, the function that also feeds writeScheduleFile.
 * The line form in writer and parser must therefore stay in step.
 */
#include "schedule/ScheduleFile.h"

#include "platform/LeadingNumber.h"
#include "platform/SafeFile.h"

#include <QBuffer>
#include <QDate>
#include <QFile>

namespace talvoris::schedule {

namespace {

// The version line takes 8 bytes, and the ten zeros with their CR LF take 12, as scheduleFileBytes
// writes them.
constexpr qint64 HeaderSize = 20;
constexpr qint64 VersionLineSize = 8;
// A slot line is read like fgets into a buffer of 256: at most 255 bytes.
constexpr qint64 MaxLineBytes = 255;

} // namespace

bool canOpenScheduleFile(const QString &path)
{
    QFile probe;
    return platform::SafeFile::openForReading(probe, path);
}

QStringList scheduleFileNames()
{
    QStringList names{WeekScheduleFileName};
    for (int weekday = 0; weekday <= 6; ++weekday)
        names << dayScheduleFileName(weekday);
    return names;
}

QString dayScheduleFileName(int weekday)
{
    static const char *const names[] = {"Sunday.sch",    "Monday.sch",   "Tuesday.sch",
                                        "Wednesday.sch", "Thursday.sch", "Friday.sch",
                                        "Saturday.sch"};
    if (weekday < 0 || weekday > 6)
        return WeekScheduleFileName;
    return QString::fromLatin1(names[weekday]);
}

int scheduleWeekday(const QDate &date)
{
    // Sunday's 7 becomes 0. An invalid date, whose dayOfWeek is 0, also comes out as 0.
    return date.dayOfWeek() % 7; // Qt counts Monday 1 .. Sunday 7
}

QString chooseScheduleFile(const QString &dataDirectory, int weekday)
{
    if (weekday >= 0 && weekday <= 6) {
        const QString dayFile = dataDirectory + u'/' + dayScheduleFileName(weekday);
        if (canOpenScheduleFile(dayFile))
            return dayFile;
    }
    return dataDirectory + u'/' + WeekScheduleFileName;
}

QString dateScheduleFileName(const QDate &date)
{
    // Year 10000 or a negative year would not fit the four digits that dateOfScheduleFileName
    // expects. The empty result sends the choosers on to the weekday's file.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    return QString::asprintf("%04d-%02d-%02d.sch", date.year(), date.month(), date.day());
}

std::optional<QDate> dateOfScheduleFileName(const QString &name)
{
    // A "d" stands for one digit; the other characters, the extension included, have to match
    // exactly and in the same case.
    static const QString pattern = QStringLiteral("dddd-dd-dd.sch");
    if (name.size() != pattern.size())
        return std::nullopt;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool fits = pattern.at(i) == u'd' ? c >= u'0' && c <= u'9' : c == pattern.at(i);
        if (!fits)
            return std::nullopt;
    }
    // These positions hold digits by now, so toInt cannot fail; QDate then turns down impossible
    // days, and year 0000, which it does not know.
    const QDate date(name.left(4).toInt(), name.mid(5, 2).toInt(), name.mid(8, 2).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString chooseScheduleFile(const QString &dataDirectory, const QDate &date)
{
    const QString name = dateScheduleFileName(date);
    if (!name.isEmpty()) {
        const QString dateFile = dataDirectory + u'/' + name;
        if (canOpenScheduleFile(dateFile))
            return dateFile;
    }
    return chooseScheduleFile(dataDirectory, scheduleWeekday(date));
}

ScheduleSlotCodes parseScheduleLine(const QByteArray &line)
{
    ScheduleSlotCodes codes;
    codes.preset = platform::leadingNumber(line);
    const qsizetype bar = line.indexOf('|');
    // For "12 | 1" this gives preset 12 and mono 1. A bar as the last byte leaves an empty view,
    // which sliced allows.
    codes.mono = bar < 0 ? -1 : platform::leadingNumber(QByteArrayView(line).sliced(bar + 1));
    return codes;
}

namespace {

// The reader behind readScheduleFile, over an open file or a buffer.
ScheduleReadResult readSchedule(QIODevice &file, const QList<QByteArray> &acceptedVersions)
{
    ScheduleReadResult result;
    const QByteArray header = file.read(HeaderSize);
    // Between 8 and 19 bytes with a known version still count as Accepted, with every slot left
    // empty.
    if (header.size() < VersionLineSize ||
        !acceptedVersions.contains(header.left(VersionLineSize))) {
        result.outcome = ScheduleReadOutcome::Rejected;
        return result;
    }
    result.outcome = ScheduleReadOutcome::Accepted;
    char buffer[MaxLineBytes + 1];
    for (int slot = 0; slot < ScheduleSlotCount; ++slot) {
        // readLine stores at most 255 bytes and a closing zero. The rest of a longer line is taken
        // as the next slot's line, so one of 300 bytes fills two slots.
        const qint64 n = file.readLine(buffer, sizeof buffer);
        if (n <= 0)
            break;
        // A read that stops at the end of the file instead of at a line end
        // (or at the 255-byte cut) is an incomplete line and ends the slots.
        if (buffer[n - 1] != '\n' && n < MaxLineBytes)
            break;
        result.slotResults[slot] = parseScheduleLine(QByteArray(buffer, n));
    }
    return result;
}

} // namespace

ScheduleReadResult readScheduleFile(const QString &path, const QList<QByteArray> &acceptedVersions)
{
    QFile file; // binary: no line-end translation
    if (!platform::SafeFile::openForReading(file, path))
        return ScheduleReadResult{};
    return readSchedule(file, acceptedVersions);
}

bool isScheduleFileName(const QString &name)
{
    return scheduleFileNames().contains(name) || dateOfScheduleFileName(name).has_value();
}

std::optional<ScheduleTable> scheduleTableOfFileBytes(const QByteArray &content, QString *refusal)
{
    const auto refuse = [refusal](const QString &why) -> std::optional<ScheduleTable> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    if (content.size() > MaxScheduleFileBytes)
        return refuse(
            QStringLiteral("the timetable is longer than %1 bytes").arg(MaxScheduleFileBytes));
    QByteArray bytes = content;
    // QBuffer works on the array it is pointed at, so bytes has to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const ScheduleReadResult read = readSchedule(buffer, RunnerScheduleVersions);
    if (read.outcome != ScheduleReadOutcome::Accepted)
        return refuse(QStringLiteral("not a timetable: it does not begin with SCH.01"));
    ScheduleTable table;
    for (int slot = 0; slot < ScheduleSlotCount; ++slot) {
        // Slots are filled in order until the file ends, so the first empty one tells where it
        // stopped. The number in the message counts from 0: 40 stands for 10:00.
        if (!read.slotResults[slot])
            return refuse(
                QStringLiteral("not a timetable: it ends before quarter hour %1").arg(slot));
        const ScheduleSlotCodes codes = *read.slotResults[slot];
        if (codes.preset < -1 || codes.preset > 47 || codes.mono < -1 || codes.mono > 1)
            return refuse(
                QStringLiteral("not a timetable: quarter hour %1 holds a code out of range")
                    .arg(slot));
        table[slot] = codes;
    }
    // Only the form the writer gives is taken, so that what is stored is
    // exactly what was sent: a lenient reading would store "abc" as preset 0.
    if (scheduleFileBytes(table) != content)
        return refuse(
            QStringLiteral("not a timetable: it is not written as the program writes one"));
    return table;
}

QByteArray scheduleFileBytes(const ScheduleTable &table)
{
    QByteArray bytes = QByteArrayLiteral("SCH.01\r\n0000000000\r\n");
    // Codes in range need at most 9 bytes a line, as in "47 | -1" with its line end. The 12 only
    // sizes the reservation; the array still grows for longer lines.
    bytes.reserve(HeaderSize + ScheduleSlotCount * 12);
    for (const ScheduleSlotCodes &slot : table) {
        bytes += QByteArray::number(slot.preset);
        bytes += " | ";
        bytes += QByteArray::number(slot.mono);
        bytes += "\r\n";
    }
    return bytes;
}

bool writeScheduleFile(const QString &path, const ScheduleTable &table, QString *error)
{
    return platform::SafeFile::replaceContents(path, scheduleFileBytes(table), error);
}

ScheduleReadOutcome loadScheduleTable(const QString &path,
                                      const QList<QByteArray> &acceptedVersions,
                                      ScheduleTable &table)
{
    // Clearing comes before the read, so that a file that is absent, rejected or too short cannot
    // leave codes of an earlier load in the table.
    table.fill(ScheduleSlotCodes{});
    const ScheduleReadResult read = readScheduleFile(path, acceptedVersions);
    if (read.outcome == ScheduleReadOutcome::Accepted) {
        for (int slot = 0; slot < ScheduleSlotCount; ++slot) {
            if (read.slotResults[slot])
                table[slot] = *read.slotResults[slot];
        }
    }
    return read.outcome;
}

DayScheduleLoad loadDaySchedule(const QString &dataDirectory, const QDate &date,
                                ScheduleTable &table)
{
    DayScheduleLoad load;
    const QString dateName = dateScheduleFileName(date);
    if (!dateName.isEmpty()) {
        const QString dateFile = dataDirectory + u'/' + dateName;
        const ScheduleReadOutcome outcome =
            loadScheduleTable(dateFile, RunnerScheduleVersions, table);
        if (outcome == ScheduleReadOutcome::Accepted) {
            load.path = dateFile;
            load.outcome = outcome;
            return load;
        }
        // An Unopened date file is not noted. In both cases the table is already cleared, and the
        // load below clears it again.
        if (outcome == ScheduleReadOutcome::Rejected)
            load.rejectedDateFile = dateFile;
    }
    // The choice tests only whether the day file opens. When "Monday.sch" opens but is rejected,
    // "Week.sch" is not tried and the table stays empty.
    load.path = chooseScheduleFile(dataDirectory, scheduleWeekday(date));
    load.outcome = loadScheduleTable(load.path, RunnerScheduleVersions, table);
    return load;
}

QString scheduleFileDisplayName(const QString &path)
{
    // Without a "/" lastIndexOf gives -1, so the text is taken from position 0.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace talvoris::schedule
