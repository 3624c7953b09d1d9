#pragma once

#include <exception>
#include <optional>

// How the program catches up with a device that was away: the preset and
// mono commands that never reached it, and whether the preset catalogue has
// to be read again. The status monitor is what notices the device coming
// back, so everything is decided in the tick that gets an answer.
//
// Only the newest command of each kind is kept: any newer attempt, by the
// operator, the schedule runner or another program, replaces it, so a
// superseded choice is never sent. A command the device answered, even with
// an error status, is done.
class DeviceRecovery
{
public:
    enum class Delivery {
        Delivered, // the device took it
        Unreached, // refused, timed out or cut off: worth sending again
        Answered,  // the device answered with an error, or the request was unusable
        // The request went out whole but its answer came late or cut off: the
        // device may have run it, so it is not sent again. Nothing gives this
        // yet; the command sending that tells it apart from Unreached does.
        SentUnanswered,
    };

    // What a command's failure means for sending it again.
    static Delivery deliveryOf(const std::exception &failure);

    // Every attempt of a command, whoever caused it.
    void presetCommandTried(int devicePresetNumber, Delivery delivery);
    void monoCommandTried(bool mono, Delivery delivery);

    // What a tick whose status request got an answer does next, in this order:
    // the preset command, the mono command, then the catalogue load.
    struct CatchUp
    {
        std::optional<int> preset; // DevicePresetNumber
        std::optional<bool> mono;
        bool loadCatalogue = false;
    };
    // Hands over the pending commands (each goes out once per answer; one that
    // fails again comes back through ...CommandTried). The catalogue is read
    // when the device is back after "Device not found." (cameBack, which the
    // window takes from the journal's DevicePresence so that only one place
    // tracks the outage), and for as long as no load has read the device
    // since the start or the last load failed.
    CatchUp statusAnswered(bool cameBack);

    // A catalogue load ended; readTheDevice is false when the request failed
    // or the answer held no document.
    void catalogueLoaded(bool readTheDevice);

    std::optional<int> pendingPreset() const { return m_pendingPreset; }
    std::optional<bool> pendingMono() const { return m_pendingMono; }

private:
    std::optional<int> m_pendingPreset;
    std::optional<bool> m_pendingMono;
    bool m_catalogueRead = false;
};
