#pragma once

#include "control/ControlState.h"
#include "journal/JournalEvents.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace talvoris::control {

class StationRequests;

// The Control interface, an adaptor on the preset-selection object: the
// station's state as read-only properties, announced with PropertiesChanged
// when it changes, and the methods, each of which calls the station
// (StationRequests) and answers with what it gives. SelectPreset and SetMono
// reply once the device took the command, or with an error saying why it did
// not (ControlBus::NotTakenError) or why nothing was sent (InvalidArgs).
// An adaptor's own signals go out on the bus: its one signal is meant to.
class ControlService : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.veltrona.Talvoris.Control")
    Q_PROPERTY(QString DeviceAddress READ deviceAddress)
    Q_PROPERTY(bool DeviceReachable READ deviceReachable)
    Q_PROPERTY(QString CurrentPreset READ currentPreset)
    Q_PROPERTY(int CurrentPresetNumber READ currentPresetNumber)
    Q_PROPERTY(int CurrentPresetPosition READ currentPresetPosition)
    Q_PROPERTY(QStringList Presets READ presets)
    Q_PROPERTY(QString OutputMode READ outputMode)
    Q_PROPERTY(bool ScheduleMode READ scheduleMode)
    Q_PROPERTY(QString ScheduleFile READ scheduleFile)
    Q_PROPERTY(QString ScheduleFileState READ scheduleFileState)
    Q_PROPERTY(int ChosenPresetPosition READ chosenPresetPosition)
    Q_PROPERTY(int IntendedPresetNumber READ intendedPresetNumber)
    Q_PROPERTY(QString IntendedOutputMode READ intendedOutputMode)
    Q_PROPERTY(QString IntendedBy READ intendedBy)
    Q_PROPERTY(bool OnAirAsIntended READ onAirAsIntended)
    Q_PROPERTY(QString Metrics READ metrics)
public:
    // An adaptor of `object`, which owns it; `station` outlives both.
    ControlService(QObject &object, StationRequests &station);

    // Starts announcing on `bus`, from `initial` on.
    void announceOn(const QDBusConnection &bus, const ControlSnapshot &initial);
    void stopAnnouncing();
    // Announces what changed since the last state; nothing when unchanged.
    void publish(const ControlSnapshot &state);
    // Tells the bus of a command the device did not take.
    void announceCommandNotTaken(bool mono, journal::CommandSource source);

    QString deviceAddress() const { return m_state.current().deviceAddress; }
    bool deviceReachable() const { return m_state.current().deviceReachable; }
    QString currentPreset() const { return m_state.current().currentPreset; }
    int currentPresetNumber() const { return m_state.current().currentPresetNumber.value_or(-1); }
    int currentPresetPosition() const
    {
        return m_state.current().currentPresetPosition.value_or(-1);
    }
    QStringList presets() const { return m_state.current().presets; }
    QString outputMode() const { return ControlBus::outputModeText(m_state.current().output); }
    bool scheduleMode() const { return m_state.current().scheduleMode; }
    QString scheduleFile() const { return m_state.current().scheduleFile; }
    QString scheduleFileState() const
    {
        return ControlBus::timetableStateText(m_state.current().timetableState);
    }
    int chosenPresetPosition() const { return m_state.current().chosenPresetPosition; }
    int intendedPresetNumber() const { return m_state.current().intendedPresetNumber.value_or(-1); }
    QString intendedOutputMode() const
    {
        const std::optional<OutputMode> intended = m_state.current().intendedOutput;
        return intended ? ControlBus::outputModeText(*intended) : QString();
    }
    QString intendedBy() const { return m_state.current().intendedBy; }
    bool onAirAsIntended() const { return m_state.current().onAirAsIntended; }
    QString metrics() const { return m_state.current().metrics; }

public slots:
    // The last argument is the call itself, which D-Bus does not see: it
    // tells the program's own command line from other programs.
    void SelectPreset(int position, const QDBusMessage &call);
    void SetMono(bool on, const QDBusMessage &call);
    void SetScheduleMode(bool on, const QDBusMessage &call);
    // The device the station follows from now on, stored as the discovery
    // dialog's choice is; a view attached to a service sends its dialog's
    // choice here, the command line its --device. An address that is no
    // host and port is refused with InvalidArgs and nothing is stored.
    void SetDeviceAddress(const QString &address, const QDBusMessage &call);
    // Reads today's timetable again, as closing the schedule editor does.
    // Replied to once read, so that the caller then reads what is in force.
    void ReloadTimetable(const QDBusMessage &call);
    // Stores `content`, a whole schedule file as the program writes it, as
    // the timetable `fileName` ("Week.sch", "Sunday.sch" .. "Saturday.sch",
    // "YYYY-MM-DD.sch") in the data folder, journals it and reads today's
    // timetable again, as the schedule editor's Save does. Another name or
    // content is refused with InvalidArgs; a file that cannot be written
    // gives Failed with the reason. Replied to once stored.
    void SaveTimetable(const QString &fileName, const QString &content, const QDBusMessage &call);
    // What monitoring needs beyond the properties, measured at the moment of
    // the call (so nothing is announced every second): the seconds since the
    // device last answered, since when it has not run as intended, ...; the
    // keys are StationHealth's.
    QVariantMap Health();

signals:
    // A preset or mono command (`kind` "preset" or "mono") the device did not
    // take, and who it came from (ControlBus::commandSourceName): a window
    // attached to the service tells the desktop of the timetable's.
    void CommandNotTaken(const QString &kind, const QString &source);

private:
    // Who made the call: a window attached to the station (the operator),
    // the program's own command line or another program.
    journal::CommandSource sourceOf(const QDBusMessage &call) const;

    // Announces `state` as other programs see it: with the schedule mode
    // asked for while the station has not carried it out yet.
    void announce(const ControlSnapshot &state);
    // The station has carried out a SetScheduleMode asked before.
    void scheduleModeHandled();

    StationRequests &m_station;
    QDBusConnection m_bus;
    bool m_announcing = false;
    ControlStatePublisher m_state;
    // The station's own last state, and what SetScheduleMode asked for
    // that it has not carried out yet. SetScheduleMode is replied to at once;
    // a caller that reads ScheduleMode after the reply sees what it asked.
    ControlSnapshot m_stationState;
    std::optional<bool> m_askedScheduleMode;
    int m_scheduleModeUnhandled = 0;
};

} // namespace talvoris::control
