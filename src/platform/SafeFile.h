#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>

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

// Whether name is a temporary that a replacement of fileName leaves behind
// when the program dies half-way: fileName, a dot and six ASCII letters (the
// name the save file gives its temporary just before the rename).
bool isTemporaryOf(const QString &name, const QString &fileName);

// Removes from folder the temporaries of the given files that were last
// written longer ago than minimumAge, so that a save still under way in
// another instance keeps its own. Only regular files are removed. Returns how
// many went.
int removeStaleTemporaries(const QString &folder, const QStringList &fileNames,
                           std::chrono::seconds minimumAge);

} // namespace SafeFile
