#pragma once

#include <QString>
#include <QtGlobal>

#include <exception>
#include <optional>

// How the program catches up with a device that was away: the preset and
// mono commands that never reached it, and whether the preset catalogue has
// to be read again. The status monitor is what notices the device coming
// back, so everything is decided in the tick that gets an answer.
//
// A command is pending only while its request never got completely onto the
// wire. Once it was sent the device may have acted on it, so it is never sent
// again, whatever became of the answer. Only the newest command of each kind
// is kept: any newer attempt, by the operator, the schedule runner or another
// program, replaces it, so a superseded choice is never sent.
class DeviceRecovery
{
public:
    enum class Delivery {
        Delivered,      // the device took it
        Unreached,      // never completely sent (lookup, connect, send): worth sending again
        SentUnanswered, // sent, but the answer was late, cut short or unreadable: final
        Answered,       // the device answered with an error, or the request was unusable
    };

    // What became of one command, for the journal and for callers that
    // report it further.
    struct Outcome
    {
        Delivery delivery = Delivery::Delivered;
        QString failure; // why it was not taken; empty when it was
    };

    // What a command's failure means for sending it again.
    static Delivery deliveryOf(const std::exception &failure);

    // Who chose a command: a person (the window, another program, the command
    // line) or the timetable. A pending timetable command is a snapshot of a
    // quarter hour that may be long gone, so it is never sent as it is.
    enum class Origin { ByHand, Timetable };

    // Where a command came from. `period` names the quarter hour it was
    // chosen in (any number the caller compares; -1 unknown).
    struct Stamp
    {
        Origin origin = Origin::ByHand;
        qint64 period = -1;
    };

    template <typename T> struct Pending
    {
        T value;
        Stamp stamp;
    };

    // Every attempt of a command, whoever caused it.
    void presetCommandTried(int devicePresetNumber, Stamp stamp, Delivery delivery);
    void monoCommandTried(bool mono, Stamp stamp, Delivery delivery);

    // The pending commands given up, for the journal's line on each.
    struct Dropped
    {
        std::optional<int> preset; // DevicePresetNumber
        std::optional<bool> mono;
    };
    // Every pending command: the device changed, so none of them is meant for it.
    Dropped dropPending();
    // The pending commands that the timetable chose (schedule mode switched off).
    Dropped dropPendingOf(Origin origin);
    // Schedule mode switched on: the slot in force takes the place of every
    // pending command (a kind the timetable says nothing about is dropped).
    // Returns the pending commands given up for another value or for none.
    Dropped replacePendingWithTimetable(std::optional<int> preset, std::optional<bool> mono,
                                        qint64 period);

    // What the timetable has in force when a status answer comes, in device
    // terms; handed over in schedule mode once the device's numbering is known.
    struct InForce
    {
        qint64 period = -1; // the current quarter hour, as in Stamp
        std::optional<int> preset;
        std::optional<bool> mono;
    };

    // What a tick whose status request got an answer does next, in this order:
    // the preset command, the mono command (each only where the device does
    // not already report it), then the catalogue load.
    struct CatchUp
    {
        std::optional<Pending<int>> preset; // DevicePresetNumber
        std::optional<Pending<bool>> mono;
        bool loadCatalogue = false;
    };
    // Hands over what the device is to run. Without a timetable (manual
    // mode): the newest pending choice of each kind. With one: after
    // "Device not found." (cameBack, which the window takes from the
    // journal's DevicePresence so that only one place tracks the outage), or
    // for a kind with a pending command, what the timetable has in force now;
    // a choice by hand made in the current quarter hour wins over it, as it
    // would have with the device present. The pending commands are handed
    // over once; one that fails again comes back through ...CommandTried.
    // The catalogue is read when the device is back after "Device not
    // found.", and for as long as no load has read the device since the
    // start, the last change of device or the last failed load.
    CatchUp statusAnswered(bool cameBack, const std::optional<InForce> &timetable);

    // A catalogue load ended; readTheDevice is false when the request failed
    // or the answer held no document.
    void catalogueLoaded(bool readTheDevice);
    // Whether a catalogue load has read this device since the start or the
    // last change of device: until then its preset numbering is not known.
    bool numberingKnown() const { return m_numberingKnown; }
    // Another device is controlled from now on: its numbering is not known
    // and its catalogue is to be read. Pending commands are dropped apart.
    void deviceChanged();

    const std::optional<Pending<int>> &pendingPreset() const { return m_pendingPreset; }
    const std::optional<Pending<bool>> &pendingMono() const { return m_pendingMono; }

private:
    std::optional<Pending<int>> m_pendingPreset;
    std::optional<Pending<bool>> m_pendingMono;
    bool m_catalogueRead = false;
    bool m_numberingKnown = false;
};
