#pragma once

#include "control/CommandAnswer.h"
#include "control/ControlState.h"
#include "device/DevicePresence.h"
#include "device/DeviceRecovery.h"
#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "schedule/ClockWatch.h"
#include "schedule/ScheduleFile.h"
#include "schedule/ScheduleTable.h"
#include "station/OnAirIntent.h"
#include "station/Station.h"
#include "station/WorkMode.h"

#include <QDate>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace talvoris::control {
class ControlBusService;
}
namespace talvoris::platform {
class StableTimer;
}

// The tests' access to the private parts.
class StationCoreTestSeam;

namespace talvoris::station {

class StationBusRequests;
class StationMonitoring;

// The station itself: the device client and its address, the preset
// catalogue and numbering, the status monitor, the commands and what becomes
// of them after an outage, the device's presence, the schedule runner, the
// settings it keeps, the journal's events and the state it publishes on the
// session bus. It needs no widgets: the window shows it, the service runs it
// alone.
//
// Every device request blocks the station's thread; the three timers' ticks
// never overlap. The programs run the station on a thread of its own
// (StationThread), so that the window and the bus, on the main thread, never
// wait for the device; tests run it on theirs. Its bus service stays on the
// thread that created it: bus requests are carried to the station's thread,
// the state to the bus's. Handlers are grouped by concern in StationCore*.cpp
// files; the logic they call lives in src/device and src/schedule.
class StationCore : public Station
{
    Q_OBJECT
public:
    // Starts the station as the program starts: the settings are read, the
    // station is offered on the session bus, a stored device is asked for
    // its presets a second later and stored schedule mode is entered.
    // Everything the station does by the time reads `clock`: the schedule
    // runner, the device's presence, the journal's stamps (installed for as
    // long as the station lives), monitoring and the age of the settings
    // folder's left-over temporaries. The clock must outlive the station.
    explicit StationCore(QObject *parent = nullptr,
                         const platform::Clock &clock = platform::Clock::system());
    ~StationCore() override;

    // --- Station ---
    control::ControlSnapshot state() const override;
    int selectedPosition() const override { return m_selectedPosition; }
    bool monoSwitchOn() const override { return m_monoOn; }
    QVector<device::PresetCatalogue::Entry> presetCatalogue() const override
    {
        return m_presetCatalogue;
    }
    bool isAvailable() const override { return true; }
    bool endsWithView() const override { return true; }
    void selectPreset(int position) override;
    void setMono(bool on) override;
    void setScheduleMode(bool on) override;
    void setDeviceAddress(const QString &address) override;
    void reloadTimetable() override;
    void saveTimetable(const QString &fileName, const QByteArray &content, QObject *receiver,
                       TimetableSaved saved) override;

    // The timetable `content` holds, when it may be saved as `fileName`;
    // none when it may not (a name that is no timetable's, or content that
    // is no timetable), and `refusal` says why.
    static std::optional<schedule::ScheduleTable>
    checkedTimetable(const QString &fileName, const QByteArray &content, QString *refusal);
    // Why a timetable may not be saved as asked; empty when it may.
    static QString timetableSaveRefusal(const QString &fileName, const QByteArray &content);
    // The save of a view's timetable, on the station's thread: checked,
    // then stored as storeCheckedTimetable does. Empty when the file is
    // stored, otherwise why not.
    QString storeTimetable(const QString &fileName, const QByteArray &content);
    // Writes a timetable checkedTimetable gave as `fileName`, journals the
    // save or its failure and reads today's timetable again; empty when the
    // file is stored, otherwise why not. The bus's saves, checked when they
    // came in, come here directly.
    QString storeCheckedTimetable(const QString &fileName, const schedule::ScheduleTable &table);

    // The device address, read afresh for every request.
    QString deviceAddress() const { return m_deviceAddress; }
    const platform::Clock &clock() const { return m_clock; }
    // Whether the station is offered on the session bus under the program's name.
    bool isOnSessionBus() const;

    // What the views show, as last published; read from any thread.
    struct View
    {
        control::ControlSnapshot state;
        int selectedPosition = -1;
        bool monoSwitchOn = false;
        QVector<device::PresetCatalogue::Entry> presetCatalogue;
    };
    View publishedView() const;
    // Ends every device request at once, the one running included, and
    // refuses further ones: the station is about to end.
    void abortDeviceRequests();
    // Stops the timers: nothing more is started.
    void stopTimers();

