#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

namespace talvoris::platform {
class Clock;
}

namespace talvoris::journal {

Q_DECLARE_LOGGING_CATEGORY(lcJournal)

// The journal of what happened: one line per event, "yyyy-MM-dd HH:mm:ss.zzz
// <event>" in local time, to the journal file once open() was called. A copy
// of each line goes to standard error through the logging category
// "talvoris.journal" when someone keeps it there for the user: a terminal or
// the systemd journal, each line with its level as Qt's message type (info,
// warning, critical). When standard error is the systemd journal the copies
// start with the syslog priority systemd reads there ("<6>", "<4>", "<3>"),
// so that `journalctl --user -u talvoris` shows each line's level, and
// without the program's time stamp and category name, which journald records
// by itself; the file keeps its stamped lines. Not into
// a session log such as ~/.xsession-errors, which nothing ever rotates: the
// journal file is rotated, that log would grow for as long as the program
// runs. Writing never throws and never stops the program: when the file
// cannot be written the line goes to standard error in any case, and the
// failure is reported there once.
//
// Call it for events only, never for a tick that found nothing new: a healthy
// week of polling must not grow the journal. JournalEvents.h has the wording
// of each event.
// The environment variable naming the user's state folder.
inline constexpr char StateHomeVariable[] = "XDG_STATE_HOME";

// Set to "1", lines are copied to standard error whatever it is (the tests
// that read the program's standard error set it).
inline constexpr char CopyToStandardErrorVariable[] = "TALVORIS_JOURNAL_STDERR";

// $XDG_STATE_HOME (when absolute, else ~/.local/state) + "/Veltrona/talvoris.log";
// empty when neither XDG_STATE_HOME nor HOME names an absolute folder.
QString defaultPath();

// The journal file in the state folder `stateHome`.
QString pathIn(const QString &stateHome);

// From now on lines also go to the file at `path` (created with its folder
// when first written); an empty path sends them to standard error only.
// Whether standard error gets copies is decided here. Safe to call again:
// the previous file is closed. Only a regular file is used: a link, a pipe
// or a folder at `path` sends the lines to standard error, said there once.
void open(const QString &path);
void close();
QString path();

// How much an event asks for attention.
enum class Level {
    Info,    // what happened as it should
    Warning, // something an engineer looks at: the device away, a command not taken
    Error,   // something was lost: a line or a timetable not written
};

// Writes one line: the time stamp, a blank, then `event` with its control
// characters made visible. `level` goes only with the copy on standard
// error; the file's line is the same whatever the level.
void write(const QString &event, Level level);
inline void write(const QString &event)
{
    write(event, Level::Info);
}

// A message that ends the program's start ("talvoris: not starting: ...",
// "another Talvoris already runs ..."), written to standard error as one line
// at once. Where standard error is the systemd journal it carries the error
// priority "<3>", so that `journalctl -p err` shows why a service did not
// run. Needs no open journal.
void fatal(const QString &message);

// The syslog priority that starts a line on a stream systemd reads:
// "<6>" (info), "<4>" (warning), "<3>" (error).
QByteArray priorityPrefix(Level level);

// The line as written for `event` at `time`, without the newline.
QString lineFor(const QDateTime &time, const QString &event);

// `text` with every control character (C0, DEL, C1, the Unicode line and
// paragraph separators) replaced by a visible escape such as "\x0a", so a
// name from outside can never break or forge a line.
QString withoutControlCharacters(const QString &text);

// The clock the lines are stamped by, for as long as the scope lives: the
// station holds one for its own clock (so that the stamps follow the clock
// its timetable runs by), a test of the journal alone for its fake one. The
// newest scope alive stamps the lines; outside every scope the system's
// clock does.
class ClockScope
{
public:
    explicit ClockScope(const platform::Clock &clock);
    ~ClockScope();
    ClockScope(const ClockScope &) = delete;
    ClockScope &operator=(const ClockScope &) = delete;

private:
    const platform::Clock &m_clock;
};

// The time the next line would be stamped with.
QDateTime currentTime();

// Whether `fd` is a terminal, or the stream that systemd describes in
// `journalStream` (the value of $JOURNAL_STREAM, "device:inode").
bool isTerminalOrSystemJournal(int fd, const QByteArray &journalStream);

// Whether `fd` is the stream that systemd describes in `journalStream`: the
// systemd journal, which reads a priority at the start of each line. A
// terminal is not.
bool isSystemJournal(int fd, const QByteArray &journalStream);

} // namespace talvoris::journal
