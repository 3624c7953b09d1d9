#pragma once

#include "journal/JournalEvents.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace talvoris::station {

// What should be on air now, for one kind of the device's state (its preset
// or its stereo/mono mode), why, and what became of the command that asks the
// device for it. The station keeps one of these per kind and sends a command
// only where the device's report differs from it.
enum class IntentOrigin {
    Timetable, // a slot of the day's timetable
    ByHand,    // the operator, another program or the command line
    Device, // the device's own state: a change watched on it, or what it ran when nothing else was
};

// A preset as it was asked for. A choice by hand names a position in the
// preset list, a timetable a device preset number in its own code; which
// device preset either stands for depends on the numbering of the device in
// use, which may only be known later. A preset the device reported is its
// number.
struct PresetChoice
{
    enum class Kind { DeviceNumber, ListPosition, TimetableCode };
    Kind kind = Kind::DeviceNumber;
    int value = -1;

    bool operator==(const PresetChoice &other) const
    {
        return kind == other.kind && value == other.value;
    }
};

template <typename T> struct Intended
{
    T value{};
    IntentOrigin origin = IntentOrigin::Device;
    // Who sends its command, for the journal and the metrics.
    journal::CommandSource source = journal::CommandSource::Operator;
    // Who decided it, for IntendedBy: "timetable 10:15 Week.sch", "operator 10:22", "device 10:31".
    QString by;
    // Why a command for it is sent, for the journal: "timetable 10:15 (Week.sch)", "operator".
    QString why;
    // When it was decided, on the local clock and on the monotonic clock.
    QDateTime since;
    qint64 sinceMonotonicMs = 0;
    // A command for it never reached the device: it is sent when the device answers.
    bool waiting = false;
    // A command for it went out whole while the device reported
    // `sentAgainst` (nothing: no report was known). That difference has had
    // its command: sent means sent. A device that later reports something
    // else without the station seeing it change (it came back from an outage
    // running its power-on preset) is a new difference.
    bool sent = false;
    std::optional<T> sentAgainst;
    // The device reported running it since it was decided: while the device
    // is away, nothing is sent for it (it is compared again on the return).
    bool seenOnAir = false;
};

// The preset intended: the choice as made, and the device number it stands
// for under the numbering known when it was last resolved.
struct IntendedPreset : Intended<int>
{
    PresetChoice choice;
};

using IntendedMono = Intended<bool>;

} // namespace talvoris::station