    // Another program's requests, as they come over the bus; `source` is
    // journaled as the sender of what they send.
    // The old preset-selection message: the low 32 bits of lParam, signed,
    // as the list position (a negative one clears the choice).
    void selectPresetFromMessage(qint64 lParam, journal::CommandSource source);
    // The Control methods' commands: each answers whether the device took
    // what it sent.
    control::CommandAnswer selectPresetOnRequest(qint64 position, journal::CommandSource source);
    control::CommandAnswer setMonoOnRequest(bool on, journal::CommandSource source);
    void setScheduleModeOnRequest(bool on, journal::CommandSource source);

signals:
    // The preset list position or the mono switch was changed by a choice
    // (the operator's, the timetable's or another program's), not by
    // following the device; the change has sent its command by then.
    void presetChosen(int position);
    void monoChosen(bool on);

public:
    // What the label of the timetable shows while no timetable file could be opened.
    static inline const QString NoTimetableText = QStringLiteral("none found");

private:
    friend class CommandSourceScope;
    // The bus's requests: run on the station's thread like its own handlers.
    friend class StationBusRequests;
    // Tests reach the working state and run the timers' ticks through it.
    friend class ::StationCoreTestSeam;

    // --- the timers ---
    void onCatalogueTimer();
    void onStatusTick();
    void onScheduleTick();

    // A preset list position chosen by hand, by whoever m_commandSource
    // names: it becomes what should be on air, and goes out where the device
    // runs something else.
    void choosePreset(int position);
    // The mono switch moved to `on` by hand: likewise.
    void switchMono(bool on);

    // What should be on air (StationCoreIntent.cpp). Each change of it is
    // followed by reconcile(), which sends what the device does not run.
    void intendPreset(const PresetChoice &choice, IntentOrigin origin, const QString &by,
                      const QString &why, const QString &dropReason);
    void intendMono(bool mono, IntentOrigin origin, const QString &by, const QString &why,
                    const QString &dropReason);
    // The choice by hand of the command source now in charge.
    void intendByHand(std::optional<PresetChoice> preset, std::optional<bool> mono);
    // Forgets the intent of a kind (a waiting command for it is dropped,
    // journaled with `dropReason`); the device's next report becomes it.
    void forgetPresetIntent(const QString &dropReason);
    void forgetMonoIntent(const QString &dropReason);
    // The timetable's slot in force at `now`: the carried preset and the
    // last mono code of the day so far (start-up, schedule mode on).
    // keepChoicesByHand: a choice by hand that still holds stays (start-up,
    // schedule mode switched on).
    void intendTimetableInForce(const QDateTime &now, const QString &dropReason,
                                bool keepChoicesByHand = false);
    // Whether a choice by hand made at `since` still holds at `now`.
    bool choiceStillHolds(const QDateTime &since, bool mono, const QDateTime &now) const;
    // A new quarter hour of the timetable: the carried preset, and the
    // slot's own mono code.
    void intendTimetableSlot(const QDateTime &now, int slot);
    // A waiting choice in manual mode is given up after a while.
    void expireWaitingChoices();
    // The device number the intended preset stands for, by the numbering in use.
    void resolvePresetIntent();
    // The list position of the intended preset.
    int intendedPosition() const;
    // Sends what differs between the device's report and the intent, preset
    // first. `cameBack`: the device answered after "Device not found.".
    void reconcile(bool cameBack = false);
    std::optional<device::DeviceRecovery::Outcome> reconcilePreset(bool cameBack);
    std::optional<device::DeviceRecovery::Outcome> reconcileMono(bool cameBack);
    // The device's reports, as the status monitor reads them.
    void observePresetReport(int number, bool watched);
    void observeMonoReport(bool mono, bool watched);
    // A command went out whole: a report of its value soon after is its effect.
    void noteCommandSentWhole(bool mono, int value);
    // Whether a report is the late effect of a command sent a moment ago.
    bool recentlyCommanded(bool mono, int value) const;
    QString byText(const QString &who) const;
    QString timetableLabel(int slot, bool forJournal) const;
    // The intent's state file: a choice by hand survives a restart of the station.
    QString intentStateFile() const;
    void saveIntentState();
    void restoreIntentState(const QDateTime &now);
    bool onAirAsIntended() const;
    // The device stopped answering.
    void lostSightOfTheDevice();

