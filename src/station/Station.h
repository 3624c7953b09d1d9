#pragma once

#include "control/ControlState.h"
#include "device/PresetCatalogue.h"
#include "journal/JournalEvents.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace talvoris::station {

// What a view shows of a station, and what it may ask of it. A station is one
// device followed, commanded and run by its timetable. The window shows one
// without knowing whether it runs in the same process (StationCore) or in a
// service reached over the session bus (StationProxy).
//
// The view's requests are the operator's: they are journaled as such and act
// exactly as the window's controls did.
class Station : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // What it shows before the device's first answer.
    static inline const QString WaitingText = QStringLiteral("Waiting the device...");
    // What the output-mode read-out shows of `mode`: "Stereo" or "Mono"
    // (empty for Unknown, which a station never shows), as the bus carries it.
    static QString outputModeText(control::OutputMode mode)
    {
        return control::ControlBus::outputModeText(mode);
    }

    // Why `address` cannot be the device's address (the check every way in
    // makes before a station takes one); empty when it can.
    static QString deviceAddressRefusal(const QString &address);
    // The longest address a station takes; longer ones are refused.
    static int deviceAddressMaxLength();

    // What the station shows, as other programs see it on the bus.
    virtual control::ControlSnapshot state() const = 0;
    // The preset list position chosen last (by the operator, the timetable or
    // the device's own report); -1 for none. It may lie past the list.
    virtual int selectedPosition() const = 0;
    // Where the mono switch stands: the last mode chosen or reported.
    virtual bool monoSwitchOn() const = 0;
    // Whether the station can be reached at all; a service that stopped cannot.
    virtual bool isAvailable() const = 0;
    // Whether a station that cannot be reached is gone (a service that
    // stopped), not merely slow to answer (a service that runs, busy past
    // the time its first reading may take).
    virtual bool isStopped() const { return !isAvailable(); }
    // Why the station refused the view's last request (a preset or mono
    // choice it did not send or the device did not take); empty when none.
    virtual QString refusal() const { return QString(); }
    // Whether the timetable stops with the view (the station runs in the
    // view's own process).
    virtual bool endsWithView() const = 0;
    // Whether the view may offer to start the station again: a service that
    // stopped, which the user's service manager can start.
    virtual bool canBeStarted() const { return false; }
    // Whether a start asked for is on its way (asked, or started and not on
    // the bus yet).
    virtual bool isStarting() const { return false; }
    // Why the last start did not bring the station back; empty when none was
    // asked for, or it is on its way or came back.
    virtual QString startRefusal() const { return QString(); }

    // A preset list position picked by the operator; a position already
    // chosen sends nothing, a negative one only clears the choice.
    virtual void selectPreset(int position) = 0;
    virtual void setMono(bool on) = 0;
    virtual void setScheduleMode(bool on) = 0;
    // The device chosen in the discovery dialog: stored, and followed from now on.
    virtual void setDeviceAddress(const QString &address) = 0;
    // Today's timetable is read again (the schedule editor closed, files may
    // have changed).
    virtual void reloadTimetable() = 0;
    // The operator asks for a stopped station to be started; changed()
    // tells how it goes.
    virtual void start() {}

    // The device's presets as the station last read them, with their device
    // numbers, in the preset list's order (their texts are state().presets):
    // what the schedule editor lists. Empty before the first reading; the
    // device is asked nothing.
    virtual QVector<device::PresetCatalogue::Entry> presetCatalogue() const = 0;

    // What became of a timetable save: empty when it is stored, otherwise why not.
    using TimetableSaved = std::function<void(const QString &error)>;
    // Stores `content`, a whole schedule file as writeScheduleFile writes it,
    // as the timetable `fileName` ("Week.sch", a day's or a date's file) in
    // the station's data folder, journals the save or its failure, and reads
    // today's timetable again. The station may be busy with the device for a
    // while: `saved` runs later on `receiver`'s thread (or before this
    // returns, for a station on the caller's thread), and not at all once
    // `receiver` is gone.
    virtual void saveTimetable(const QString &fileName, const QByteArray &content,
                               QObject *receiver, TimetableSaved saved) = 0;

signals:
    // Something a view shows may have changed.
    void changed();
    // The device did not take a preset (`mono` false) or mono command from
    // `source`; emitted from inside the station's handler.
    void commandNotTaken(bool mono, talvoris::journal::CommandSource source);
};

} // namespace talvoris::station
