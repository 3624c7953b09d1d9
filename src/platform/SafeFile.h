#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <functional>

namespace talvoris::platform {

// Reading and replacing the program's own small files (the settings file and
// the timetables) so that neither a stray special file nor a full disk can
// hang the program or cost it a good file.
namespace SafeFile {

// Opens path for reading, but only when it is a regular file (or a link to
// one). A named pipe, socket or device node counts as a file that cannot be
// opened: opening a pipe for reading would wait for a writer, for ever.
bool openForReading(QFile &file, const QString &path);

// Replaces the file's contents. The bytes go to a temporary file beside it
// (Qt's save file); that is flushed, synced to disk and checked, and only then
// renamed over the old file. On any failure (a full disk, a file-size limit, a
// folder that cannot be written) the old file stays as it was, the temporary
// goes, and false is returned with the reason in *error.
bool replaceContents(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Removes from folder the temporaries that replacements left behind when the
// program died half-way: a file's name, a dot and six ASCII letters (the name
// the save file gives its temporary just before the rename), for each file
// name that isOwnFile accepts. Only those last written longer ago than
// minimumAge by `clock` go, so that a save still under way in another
// instance keeps its own; only regular files are removed. Returns how many
// went.
int removeStaleTemporaries(const QString &folder,
                           const std::function<bool(const QString &fileName)> &isOwnFile,
                           std::chrono::seconds minimumAge, const Clock &clock);

} // namespace SafeFile

} // namespace talvoris::platform