    // Device requests (StationCoreDevice.cpp).
    // Reads the preset catalogue and announces the state it leaves.
    void loadPresetCatalogue();
    // Reads it without announcing, for handlers that announce when they end.
    // quietIfUnchanged: journal the load only when it found another catalogue
    // than the last one journaled (the reload after a counted return of a
    // flapping link is part of that repeat).
    void readPresetCatalogueFromDevice(bool quietIfUnchanged = false);
    QString presetEntryFor(int devicePresetNumber) const;
    // The two commands, journaled with why they were sent; what became of
    // each is returned.
    device::DeviceRecovery::Outcome
    sendPresetCommand(int devicePresetNumber, journal::CommandSource source, const QString &why);
    device::DeviceRecovery::Outcome sendMonoCommand(bool mono, journal::CommandSource source,
                                                    const QString &why);
    device::DeviceRecovery::Outcome sendCommand(const QString &path);
    // A command the device did not take, told to the views and the bus.
    void tellCommandNotTaken(bool mono, journal::CommandSource source);
    bool pollCurrentPreset();
    // The output mode poll; gives the mode read (true: mono), nothing when
    // the request failed or the answer held no document.
    std::optional<bool> pollOutputMode();
    // Makes `address` the controlled device. Another address than the one in
    // use drops every pending command and forgets what was known of the old
    // device: its absence and its preset numbering.
    void changeDevice(const QString &address);

    // The day's timetable (StationCoreSchedule.cpp).
    void switchScheduleMode(bool on);
    void loadTodaysSchedule();
    void loadTodaysSchedule(const QDateTime &now);
    // The schedule tick's work at the clock's reading `now` (nothing without one).
    void runSchedule(const std::optional<QDateTime> &now);
    // Re-arms the schedule tick for just after the second after `now`.
    void alignScheduleTimer(const std::optional<QDateTime> &now);
    // Takes the clock's reading `now`, journals a step of the clock, and
    // returns how the clock moved since the reading before.
    schedule::ClockWatch::Move watchClock(const QDateTime &now);
    // Shows the day's load as the timetable in force, journals and announces it.
    void showTimetableInForce(const schedule::DayScheduleLoad &load);
    // Journals the timetable in force when it differs from the last one journaled.
    void noteTimetableInForce(const schedule::DayScheduleLoad &load);
    // What became of the timetable in force.
    control::TimetableState timetableState() const;

    // The announcement after a handler that may have changed the state: the
    // views are told and the bus hears what changed (an unchanged state
    // announces nothing there).
    void publishState();
    // The views alone are told: what changed is nothing other programs see.
    void notifyViews();
    // Runs `command` as `source`'s, reporting an error it lets escape.
    void runRequest(journal::CommandSource source, const std::function<void()> &command);
    // Runs `work` on the station's thread: at once when called there,
    // queued otherwise.
    void onStationThread(std::function<void()> work);

    // The one clock, first: the members below read it, and the journal's
    // stamps follow it until the last of them is gone.
    const platform::Clock &m_clock;
    journal::ClockScope m_journalClock{m_clock};

    platform::StableTimer *m_catalogueTimer = nullptr;
    platform::StableTimer *m_statusTimer = nullptr;
    platform::StableTimer *m_scheduleTimer = nullptr;
    platform::HttpClient m_deviceClient;
    // What the bus service calls, and the service itself (it goes first).
    std::unique_ptr<StationBusRequests> m_busRequests;
    std::unique_ptr<control::ControlBusService> m_bus;
    // The views' copy of the state, written on the station's thread.
    mutable std::mutex m_viewMutex;
    View m_view;

    // --- what is shown of the device and the timetable ---
    QString m_deviceAddress;
    QString m_currentPresetText = WaitingText;
    // Whether the current-preset read-out says ControlBus::DeviceNotFoundText: from a
    // failed status request until the read-out shows a preset again (a
    // change of device leaves it).
    bool m_readOutSaysNotFound = false;
    control::OutputMode m_outputMode = control::OutputMode::Stereo;
    QString m_scheduleFileText = NoTimetableText;
    // The preset list (the catalogue as read, its entries' texts what the
    // list shows) and its chosen position (the list keeps a position also
    // past its entries): the device's preset when the catalogue is read,
    // then the choices by hand and the timetable's.
    QVector<device::PresetCatalogue::Entry> m_presetCatalogue;
    int m_selectedPosition = -1;
    // The mono switch: the mode last chosen, or reported by the device.
    bool m_monoOn = false;
    // The schedule switch.
    WorkMode m_mode = WorkMode::Manual;

