#pragma once

#include <QString>
#include <QtGlobal>

#include <exception>
#include <optional>

namespace talvoris::device {

// What became of a device command, and whether the device's numbering is
// known. A command is worth sending again only while its request never got
// completely onto the wire: once it was sent the device may have acted on it.
// The station decides what to send (its on-air intent); this says what a
// command's failure means and when the preset catalogue is to be read.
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

    // Whether a status answer is to be followed by a catalogue read: when
    // the device is back after "Device not found." (cameBack), and for as long
    // as no load has read the device since the start, the last change of
    // device or the last failed load.
    bool catalogueDueAtAnswer(bool cameBack) const { return cameBack || !m_catalogueRead; }

    // A catalogue load ended; readTheDevice is false when the request failed
    // or the answer held no document.
    void catalogueLoaded(bool readTheDevice);
    // Whether a catalogue load has read this device since the start or the
    // last change of device: until then its preset numbering is not known.
    bool numberingKnown() const { return m_numberingKnown; }
    // Another device is controlled from now on: its numbering is not known
    // and its catalogue is to be read.
    void deviceChanged();

private:
    bool m_catalogueRead = false;
    bool m_numberingKnown = false;
};

} // namespace talvoris::device
