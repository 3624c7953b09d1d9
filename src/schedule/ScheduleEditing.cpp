/*
 * Turns timetable files and codes into what an editor lists and shows, and cell texts back into
 * codes. The file lists come from probing the data folder, while the preselection works on a list
 * the caller hands in. Preset items and cells share one text form, a two-digit number, a space and
 * the kind, which presetCodeFromCell takes apart again by position. The item builders and that
 * parser therefore have to change together. Nothing here keeps state between calls.
 */
#include "schedule/ScheduleEditing.h"

#include "device/PresetCatalogue.h"
#include "device/PresetNumbering.h"
#include "platform/LeadingNumber.h"
#include "schedule/ScheduleFile.h"

#include <QDir>

#include <algorithm>

namespace talvoris::schedule {

QStringList editableScheduleFiles(const QString &dataDirectory)
{
    QStringList files{WeekScheduleFileName};
    for (int weekday = 1; weekday <= 5; ++weekday) {
        const QString name = dayScheduleFileName(weekday);
        if (canOpenScheduleFile(dataDirectory + u'/' + name))
            files << name;
    }
    // preselectedScheduleFile returns these two names without checking the offered list, so they
    // have to be in it even when no such file exists.
    files << dayScheduleFileName(6) << dayScheduleFileName(0);
    return files;
}

QStringList upcomingDateScheduleFiles(const QString &dataDirectory, const QDate &today)
{
    QStringList files;
    // Filtered by the date name itself, which only "yyyy-mm-dd.sch" passes: a
    // QDir name filter would compile a regular expression, which costs half a
    // megabyte of resident memory for good. Unsorted, as the list is sorted below.
    const QStringList candidates = QDir(dataDirectory).entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : candidates) {
        const std::optional<QDate> date = dateOfScheduleFileName(name);
        if (date && *date >= today && canOpenScheduleFile(dataDirectory + u'/' + name))
            files << name;
    }
    // Zero-padded names sort by date.
    std::sort(files.begin(), files.end());
    return files;
}

int dateEntryPosition(const QStringList &entries, const QDate &date)
{
    // Entries that name no date, such as "Week.sch", are passed over. The comparison is strict, so
    // a date already listed gives a position after its own entry.
    for (int i = 0; i < entries.size(); ++i) {
        const std::optional<QDate> listed = dateOfScheduleFileName(entries[i]);
        if ((listed && *listed > date) || entries[i] == NewDateEntryText)
            return i;
    }
    return int(entries.size());
}

QString preselectedScheduleFile(const QDate &today, const QStringList &offered)
{
    const QString dateFile = dateScheduleFileName(today);
    if (!dateFile.isEmpty() && offered.contains(dateFile))
        return dateFile;
    const int weekday = scheduleWeekday(today);
    if (weekday == 6 || weekday == 0)
        return dayScheduleFileName(weekday);
    return WeekScheduleFileName;
}

QString scheduleTimeText(int row)
{
    // Row 37 gives 37 / 4 = 9 and 555 % 60 = 15, so "09:15".
    return QString::asprintf("%02d:%02d", row / 4, (row * 15) % 60);
}

QString factoryPresetItemText(int deviceNumber, const QString &name)
{
    return device::PresetNumbering::limitedText(
        QString::asprintf("%02d Factory: ", deviceNumber + 1) + name);
}

QString userPresetItemText(int deviceNumber, const QString &name)
{
    // User presets count from 1 again: number 32 becomes "01" and 47 becomes "16".
    return device::PresetNumbering::limitedText(
        QString::asprintf("%02d User: ", deviceNumber - 31) + name);
}

int presetCodeFromCell(const QString &cell)
{
    if (cell.isEmpty())
        return -1;
    int code = platform::leadingNumber(cell, platform::LeadingSpace::Ascii) - 1;
    // The test skips two digits and a space, so it depends on the "%02d " prefix of the items: "09
    // User: Jazz" gives 9 - 1 + 32 = 40.
    if (cell.mid(3, 5) == QLatin1String("User:"))
        code += 32;
    return code;
}

int monoCodeFromCell(const QString &cell)
{
    if (cell.isEmpty())
        return -1;
    return cell == QLatin1String("Stereo") ? 0 : 1;
}

QString monoCellText(int monoCode)
{
    if (monoCode == 1)
        return QStringLiteral("Mono");
    if (monoCode == 0)
        return QStringLiteral("Stereo");
    return {};
}

QString presetCellText(int presetCode, const QStringList &presetItems)
{
    if (presetCode < 0 || presetCode > 47)
        return {};
    for (const QString &item : presetItems) {
        if (presetCodeFromCell(item) == presetCode)
            return item;
    }
    // Code 40 without an item becomes "09 User: (unknown)", which presetCodeFromCell reads as 40
    // again.
    return presetCode < 32 ? factoryPresetItemText(presetCode, UnknownPresetName)
                           : userPresetItemText(presetCode, UnknownPresetName);
}

QStringList editorPresetItems(const QVector<device::PresetCatalogue::Entry> &entries)
{
    QStringList items;
    items.reserve(entries.size());
    for (const device::PresetCatalogue::Entry &entry : entries) {
        items << (entry.number < device::PresetNumbering::FirstUserPreset
                      ? factoryPresetItemText(entry.number, entry.name)
                      : userPresetItemText(entry.number, entry.name));
    }
    return items;
}

} // namespace talvoris::schedule
