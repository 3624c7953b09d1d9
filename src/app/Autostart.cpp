/*
 * Turns start at login on and off by writing, removing and reading one desktop entry in the user's
 * autostart folder. Enabling, disabling and querying all take the entry's place from entryPath,
 * and an empty path ends each of them before it touches the disk. On its way into the entry the
 * program's path passes through two layers of escaping, first for the Exec syntax and then for
 * string values.
 */
#include "app/Autostart.h"

#include "platform/SafeFile.h"
#include "platform/UserFolders.h"
#include "station/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace talvoris::app {

namespace {

const QString EntryName = QStringLiteral("net.veltrona.Talvoris.desktop");

// Characters that make an Exec argument need double quotes.
bool isReservedInExec(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Inside double quotes these four keep their meaning only behind a backslash.
bool needsBackslashInQuotes(QChar c)
{
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

QString quotedForExec(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (needsBackslashInQuotes(c))
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// The escapes of a desktop entry's string values, applied to the whole key.
QString escapedAsStringValue(const QString &text)
{
    QString escaped;
    // Each source character is looked at once, so a backslash added here is not escaped a second
    // time.
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// A "key=value" line of the [Desktop Entry] group, value trimmed.
bool entryHasValue(const QString &text, const QString &key, const QString &value)
{
    bool inMainGroup = false;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        // Every group header sets the flag anew, so a Hidden=true below another group's header
        // does not count.
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // An index of -1 means no equals sign and 0 an empty key; both are passed over. A line
        // such as "#Hidden=true" has the key "#Hidden" and so does not match Hidden.
        if (inMainGroup && equals > 0 && line.left(equals).trimmed() == key &&
            line.mid(equals + 1).trimmed() == value)
            return true;
    }
    return false;
}

} // namespace

namespace Autostart {

QString entryPath()
{
    const QString configFolder = station::AppPaths::userConfigFolder();
    if (configFolder.isEmpty())
        return {};
    return platform::UserFolders::folderIn(configFolder, QStringLiteral("autostart")) + u'/' +
           EntryName;
}

QString execArgument(const QString &program)
{
    const bool needsQuotes = std::any_of(program.begin(), program.end(), isReservedInExec);
    QString argument = needsQuotes ? quotedForExec(program) : program;
    // A single percent sign starts a field code in an Exec key, so a literal one is doubled:
    // /opt/50% becomes /opt/50%%.
    argument.replace(u'%', QStringLiteral("%%"));
    // This must come last, because the reader undoes the string escapes before the quoting. For
    // /opt/a$b, quoting gives "/opt/a\$b" and this step gives "/opt/a\\$b".
    return escapedAsStringValue(argument);
}

QString entryText(const QString &program)
{
    // arg() does not scan the text it inserts again, so percent signs doubled by execArgument stay
    // doubled.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Talvoris\n"
                          "Comment=Switch the presets and the mono mode of an FM broadcast audio "
                          "processor, by hand or by schedule\n"
                          "Exec=%1\n"
                          "Icon=net.veltrona.Talvoris\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program));
}

bool enable(const QString &program, QString *error)
{
    const QString path = entryPath();
    if (path.isEmpty()) {
        *error = platform::UserFolders::noBaseFolderReason(station::AppPaths::ConfigHomeVariable);
        return false;
    }
    const QString folder = QFileInfo(path).path();
    // mkpath also succeeds when the folder is already there, so enabling twice is no error.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    // Synced and checked before the rename: a full disk leaves the old entry
    // rather than an empty one that starts nothing.
    return platform::SafeFile::replaceContents(path, entryText(program).toUtf8(), error);
}

bool disable(bool *removed, QString *error)
{
    *removed = false;
    const QString path = entryPath();
    if (path.isEmpty()) {
        *error = platform::UserFolders::noBaseFolderReason(station::AppPaths::ConfigHomeVariable);
        return false;
    }
    const QFileInfo info(path);
    // exists() follows a symbolic link and is false for one whose target is gone. Without the
    // second test such a link would stay behind while the call reported success.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(path);
    if (!file.remove()) {
        *error = QStringLiteral("cannot remove %1: %2").arg(path, file.errorString());
        return false;
    }
    *removed = true;
    return true;
}

bool autostartEnabled()
{
    const QString path = entryPath();
    if (path.isEmpty())
        return false;
    // A pipe at the entry's path must not keep --status waiting for a writer.
    QFile file;
    if (!platform::SafeFile::openForReading(file, path))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    // An entry with neither key counts as enabled. The values are compared with case, so only the
    // exact words "true" and "false" switch it off here.
    return !entryHasValue(text, QStringLiteral("Hidden"), QStringLiteral("true")) &&
           !entryHasValue(text, QStringLiteral("X-GNOME-Autostart-enabled"),
                          QStringLiteral("false"));
}

} // namespace Autostart

} // namespace talvoris::app
