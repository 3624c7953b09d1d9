/*
 * Turns what happened in the program into journal lines with fixed wording. Apart from the helpers
 * that only return text, a function here builds one line and passes it to write(), which stamps
 * it; the level given goes only with the copy on standard error. Small helpers supply the optional
 * parts with their own leading blank, so an empty value drops out without leaving a gap. The two
 * functions for sent commands also pass the command to CommandTap before they write. Nothing is
 * remembered between calls, so deciding when an event is worth a line is up to the caller.
 */
#include "journal/JournalEvents.h"

#include "journal/CommandTap.h"
#include "journal/Journal.h"

#include <cstdlib>
#include <utility>

namespace talvoris::journal {

namespace {

// The blank before "at" belongs to the result, so callers append it directly: deviceLost() with an
// empty address and cause "HTTP 503" gives "device lost: HTTP 503".
QString atAddress(const QString &address)
{
    return address.isEmpty() ? QString() : QStringLiteral(" at ") + address;
}

QString inBrackets(const QString &text)
{
    return text.isEmpty() ? QString() : QStringLiteral(" (") + text + u')';
}

QString outcomeText(CommandOutcome outcome, const QString &failure)
{
    switch (outcome) {
    case CommandOutcome::Taken:
        return QStringLiteral("taken");
    case CommandOutcome::NotTaken:
        // Leaves the switch for the return below it, which also serves a value outside the enum,
        // so an unknown outcome reads as not taken rather than as success.
        break;
    case CommandOutcome::SentUnanswered:
        return QStringLiteral("sent, no complete answer") + inBrackets(failure);
    }
    return QStringLiteral("not taken") + inBrackets(failure);
}

// A command the device took is routine; one it may not have carried out is
// for an engineer to look at.
Level outcomeLevel(CommandOutcome outcome)
{
    return outcome == CommandOutcome::Taken ? Level::Info : Level::Warning;
}

QString monoText(bool mono)
{
    return mono ? QStringLiteral("on") : QStringLiteral("off");
}

// Starts with a blank because it follows a file name directly. Both rejection lines use it, so one
// search finds them both.
const QString NotThisVersion = QStringLiteral(" (not a timetable of this version)");

// The two readings' times, with their dates when those differ.
std::pair<QString, QString> clockTexts(const QDateTime &from, const QDateTime &to)
{
    // One format serves both readings. Without the dates, a move from 23:59:10 to 08:00:00 the
    // next day would read as a step backwards.
    const QString format = from.date() == to.date() ? QStringLiteral("HH:mm:ss")
                                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return {from.toString(format), to.toString(format)};
}

QString utcOffsetText(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    // The offset is in seconds and is split without its sign, which is added from `offset` itself:
    // -12600 gives 210 minutes and "UTC-03:30". Dividing the signed value would lose the minus for
    // -1800, whose hours are 0.
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString sourceName(CommandSource source)
{
    switch (source) {
    case CommandSource::Operator:
        return QStringLiteral("operator");
    case CommandSource::Timetable:
        return QStringLiteral("timetable");
    case CommandSource::Bus:
        return QStringLiteral("bus");
    case CommandSource::CommandLine:
        return QStringLiteral("command line");
    case CommandSource::AfterOutage:
        return QStringLiteral("delivery after an outage");
    case CommandSource::StartUp:
        return QStringLiteral("start-up");
    }
    // Reached only by a value outside the enum; there is no default case, so a compiler can warn
    // when a new source has no name here.
    return QStringLiteral("unknown source");
}

QString durationText(qint64 milliseconds)
{
    // A negative length counts as zero and reads "0.000 s".
    if (milliseconds < 0)
        milliseconds = 0;
    // The milliseconds are padded to three digits, so 4005 reads "4.005 s" and not "4.5 s". 59999
    // still gives "59.999 s"; 60000 is the first value to give "1 min 0 s".
    if (milliseconds < 60 * 1000)
        return QStringLiteral("%1.%2 s")
            .arg(milliseconds / 1000)
            .arg(milliseconds % 1000, 3, 10, QLatin1Char('0'));
    // From a minute on, the part below a second is cut off, not rounded. 97212345 ms is 97212 s: 1
    // day, 27 % 24 = 3 hours, 0 minutes and 12 seconds, so "1 d 3 h 0 min 12 s".
    const qint64 seconds = milliseconds / 1000;
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600 % 24;
    QString text = QStringLiteral("%1 min %2 s").arg(seconds / 60 % 60).arg(seconds % 60);
    // Hours are shown, even as 0, once there are days: exactly one day is "1 d 0 h 0 min 0 s".
    // They are prepended before the days, which must end up in front.
    if (days > 0 || hours > 0)
        text.prepend(QStringLiteral("%1 h ").arg(hours));
    if (days > 0)
        text.prepend(QStringLiteral("%1 d ").arg(days));
    return text;
}

void programStarted(const QString &version)
{
    write(QStringLiteral("program started, version ") + version);
}

void programEnded(const QString &version, EndReason reason, const QString &signalName)
{
    QString why;
    switch (reason) {
    case EndReason::Unknown:
        break;
    case EndReason::WindowClosed:
        why = QStringLiteral("window closed");
        break;
    case EndReason::QuitFromTray:
        why = QStringLiteral("quit from the tray");
        break;
    case EndReason::Signal:
        why = QStringLiteral("signal ") + signalName;
        break;
    case EndReason::SessionEnd:
        why = QStringLiteral("session end");
        break;
    }
    QString line = QStringLiteral("program ended, version ") + version;
    // `why` is still empty for EndReason::Unknown, and the line then ends with the version instead
    // of empty brackets.
    if (!why.isEmpty())
        line += QStringLiteral(" (") + why + u')';
    write(line);
}

namespace {

// Why the device did not answer; the read-out's own words when nobody said.
QString causeText(const QString &cause)
{
    return cause.isEmpty() ? QStringLiteral("Device not found.") : cause;
}

} // namespace

void deviceLost(const QString &address, const QString &cause)
{
    write(QStringLiteral("device lost") + atAddress(address) + QStringLiteral(": ") +
              causeText(cause),
          Level::Warning);
}

void deviceNotAnswering(const QTime &since, qint64 seconds, const QString &cause)
{
    // `cause` is filled in last because chained arg() calls search the text again: a "%2" inside a
    // cause filled in earlier would be taken for a place marker.
    write(QStringLiteral("device not answering since %1 (%2 s): %3")
              .arg(since.toString(QStringLiteral("HH:mm")))
              .arg(seconds)
              .arg(causeText(cause)),
          Level::Warning);
}

void deviceChanged(const QString &address, const QString &previous, CommandSource source)
{
    // One arg() call with several strings fills all markers at once, so a "%2" inside an address
    // stays as it is.
    write(QStringLiteral("device changed to %1 by %2 (was %3)")
              .arg(address, sourceName(source),
                   previous.isEmpty() ? QStringLiteral("none") : previous));
}

void deviceAddressRefused(const QString &where, const QString &reason)
{
    write(QStringLiteral("device address refused (%1): %2").arg(where, reason), Level::Warning);
}

QString waitingForWindowProgramText(qint64 pid)
{
    return QStringLiteral("waiting for the window program (pid %1) to end").arg(pid);
}

void waitingForWindowProgram(qint64 pid)
{
    write(waitingForWindowProgramText(pid));
}

void deviceFound(const QString &address, qint64 awayMilliseconds)
{
    // Written at info level while the loss is a warning, so a view of warnings alone shows the
    // loss but not the return.
    write(QStringLiteral("device found again") + atAddress(address) + QStringLiteral(", away ") +
          durationText(awayMilliseconds));
}

void deviceLostAndFoundAgain(int times, const QTime &since)
{
    write(QStringLiteral("device lost and found again %1 %2 since %3")
              .arg(times)
              .arg(times == 1 ? QStringLiteral("time") : QStringLiteral("times"),
                   since.toString(QStringLiteral("HH:mm"))),
          Level::Warning);
}

void deviceStillLost(const QString &address, const QTime &since, const QString &cause)
{
    // Begins with the same words as deviceLost(), so a search for "device lost" finds both.
    write(QStringLiteral("device lost") + atAddress(address) + QStringLiteral(" since ") +
              since.toString(QStringLiteral("HH:mm")) + QStringLiteral(": ") + causeText(cause),
          Level::Warning);
}

void presetSent(CommandSource source, const QString &why, int devicePresetNumber,
                const QString &presetText, CommandOutcome outcome, const QString &failure)
{
    // The first value tells the kinds of command apart: false here, true in monoSent(). The tap
    // gets `source` even when `why` takes the place of its name in the line.
    CommandTap::record({false, source, outcome});
    // Operator, no `why`, preset 35, "4 User: Talk", NotTaken and "connection refused" give
    // "preset 35 (4 User: Talk) sent: operator: not taken (connection refused)", as a warning.
    write(QStringLiteral("preset %1%2 sent: %3: %4")
              .arg(QString::number(devicePresetNumber), inBrackets(presetText),
                   why.isEmpty() ? sourceName(source) : why, outcomeText(outcome, failure)),
          outcomeLevel(outcome));
}

void monoSent(CommandSource source, const QString &why, bool mono, CommandOutcome outcome,
              const QString &failure)
{
    CommandTap::record({true, source, outcome});
    write(QStringLiteral("mono %1 sent: %2: %3")
              .arg(monoText(mono), why.isEmpty() ? sourceName(source) : why,
                   outcomeText(outcome, failure)),
          outcomeLevel(outcome));
}

void deviceSwitchedPreset(int devicePresetNumber, const QString &presetText)
{
    write(QStringLiteral("device switched to preset %1%2 by itself")
              .arg(QString::number(devicePresetNumber), inBrackets(presetText)));
}

void deviceSwitchedMono(bool mono)
{
    // Names the mode itself instead of using monoText(), whose "on" and "off" would not fit after
    // "switched to".
    write(QStringLiteral("device switched to %1 by itself")
              .arg(mono ? QStringLiteral("mono") : QStringLiteral("stereo")));
}

void onAirStateIgnored(const QString &file, const QString &reason)
{
    write(QStringLiteral("on-air state ignored: %1 (%2)").arg(file, reason), Level::Warning);
}

void pendingPresetDropped(int devicePresetNumber, const QString &presetText, const QString &reason)
{
    // Not passed to CommandTap::record(), unlike the commands presetSent() reports, since this one
    // was never sent.
    write(QStringLiteral("pending preset %1%2 dropped: %3")
              .arg(QString::number(devicePresetNumber), inBrackets(presetText), reason),
          Level::Warning);
}

void pendingMonoDropped(bool mono, const QString &reason)
{
    write(QStringLiteral("pending mono %1 dropped: %2").arg(monoText(mono), reason),
          Level::Warning);
}

void catalogueLoaded(const QString &address, int presetCount)
{
    // The arg() calls apply to the last literal only, so a "%1" in `address` is left alone. An
    // empty address and one preset give "catalogue loaded: 1 preset".
    write(QStringLiteral("catalogue loaded") +
          (address.isEmpty() ? QString() : QStringLiteral(" from ") + address) +
          QStringLiteral(": %1 %2")
              .arg(presetCount)
              .arg(presetCount == 1 ? QStringLiteral("preset") : QStringLiteral("presets")));
}

void timetableLoaded(const QString &file)
{
    write(QStringLiteral("timetable loaded: ") + file);
}

void timetableMissing()
{
    // Keeps the opening words of timetableLoaded(), so one search shows every change of the
    // timetable in force, the missing one included.
    write(QStringLiteral("timetable loaded: none found"), Level::Warning);
}

void timetableRejected(const QString &fileName)
{
    write(QStringLiteral("timetable rejected: ") + fileName + NotThisVersion, Level::Warning);
}

void dateTimetableRejected(const QString &fileName, const QString &usedFileName)
{
    // The brackets around the choice are needed because + binds tighter than ?:. An empty
    // `usedFileName` means no other file took over.
    write(QStringLiteral("timetable rejected: ") + fileName + NotThisVersion +
              (usedFileName.isEmpty() ? QStringLiteral("; none found")
                                      : QStringLiteral("; using ") + usedFileName),
          Level::Warning);
}

void scheduleModeSwitched(bool on, CommandSource source)
{
    write(QStringLiteral("schedule mode ") + (on ? QStringLiteral("on") : QStringLiteral("off")) +
          (source == CommandSource::StartUp ? QStringLiteral(" at start-up")
                                            : QStringLiteral(" by ") + sourceName(source)));
}

void clockMoved(const QDateTime &from, const QDateTime &to)
{
    const auto [fromText, toText] = clockTexts(from, to);
    write(QStringLiteral("clock moved from ") + fromText + QStringLiteral(" to ") + toText,
          Level::Warning);
}

void utcOffsetChanged(const QDateTime &from, const QDateTime &to)
{
    const auto [fromText, toText] = clockTexts(from, to);
    // The offsets make the line clear when the clocks go back: 03:00:00 (UTC+02:00) and 02:00:00
    // (UTC+01:00) are the same instant. Each is read from its own argument, so `from` must still
    // carry the old offset.
    write(QStringLiteral("local time changed from %1 (%2) to %3 (%4)")
              .arg(fromText, utcOffsetText(from), toText, utcOffsetText(to)));
}

void timetableSaved(const QString &file)
{
    write(QStringLiteral("timetable saved: ") + file);
}

void timetableSaveFailed(const QString &file, const QString &reason)
{
    // The operator's edit is not on disk: the timetable that runs is the old one.
    write(QStringLiteral("timetable save failed: ") + file + inBrackets(reason), Level::Error);
}

void settingsWriteFailed(const QString &file, const QString &what)
{
    write(QStringLiteral("settings write failed: ") + file + inBrackets(what), Level::Warning);
}

void metricsServed(const QString &url)
{
    write(QStringLiteral("metrics served at ") + url, Level::Info);
}

void metricsNotServed(const QString &address, const QString &reason)
{
    // Needs a `reason` that is not empty: it is not left out as in timetableSaveFailed(), and the
    // line would stop after the colon.
    write(QStringLiteral("metrics not served: cannot listen on %1: %2").arg(address, reason),
          Level::Error);
}

} // namespace talvoris::journal
