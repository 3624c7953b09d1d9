#pragma once

#include "journal/JournalEvents.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace talvoris::control {

// The names the running program is reached by on the session bus.
namespace ControlBus {

inline const QString ServiceName = QStringLiteral("net.veltrona.Talvoris");
// Held beside ServiceName only by a program started with --service, so that a
// later start and --status can tell a service without a window from the
// program with its window.
inline const QString StationServiceName = QStringLiteral("net.veltrona.Talvoris.Service");
// Held by a window attached to a service: a later start raises that window.
inline const QString AttachedWindowName = QStringLiteral("net.veltrona.Talvoris.Window");
inline const QString ObjectPath = QStringLiteral("/Talvoris");
inline const QString InterfaceName = QStringLiteral("net.veltrona.Talvoris.Control");
inline const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The error a Control method returns when the device did not take its command.
inline const QString NotTakenError = QStringLiteral("net.veltrona.Talvoris.Error.NotTaken");
// The Control method that stores a timetable the station then runs by.
inline const QString SaveTimetableMethod = QStringLiteral("SaveTimetable");
// The Control signal that tells a command the device did not take.
inline const QString CommandNotTakenSignal = QStringLiteral("CommandNotTaken");

// Who a command came from, as the bus and the metrics name it: "timetable"
// (also what the timetable has in force at the start), "operator", "bus",
// "command_line", "restore".
QString commandSourceName(journal::CommandSource source);
// The source a name stands for; an unknown name is another program's.
journal::CommandSource commandSourceFromName(const QString &name);

} // namespace ControlBus

// The names of the net.veltrona.Talvoris.Control properties.
namespace ControlProperty {

inline const QString DeviceAddress = QStringLiteral("DeviceAddress");
inline const QString DeviceReachable = QStringLiteral("DeviceReachable");
inline const QString CurrentPreset = QStringLiteral("CurrentPreset");
inline const QString CurrentPresetNumber = QStringLiteral("CurrentPresetNumber");
inline const QString CurrentPresetPosition = QStringLiteral("CurrentPresetPosition");
inline const QString Presets = QStringLiteral("Presets");
inline const QString OutputMode = QStringLiteral("OutputMode");
inline const QString ScheduleMode = QStringLiteral("ScheduleMode");
inline const QString ScheduleFile = QStringLiteral("ScheduleFile");
inline const QString ScheduleFileState = QStringLiteral("ScheduleFileState");
inline const QString ChosenPresetPosition = QStringLiteral("ChosenPresetPosition");
inline const QString IntendedPresetNumber = QStringLiteral("IntendedPresetNumber");
inline const QString IntendedOutputMode = QStringLiteral("IntendedOutputMode");
inline const QString IntendedBy = QStringLiteral("IntendedBy");
inline const QString OnAirAsIntended = QStringLiteral("OnAirAsIntended");
inline const QString Metrics = QStringLiteral("Metrics");

} // namespace ControlProperty

// The output mode the read-out shows. A station shows Stereo until the
// device reports otherwise; Unknown is only a snapshot nothing filled yet (a
// window attached to a service before its first reading).
enum class OutputMode { Unknown, Stereo, Mono };

// Whether the device answers the status monitor, as the current-preset
// read-out tells it: Waiting before the first answer (nothing asked yet, or
// nothing answered since the address changed away from an answering device),
// Answering while the last status request was answered, NotFound once one
// failed and the read-out says "Device not found.".
enum class Reachability { Waiting, Answering, NotFound };

// What became of the timetable in force: None when no file was found for
// today, Loaded when it is applied, Rejected when a file was found but is
// not applied (it is no timetable the runner takes).
enum class TimetableState { None, Loaded, Rejected };

namespace ControlBus {

// The texts the bus, the read-outs and the metrics give these; the one
// place each is made. OutputMode: "Stereo" or "Mono" (empty for Unknown,
// which a station never shows). TimetableState: "none", "loaded", "rejected".
QString outputModeText(OutputMode mode);
QString timetableStateText(TimetableState state);
// What the current-preset read-out says while the device does not answer.
inline const QString DeviceNotFoundText = QStringLiteral("Device not found.");

// Those texts read back, for a program that sees the station only on the
// bus; beside where they are made, so that the two cannot drift apart.
// An output mode that is neither of the texts (nothing read yet) is Unknown.
OutputMode outputModeOfText(const QString &text);
// "loaded", "rejected", anything else None.
TimetableState timetableStateOfText(const QString &text);
// NotFound exactly when the device does not answer and the current-preset
// read-out says so; the bus has no other sign of it.
Reachability reachabilityOf(bool deviceReachable, const QString &currentPreset);

} // namespace ControlBus

// What the station knows of the device and the schedule, as the
// net.veltrona.Talvoris.Control properties give it to other programs. The
// texts it holds are the read-outs' own (the current preset, the preset
// list, the timetable's name, who decided the intent); everything a program
// decides by is typed, and turned into the bus's texts and numbers only by
// busProperties().
struct ControlSnapshot
{
    QString deviceAddress;
    Reachability reachability = Reachability::Waiting;
    bool deviceReachable = false; // reachability == Answering; the DeviceReachable property
    QString currentPreset;        // the current-preset read-out's text
    // The device's number the status monitor last read; none while unknown.
    std::optional<int> currentPresetNumber;
    // Where that preset stands in the preset list (what SelectPreset takes);
    // none when unknown or not in the list.
    std::optional<int> currentPresetPosition;
    QStringList presets; // the preset list's entries in order
    OutputMode output = OutputMode::Unknown;
    bool scheduleMode = false;
    QString scheduleFile; // what the window's timetable label shows: a file name or "none found"
    TimetableState timetableState = TimetableState::None;
    // What should be on air now: the preset (device number), the output
    // mode (none where nothing is intended), who decided it
    // ("timetable 10:15 Week.sch", "operator 10:22", "device 10:31"), and
    // whether the device's last report equals it.
    std::optional<int> intendedPresetNumber;
    // The preset list position the station has chosen, which a window's list
    // shows (it may lie past the list); -1: none.
    int chosenPresetPosition = -1;
    std::optional<OutputMode> intendedOutput;
    QString intendedBy;
    bool onAirAsIntended = false;
    // Whether the Prometheus metrics are served: "off", "on (http://127.0.0.1:9733/metrics)"
    // or "off (cannot listen on 127.0.0.1:9733: Address already in use)".
    QString metrics = QStringLiteral("off");

    // Whether anything is intended at all.
    bool intendsAnything() const { return intendedPresetNumber || intendedOutput; }

    // Every field alike; the program itself goes by changedSince().
    bool operator==(const ControlSnapshot &other) const;

    // Every property by name, as the bus carries it: the numbers -1 where
    // there is none, the output modes and the timetable's state as their texts.
    QVariantMap busProperties() const;

    // Only those properties whose value differs in `before`.
    QVariantMap changedSince(const ControlSnapshot &before) const;

    // The property names in the order --status prints them.
    static QStringList propertyNames();
};

// Keeps the snapshot last announced and says what a new one changes; a
// snapshot equal to the last announces nothing.
class ControlStatePublisher
{
public:
    // The state other programs see from the start; nothing is announced for it.
    void reset(const ControlSnapshot &initial) { m_last = initial; }

    // The properties that changed since the last snapshot (empty when none);
    // the new snapshot becomes the last.
    QVariantMap publish(const ControlSnapshot &next);

    const ControlSnapshot &current() const { return m_last; }

private:
    ControlSnapshot m_last;
};

} // namespace talvoris::control