    // --- the working state ---
    QDate m_lastScheduleDay; // the date the timetable was last loaded for; null: none
    int m_lastScheduleSlot = -1;
    // When the quarter hour last handled began (UTC, ms since the epoch), so
    // that a clock corrected back a little before it holds it in force; -1: none.
    qint64 m_lastScheduleSlotStartMs = -1;
    // The date of the quarter hour last handled.
    QDate m_lastScheduleSlotDay;
    // Set while a small correction of the clock back waits for the clock to
    // reach the quarter hour last handled again.
    bool m_scheduleHeldBack = false;
    // Tells a step of the clock from a late tick.
    schedule::ClockWatch m_clockWatch;
    int m_userPresetOffset = 16;
    int m_factoryPresetCount = 16;
    schedule::ScheduleTable m_schedule;
    // Alternates on every status tick; the output mode is polled when it is true.
    bool m_outputModePollDue = false;
    // Whether the catalogue must be read again and the device's numbering is known.
    device::DeviceRecovery m_recovery;
    // What should be on air, kind by kind.
    std::optional<IntendedPreset> m_intendedPreset;
    std::optional<IntendedMono> m_intendedMono;
    // The device's output mode is known from a poll since its last answer
    // after "Device not found." (or the change of device).
    bool m_monoReportFresh = false;
    // The device has answered without a break since its last preset report:
    // a different report now is a change made on the device.
    bool m_reportsUnbroken = false;
    // Commands sent whole in the last moments: a report of their value is
    // their late effect, not a change made on the device.
    struct RecentCommand
    {
        bool mono = false;
        int value = 0;
        qint64 monotonicMs = 0;
    };
    QList<RecentCommand> m_recentCommands;
    // A command the device took since its last report: until the next
    // report, the device is taken to run it.
    std::optional<int> m_presetTakenSinceReport;
    std::optional<bool> m_monoTakenSinceReport;
    // Journals the device going away and coming back.
    device::DevicePresence m_presence{m_clock};
    // Who is changing the preset choice or the mono switch right now, for the
    // journal line of the command that change sends. Set around every change
    // that is not the operator's (see CommandSourceScope).
    journal::CommandSource m_commandSource = journal::CommandSource::Operator;

    bool m_deviceReachable = false;
    int m_statusPresetNumber = -1;
    // The preset of the device's last report, kept while it is away (what
    // was on air when it was last seen); -1: none since the start or the
    // change of device.
    int m_lastReportedPreset = -1;
    // Likewise for the output mode. A command the device took counts as
    // reported for both.
    std::optional<bool> m_lastReportedMono;
    // The output mode the device last reported (true: mono); nothing before
    // its first answer.
    std::optional<bool> m_deviceMono;
    // The outcome of the last preset or mono command sent, for the answer to
    // the bus request that caused it.
    std::optional<device::DeviceRecovery::Outcome> m_lastCommand;
    // The timetable in force as last journaled; nothing before the first load.
    std::optional<schedule::DayScheduleLoad> m_timetableInForce;
    // What monitoring sees (Health on the bus, the metrics); it watches the
    // device client and the bus service above, so it goes before them.
    std::unique_ptr<StationMonitoring> m_monitoring;
};

// Marks the preset and mono commands sent while it lives as caused by
// `source`; the previous source is back when it ends.
class CommandSourceScope
{
public:
    CommandSourceScope(StationCore &station, journal::CommandSource source)
        : m_station(station), m_previous(station.m_commandSource)
    {
        m_station.m_commandSource = source;
    }
    ~CommandSourceScope() { m_station.m_commandSource = m_previous; }
    CommandSourceScope(const CommandSourceScope &) = delete;
    CommandSourceScope &operator=(const CommandSourceScope &) = delete;

private:
    StationCore &m_station;
    journal::CommandSource m_previous;
};

} // namespace talvoris::station
