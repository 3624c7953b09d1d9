#pragma once

#include "schedule/ScheduleTable.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace talvoris::schedule {

// Schedule files: "Week.sch", one optional file per weekday and optional
// files for single dates ("2026-12-25.sch"), in the data folder. ASCII, CR LF line ends, read and
// written byte for byte:
//   "SCH.01\r\n0000000000\r\n" then 96 lines "<preset code> | <mono code>\r\n".

// The version lines a reader may accept (8 bytes each, line end included).
inline const QByteArray ScheduleVersion01 = QByteArrayLiteral("SCH.01\r\n");
inline const QByteArray ScheduleVersion02 = QByteArrayLiteral("SCH.02\r\n");
// The runner takes only the version it writes; the editor also opens "SCH.02".
inline const QList<QByteArray> RunnerScheduleVersions = {ScheduleVersion01};
inline const QList<QByteArray> EditorScheduleVersions = {ScheduleVersion01, ScheduleVersion02};

inline const QString WeekScheduleFileName = QStringLiteral("Week.sch");

// "Sunday.sch" .. "Saturday.sch" for 0 (Sunday) .. 6; "Week.sch" for any other number.
QString dayScheduleFileName(int weekday);

// Whether the file at path can be opened for reading; only a regular file
// can: a named pipe there would never answer.
bool canOpenScheduleFile(const QString &path);

// "Week.sch" and the seven day files.
QStringList scheduleFileNames();

// The weekday number the files use (0 = Sunday .. 6 = Saturday).
int scheduleWeekday(const QDate &date);

// The file that holds a weekday's timetable: the day file when it can be
// opened for reading, otherwise the week file (whether it exists or not).
// Only a regular file can be opened: a named pipe there would never answer.
QString chooseScheduleFile(const QString &dataDirectory, int weekday);

// A date's own timetable, for a holiday or a special programme: "YYYY-MM-DD.sch"
// ("2026-12-25.sch"); empty for a date that has no such name.
QString dateScheduleFileName(const QDate &date);

// The date a file name stands for, when it is exactly a date file's name of
// a real date: "2026-02-30.sch", "2026-12-25.SCH" or "2026-1-05.sch" are none.
std::optional<QDate> dateOfScheduleFileName(const QString &name);

// The file that holds a date's timetable: the date's own file when it can be
// opened for reading, otherwise the weekday's choice above.
QString chooseScheduleFile(const QString &dataDirectory, const QDate &date);

enum class ScheduleReadOutcome { Unopened, Rejected, Accepted };

struct ScheduleReadResult
{
    ScheduleReadOutcome outcome = ScheduleReadOutcome::Unopened;
    // For Accepted: one entry per slot; empty where the file ended before that slot's line.
    std::array<std::optional<ScheduleSlotCodes>, ScheduleSlotCount> slotResults;
};

// Reads a schedule file; anything but a regular file is Unopened. The first
// 20 bytes are the header whatever they hold; only the first 8 are compared
// with the accepted version lines.
ScheduleReadResult readScheduleFile(const QString &path, const QList<QByteArray> &acceptedVersions);

// Whether a timetable may be stored under `name` in the data folder:
// "Week.sch", a day file or a date file, and nothing else (no path).
bool isScheduleFileName(const QString &name);

// The longest timetable taken from outside; one the writer writes is at most
// 20 + 96 * 9 bytes.
constexpr qsizetype MaxScheduleFileBytes = 4096;

// The timetable in `content` when it is a whole "SCH.01" file of 96 slots,
// every code in range (preset -1..47, mono -1..1), byte for byte as
// writeScheduleFile writes it; otherwise nothing, and why in *refusal.
std::optional<ScheduleTable> scheduleTableOfFileBytes(const QByteArray &content,
                                                      QString *refusal = nullptr);

// Writes the header and the 96 slot lines. The old file is replaced only once
// the new one is completely on disk, so a failed save never destroys a good
// timetable. Any failure returns false with a reason in *error.
bool writeScheduleFile(const QString &path, const ScheduleTable &table, QString *error = nullptr);

// The bytes writeScheduleFile puts into the file.
QByteArray scheduleFileBytes(const ScheduleTable &table);

// Parses one slot line (line end included or not): the preset code is the
// number the line begins with, the mono code the one after its first "|"
// (-1 without a bar). The reader has already cut the line at 255 bytes.
ScheduleSlotCodes parseScheduleLine(const QByteArray &line);

// Sets every slot to "no entry", then stores the slots read from an accepted
// file. Returns the read's outcome.
ScheduleReadOutcome loadScheduleTable(const QString &path,
                                      const QList<QByteArray> &acceptedVersions,
                                      ScheduleTable &table);

// What the runner loaded for a day.
struct DayScheduleLoad
{
    // The file in force, whose name the window shows; for Unopened the one
    // that was looked for last ("Week.sch").
    QString path;
    // Accepted: its timetable is in force. Rejected: the table is empty.
    // Unopened: no file could be opened, the table is empty.
    ScheduleReadOutcome outcome = ScheduleReadOutcome::Unopened;
    // The date's own file when it exists but was rejected and passed over;
    // empty otherwise.
    QString rejectedDateFile;

    bool operator==(const DayScheduleLoad &other) const
    {
        return path == other.path && outcome == other.outcome &&
               rejectedDateFile == other.rejectedDateFile;
    }
    bool operator!=(const DayScheduleLoad &other) const { return !(*this == other); }
};

// Loads a date's timetable into `table` as the runner reads it (RunnerScheduleVersions).
// The date's own file counts when it is accepted. One that exists but is
// rejected (another version, or no timetable at all) is passed over as if it
// were absent: a damaged holiday file must not leave the day without a
// timetable. Then the weekday's choice is loaded, where a rejected file
// leaves the table empty. Only each file's header is read before it is
// rejected, however large the file.
DayScheduleLoad loadDaySchedule(const QString &dataDirectory, const QDate &date,
                                ScheduleTable &table);

// The part of the path after its last "/", or the whole path.
QString scheduleFileDisplayName(const QString &path);

} // namespace talvoris::schedule
