#include "ScheduleEditing.h"

#include "PresetCatalogue.h"
#include "PresetNumbering.h"
#include "SafeFile.h"
#include "ScheduleFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>

QStringList EditableScheduleFiles(const QString &dataDirectory)
{
    QStringList files{WeekScheduleFileName};
    for (int weekday = 1; weekday <= 5; ++weekday) {
        const QString name = DayScheduleFileName(weekday);
        QFile probe;
        if (SafeFile::openForReading(probe, dataDirectory + u'/' + name))
            files << name;
    }
    files << DayScheduleFileName(6) << DayScheduleFileName(0);
    return files;
}

QStringList UpcomingDateScheduleFiles(const QString &dataDirectory, const QDate &today)
{
    QStringList files;
    const QStringList candidates =
        QDir(dataDirectory).entryList({QStringLiteral("*.sch")}, QDir::Files, QDir::Name);
    for (const QString &name : candidates) {
        const std::optional<QDate> date = DateOfScheduleFileName(name);
        QFile probe;
        if (date && *date >= today && SafeFile::openForReading(probe, dataDirectory + u'/' + name))
            files << name;
    }
    // Zero-padded names sort by date; QDir's order need not be plain byte order.
    std::sort(files.begin(), files.end());
    return files;
}

int DateEntryPosition(const QStringList &entries, const QDate &date)
{
    for (int i = 0; i < entries.size(); ++i) {
        const std::optional<QDate> listed = DateOfScheduleFileName(entries[i]);
        if ((listed && *listed > date) || entries[i] == NewDateEntryText)
            return i;
    }
    return int(entries.size());
}

QString PreselectedScheduleFile(const QDate &today, const QStringList &offered)
{
    const QString dateFile = DateScheduleFileName(today);
    if (!dateFile.isEmpty() && offered.contains(dateFile))
        return dateFile;
    const int weekday = ScheduleWeekday(today);
    if (weekday == 6 || weekday == 0)
        return DayScheduleFileName(weekday);
    return WeekScheduleFileName;
}

QString ScheduleTimeText(int row)
{
    return QString::asprintf("%02d:%02d", row / 4, (row * 15) % 60);
}

QString FactoryPresetItemText(int deviceNumber, const QString &name)
{
    return PresetNumbering::limitedText(QString::asprintf("%02d Factory: ", deviceNumber + 1) +
                                        name);
}

QString UserPresetItemText(int deviceNumber, const QString &name)
{
    return PresetNumbering::limitedText(QString::asprintf("%02d User: ", deviceNumber - 31) + name);
}

int PresetCodeFromCell(const QString &cell)
{
    if (cell.isEmpty())
        return -1;
    int code = LeadingNumber(cell) - 1;
    if (cell.mid(3, 5) == QLatin1String("User:"))
        code += 32;
    return code;
}

int MonoCodeFromCell(const QString &cell)
{
    if (cell.isEmpty())
        return -1;
    return cell == QLatin1String("Stereo") ? 0 : 1;
}

QString MonoCellText(int monoCode)
{
    if (monoCode == 1)
        return QStringLiteral("Mono");
    if (monoCode == 0)
        return QStringLiteral("Stereo");
    return {};
}

QString PresetCellText(int presetCode, const QStringList &presetItems)
{
    if (presetCode < 0 || presetCode > 47)
        return {};
    for (const QString &item : presetItems) {
        if (PresetCodeFromCell(item) == presetCode)
            return item;
    }
    return presetCode < 32 ? FactoryPresetItemText(presetCode, UnknownPresetName)
                           : UserPresetItemText(presetCode, UnknownPresetName);
}

QStringList EditorPresetItems(const PresetCatalogue &catalogue)
{
    QStringList items;
    items.reserve(catalogue.entries.size());
    for (const PresetCatalogue::Entry &entry : catalogue.entries) {
        items << (entry.number < PresetNumbering::FirstUserPreset
                      ? FactoryPresetItemText(entry.number, entry.name)
                      : UserPresetItemText(entry.number, entry.name));
    }
    return items;
}
