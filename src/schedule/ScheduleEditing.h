#pragma once

#include "device/PresetCatalogue.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace talvoris::schedule {

// The schedule editor's rules, apart from its widgets: which files it offers,
// how a grid row's cells turn into a slot's codes and back, and how the
// device's preset names become the editor's preset list.

// The editable files: "Week.sch", the weekday files Monday..Friday that can be
// opened for reading, then "Saturday.sch" and "Sunday.sch" whether they exist or not.
QStringList editableScheduleFiles(const QString &dataDirectory);

// The date files for today or a later date, in date order, that can be
// opened for reading (those the runner would choose on their date). Files of
// dates already past stay where they are and are not offered.
QStringList upcomingDateScheduleFiles(const QString &dataDirectory, const QDate &today);

// The day list's last entry: it asks for a date and then edits that date's file.
inline const QString NewDateEntryText = QStringLiteral("New date...");

// Where a date file's entry belongs in the day list: before the first date
// entry of a later date, else before "New date...", else at the end.
int dateEntryPosition(const QStringList &entries, const QDate &date);

// The file the editor shows first on a date: the date's own file when the
// list offers it; otherwise "Saturday.sch" on a Saturday, "Sunday.sch" on a
// Sunday, and "Week.sch" on any other day.
QString preselectedScheduleFile(const QDate &today, const QStringList &offered);

// The "Time" cell of a row: "%02d:%02d", hour row / 4, minute (row * 15) mod 60.
QString scheduleTimeText(int row);

// Preset list items: "%02d Factory: %s" with number + 1 for factory presets
// (0..31), "%02d User: %s" with number - 31 for user presets (32..47).
QString factoryPresetItemText(int deviceNumber, const QString &name);
QString userPresetItemText(int deviceNumber, const QString &name);

// Saving rule, "Preset" cell to preset code: empty -1; otherwise the leading
// number minus 1, plus 32 when characters 4 to 8 are exactly "User:".
int presetCodeFromCell(const QString &cell);

// Saving rule, "Stereo / Mono" cell to mono code: empty -1, "Stereo" 0, anything else 1.
int monoCodeFromCell(const QString &cell);

// Loading rule, mono code to cell: 1 "Mono", 0 "Stereo", anything else empty.
QString monoCellText(int monoCode);

// Loading rule, preset code to cell, against the editor's preset list:
// -1 and codes outside 0..47 give an empty cell; any other code the list item
// of the device preset with that number, found by the number the saving rule
// reads from the item, so that saving an unchanged row writes the same code
// whether or not the device's user presets have gaps. When no item has that
// number (the list was not loaded, or the device does not report that
// preset) the cell reads like an item of that preset with the name
// "(unknown)", so saving writes the same code back instead of silently
// dropping the timetable's entry.
QString presetCellText(int presetCode, const QStringList &presetItems);

// The placeholder name of a preset the device did not report.
inline const QString UnknownPresetName = QStringLiteral("(unknown)");

// The editor's preset list items for the catalogue's entries, in their
// order: every entry read, also when the read stopped early at an element it
// could not read.
QStringList editorPresetItems(const QVector<device::PresetCatalogue::Entry> &entries);

} // namespace talvoris::schedule
