#pragma once

#include "journal/JournalEvents.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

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
QString commandSourceName(Journal::CommandSource source);
// The source a name stands for; an unknown name is another program's.
Journal::CommandSource commandSourceFromName(const QString &name);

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

// What the station knows of the device and the schedule, as the
// net.veltrona.Talvoris.Control properties give it to other programs. The
// texts are what the window's labels show and the bus carries; every
// decision goes by the typed fields (`reachability`, `output`), which the
// bus carries only as those texts.
struct ControlSnapshot
{
    QString deviceAddress;
    Reachability reachability = Reachability::Waiting;
    bool deviceReachable = false; // reachability == Answering; the DeviceReachable property
    QString currentPreset;        // the current-preset read-out's text
    int currentPresetNumber = -1; // the device's number the status monitor last read; -1: unknown
    // Where that preset stands in the preset list (what SelectPreset takes);
    // -1 when unknown or not in the list.
    int currentPresetPosition = -1;
    QStringList presets; // the preset list's entries in order
    QString outputMode;  // "Stereo" or "Mono", as shown: the text of `output`
    OutputMode output = OutputMode::Unknown;
    bool scheduleMode = false;
    QString scheduleFile; // what the window's timetable label shows: a file name or "none found"
    QString scheduleFileState; // "loaded", "rejected" (its timetable is not applied) or "none"
    // What should be on air now: the preset (device number; -1: none), the
    // output mode ("Stereo", "Mono", empty: none), who decided it
    // ("timetable 10:15 Week.sch", "operator 10:22", "device 10:31"), and
    // whether the device's last report equals it.
    int intendedPresetNumber = -1;
    // The preset list position the station has chosen, which a window's list
    // shows (it may lie past the list); -1: none.
    int chosenPresetPosition = -1;
    QString intendedOutputMode;
    QString intendedBy;
    bool onAirAsIntended = false;
    // Whether the Prometheus metrics are served: "off", "on (http://127.0.0.1:9733/metrics)"
    // or "off (cannot listen on 127.0.0.1:9733: Address already in use)".
    QString metrics = QStringLiteral("off");

    // Every field alike; the program itself goes by changedSince().
    bool operator==(const ControlSnapshot &other) const;

    // Only those properties whose value differs in `before`.
    QVariantMap changedSince(const ControlSnapshot &before) const;

    // The property names in the order --status prints them.
    static QStringList propertyNames();
};

// Keeps the snapshot last announced and says what a new one changes. A
// snapshot equal to the last costs one pass over the fields and announces
// nothing.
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
