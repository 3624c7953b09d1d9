#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace talvoris::platform {

// An INI ("profile") file with the semantics the settings rely on:
// section and key names match without regard to case, a text read gives at
// most 255 characters, an integer read takes the leading number of the value,
// and a write replaces the value in place (creating key, section and file as
// needed) while keeping every other line byte for byte.
//
// Reads never create the file, and take only a regular file: a named pipe or
// device node in its place reads as a missing file. Writes go to a temporary
// file in the same folder that is then renamed over the old one, so a crash
// or a full disk never leaves a half-written settings file behind; a write
// that fails returns false and leaves the old file whole. A file that exists
// but cannot be read (a pipe, for one) is never replaced.
namespace ProfileFile {

constexpr int MaxTextLength = 255;

QString readText(const QString &file, const QString &section, const QString &key,
                 const QString &defaultValue = QString());
int readInt(const QString &file, const QString &section, const QString &key, int defaultValue);
bool writeText(const QString &file, const QString &section, const QString &key,
               const QString &value);

// Writes several keys of one section with a single replacement of the file,
// in the given order. A file that would not change is not rewritten.
bool writeTexts(const QString &file, const QString &section,
                const QList<QPair<QString, QString>> &values);

// Control characters (CR, LF, tab, …) in a written value are replaced by blanks:
// a value, which may come from the network, can never add or change other lines.
QString sanitizedValue(const QString &value);

} // namespace ProfileFile

} // namespace talvoris::platform
