#pragma once

#include "control/CommandAnswer.h"
#include "control/CommandReply.h"
#include "control/ControlState.h"
#include "journal/JournalEvents.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The object another program calls on the session bus to make the station
// select a preset, the way a registered window message would on other
// desktops. Only its one scriptable slot is exported.
//
// Every request, also those of the Control interface beside it, leaves as a
// signal naming who asked. A request that waits for the device carries the
// caller's delayed reply (CommandReply), which the receiver answers once it
// has decided, on whichever thread it runs the station; the bus thread
// never waits for it. Receivers must catch their own errors (connectGuarded,
// runGuarded), as nothing may escape through the signal into Qt.
class PresetSelectionService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.veltrona.Talvoris")
public:
    using QObject::QObject;

public slots:
    // lParam is the preset list position, passed on whole (the station reads
    // its low 32 bits as a signed number); wParam is not used.
    Q_SCRIPTABLE void WM_SET_PROCESOR_PROGRAM(qlonglong wParam, qlonglong lParam);

signals:
    // Not exported: the object offers its scriptable slots only. The Control
    // methods' `reply` tells what became of the command; the older message's
    // is plain, once the command was sent.
    void presetSelectionRequested(qint64 position, Journal::CommandSource source,
                                  const CommandReply &reply);
    void monoRequested(bool on, Journal::CommandSource source, const CommandReply &reply);
    void scheduleModeRequested(bool on, Journal::CommandSource source);
    void deviceAddressRequested(const QString &address, Journal::CommandSource source,
                                const CommandReply &reply);
    void timetableReloadRequested(const CommandReply &reply);
    void timetableSaveRequested(const QString &fileName, const QString &content,
                                const CommandReply &reply);
    void healthRequested(QVariantMap *answer);
};

// The second interface on the same object: the station's state as read-only
// properties, announced with PropertiesChanged when it changes, and the
// preset, mono and schedule commands, which it hands to the object it serves
// as that object's requests. SelectPreset and SetMono reply once the device
// took the command, or with an error saying why it did not
// (ControlBus::NotTakenError) or why nothing was sent (InvalidArgs).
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
    explicit ControlService(PresetSelectionService &object);

    // Starts announcing on `bus`, from `initial` on.
    void announceOn(const QDBusConnection &bus, const ControlSnapshot &initial);
    void stopAnnouncing();
    // Announces what changed since the last state; nothing when unchanged.
    void publish(const ControlSnapshot &state);
    // Tells the bus of a command the device did not take.
    void announceCommandNotTaken(bool mono, Journal::CommandSource source);
    // The station has carried out a SetScheduleMode asked before.
    void scheduleModeHandled();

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
    Journal::CommandSource sourceOf(const QDBusMessage &call) const;

    // Announces `state` as other programs see it: with the schedule mode
    // asked for while the station has not carried it out yet.
    void announce(const ControlSnapshot &state);

    PresetSelectionService &m_object;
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

// A station on the session bus: the two interfaces on /Talvoris under the
// program's well-known name, announcing the station's state. Requests leave
// as signals, connected directly (see PresetSelectionService for why).
class ControlBusService : public QObject
{
    Q_OBJECT
public:
    explicit ControlBusService(QObject *parent = nullptr);
    ~ControlBusService() override;

    // Offers the station on the session bus, announcing the Control
    // properties' changes from `initial` on. Without a session bus, or while
    // another program holds the name, the program simply runs on without it;
    // the result says which happened.
    bool registerOnSessionBus(const ControlSnapshot &initial);
    bool isRegistered() const { return m_registered; }

    // Announces what changed since the last state; nothing when unchanged.
    void publish(const ControlSnapshot &state);
    // Tells the bus of a command the device did not take.
    void announceCommandNotTaken(bool mono, Journal::CommandSource source);
    // The station has carried out a schedule-mode request it was handed.
    void scheduleModeHandled();

signals:
    void presetSelectionRequested(qint64 position, Journal::CommandSource source,
                                  const CommandReply &reply);
    void monoRequested(bool on, Journal::CommandSource source, const CommandReply &reply);
    void scheduleModeRequested(bool on, Journal::CommandSource source);
    void deviceAddressRequested(const QString &address, Journal::CommandSource source,
                                const CommandReply &reply);
    void timetableReloadRequested(const CommandReply &reply);
    void timetableSaveRequested(const QString &fileName, const QString &content,
                                const CommandReply &reply);
    void healthRequested(QVariantMap *answer);

private:
    void unregister();

    PresetSelectionService m_service;
    ControlService *m_control; // a child of m_service, as D-Bus adaptors are
    QDBusConnection m_bus;
    bool m_objectRegistered = false;
    bool m_registered = false;
};
