#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

namespace talvoris::journal {

// The events an engineer asks about afterwards, each written as one journal
// line with fixed wording so that call sites agree and lines can be searched
// for ("grep 'sent: timetable'"). Texts from outside (addresses, file
// names, preset names, failure reasons) are taken as they are; the journal
// makes their control characters visible.
//
// Each event has its level (Level), which the systemd journal
// shows: a warning where the device or a command, a timetable, the clock or
// the settings need a look (the device lost, a command not taken or sent
// without a complete answer, a waiting command dropped, a timetable missing
// or rejected, the clock moved, the settings not written); an error where
// something was lost (a timetable not saved); info for the rest.
// Who made the program send a command.
enum class CommandSource {
    Operator,    // a control of the main window
    Timetable,   // the schedule runner
    Bus,         // another program, over D-Bus
    CommandLine, // an option given when the program was started
    AfterOutage, // a command held back while the device was away, delivered when it came back
    StartUp,     // the stored settings, as the program starts
};

// "operator", "timetable", "bus", "command line", "delivery after an outage", "start-up".
QString sourceName(CommandSource source);

// "2 min 5 s", "1 d 3 h 0 min 12 s"; under a minute to the millisecond: "4.250 s".
QString durationText(qint64 milliseconds);

// Why the program ended, as the journal names it.
enum class EndReason {
    Unknown,      // nothing said why: the line has no reason
    WindowClosed, // "window closed": the operator closed the main window
    QuitFromTray, // "quit from the tray": Quit in the tray icon's menu
    Signal,       // "signal SIGTERM": a termination signal, named
    SessionEnd,   // "session end": the desktop session asked the program to end
};

// "program started, version 1.0.0"
void programStarted(const QString &version);
// "program ended, version 1.0.0 (window closed)", "... (signal SIGTERM)"; the
// reason comes last so that "program ended, version" finds every end.
// `signalName` is used for EndReason::Signal only.
void programEnded(const QString &version, EndReason reason = EndReason::Unknown,
                  const QString &signalName = {});

// "device lost at 192.168.1.20: not reachable (Connection refused)" when the
// read-out first shows "Device not found."; `cause` tells why the status
// request failed ("HTTP 503", "not a device document (...)"), and without one
// the line ends in "Device not found.". "device found again at 192.168.1.20,
// away 2 min 5 s" when the device answers again. An empty address leaves out
// " at ...". DevicePresence decides when to call these.
void deviceLost(const QString &address, const QString &cause = {});
void deviceFound(const QString &address, qint64 awayMilliseconds);

// A flapping link, summed up: "device lost and found again 37 times since
// 10:00"; and a loss among those that still lasts: "device lost at
// 192.168.1.20 since 10:52: Device not found.".
void deviceLostAndFoundAgain(int times, const QTime &since);
void deviceStillLost(const QString &address, const QTime &since, const QString &cause = {});

// A loss that was only counted and still goes on a minute after it began:
// "device not answering since 10:52 (60 s): HTTP 503".
void deviceNotAnswering(const QTime &since, qint64 seconds, const QString &cause = {});

// "device changed to 192.168.1.21 by command line (was 192.168.1.20)", or
// "(was none)" when no device was chosen before.
void deviceChanged(const QString &address, const QString &previous, CommandSource source);

// "device address refused (settings file): it has a path (\"/x\"); ...": an
// address that was not taken, where it came from and why.
void deviceAddressRefused(const QString &where, const QString &reason);

// "waiting for the window program (pid 1234) to end": a service started while
// a window program runs the station; it takes the station when that ends.
void waitingForWindowProgram(qint64 pid);
// Its text, which the service also gives the service manager as its status.
QString waitingForWindowProgramText(qint64 pid);

// What became of a command: "taken"; "not taken" (it never reached the
// device, or the device refused it); "sent, no complete answer" (the whole
// request went out, but the answer was late, cut short or unreadable, so the
// device may well have carried it out).
enum class CommandOutcome { Taken, NotTaken, SentUnanswered };

// "preset 35 (4 User: Talk) sent: timetable 10:15 (Week.sch): taken", or
// "...: not taken (connection refused)" when the device did not take it, or
// "...: sent, no complete answer (No complete answer within 3000 ms)".
// `why` says why it was sent ("operator", "timetable 10:15 (Week.sch)",
// "restored after the device came back running preset 0"); `presetText` is
// the preset's list entry (left out when empty); `failure` says why it was
// not taken (left out when empty).
// (empty: the source's name).
void presetSent(CommandSource source, const QString &why, int devicePresetNumber,
                const QString &presetText, CommandOutcome outcome, const QString &failure = {});
inline void presetSent(CommandSource source, int devicePresetNumber, const QString &presetText,
                       CommandOutcome outcome, const QString &failure = {})
{
    presetSent(source, QString(), devicePresetNumber, presetText, outcome, failure);
}
inline void presetSent(CommandSource source, int devicePresetNumber, const QString &presetText,
                       bool taken, const QString &failure = {})
{
    presetSent(source, devicePresetNumber, presetText,
               taken ? CommandOutcome::Taken : CommandOutcome::NotTaken, failure);
}

// "mono on sent: operator: taken", "mono off sent: timetable 06:00 (Week.sch): not taken (...)".
void monoSent(CommandSource source, const QString &why, bool mono, CommandOutcome outcome,
              const QString &failure = {});
inline void monoSent(CommandSource source, bool mono, CommandOutcome outcome,
                     const QString &failure = {})
{
    monoSent(source, QString(), mono, outcome, failure);
}
inline void monoSent(CommandSource source, bool mono, bool taken, const QString &failure = {})
{
    monoSent(source, mono, taken ? CommandOutcome::Taken : CommandOutcome::NotTaken, failure);
}

// A change the station watched the device make on its own (its front panel,
// another program), taken as what should be on air from then on:
// "device switched to preset 7 (8 Factory) by itself", "device switched to mono by itself".
void deviceSwitchedPreset(int devicePresetNumber, const QString &presetText);
void deviceSwitchedMono(bool mono);

// The station's saved choice by hand was not used: "on-air state ignored:
// FILE (too old)".
void onAirStateIgnored(const QString &file, const QString &reason);

// A command that was waiting for the device and will never be sent:
// "pending preset 35 (4 User: Talk) dropped: device changed to 10.0.0.2",
// "pending mono on dropped: schedule mode switched off". `presetText` as for
// presetSent.
void pendingPresetDropped(int devicePresetNumber, const QString &presetText, const QString &reason);
void pendingMonoDropped(bool mono, const QString &reason);

// "catalogue loaded from 192.168.1.20: 20 presets"
void catalogueLoaded(const QString &address, int presetCount);

// "timetable loaded: /home/op/.config/Veltrona/Week.sch", or
// "timetable loaded: none found". Call when the timetable in force changes,
// not on every tick.
void timetableLoaded(const QString &file);
void timetableMissing();

// "timetable rejected: Week.sch (not a timetable of this version)": the file
// in force, by its name, holds no timetable the runner reads; nothing of it
// is applied.
void timetableRejected(const QString &fileName);

// "timetable rejected: 2026-12-25.sch (not a timetable of this version);
// using Friday.sch": a date's own file was passed over for the weekday's
// choice; "...; none found" when no other file could be opened either.
void dateTimetableRejected(const QString &fileName, const QString &usedFileName);

// "schedule mode on by operator", "schedule mode off by bus",
// "schedule mode on at start-up".
void scheduleModeSwitched(bool on, CommandSource source);

// "clock moved from 12:05:10 to 10:06:00": the system clock was set; `from`
// is where it would have stood. Both with their dates when those differ
// ("clock moved from 2026-12-16 23:59:10 to 2026-12-17 08:00:00").
void clockMoved(const QDateTime &from, const QDateTime &to);

// "local time changed from 03:00:00 (UTC+02:00) to 02:00:00 (UTC+01:00)":
// summer time began or ended, or the time zone was changed; the system clock
// itself ran on.
void utcOffsetChanged(const QDateTime &from, const QDateTime &to);

// "timetable saved: FILE" / "timetable save failed: FILE (reason)"
void timetableSaved(const QString &file);
void timetableSaveFailed(const QString &file, const QString &reason = {});

// "settings write failed: FILE (Settings/hostIP)"; `what` names the values
// that were not written (left out when empty).
void settingsWriteFailed(const QString &file, const QString &what = {});

// "metrics served at http://127.0.0.1:9733/metrics"; "metrics not served:
// cannot listen on 127.0.0.1:9733: Address already in use" (an error: the
// monitoring that scrapes them will miss the station).
void metricsServed(const QString &url);
void metricsNotServed(const QString &address, const QString &reason);

} // namespace talvoris::journal
