#pragma once

#include <QString>

namespace talvoris::app {

// Start at login through the user's XDG autostart folder: an entry named by
// the program's desktop id in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart) makes the session start the program.
namespace Autostart {

// The entry's path; empty when the user's configuration folder is unknown.
QString entryPath();

// The entry as written: a desktop entry that starts `program`.
QString entryText(const QString &program);

// `program` as one argument of a desktop entry's Exec key: quoted when it
// holds a character the Exec syntax reserves, then escaped for the key's
// string value.
QString execArgument(const QString &program);

// Writes the entry (atomically, creating the folder); false with a reason on failure.
bool enable(const QString &program, QString *error);

// Removes the entry; true when it is gone afterwards (also when it never
// existed). `removed` tells whether there was one to remove.
bool disable(bool *removed, QString *error);

// Whether the session will start the program at login: the entry exists and
// does not hide itself.
bool autostartEnabled();

} // namespace Autostart

} // namespace talvoris::app
