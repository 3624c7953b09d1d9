#pragma once

#include "control/ServiceStarter.h"
#include "station/Station.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusPendingCall;
class QDBusServiceWatcher;
class QTimer;

namespace talvoris::station {

// How a StationProxy reads the service's state: one reading may take
// `timeoutMs`; one that failed while the service holds its name (it was
// slow, or not offering its object yet) is made again after `firstRetryMs`,
// twice as long each time up to `maxRetryMs`. A start of the stopped service
// may take `startMs` for the manager's answer, and as long again for the
// service to take its name.
struct StationReadingBounds
{
    int timeoutMs = 10000;
    int firstRetryMs = 500;
    int maxRetryMs = 30000;
    int startMs = control::ServiceStarter::DefaultBoundMs;
};

// A station run by the service, reached over the session bus: the window of
// a program started while the service runs shows this one. It follows the
// service's Control properties as they are announced (PropertiesChanged),
// reading them all only when the service appears, and hands the operator's
// actions to the service's Control methods. It never asks the device itself.
//
// Every call leaves without waiting for its reply: the service answers a
// preset or mono command only once the device took it, which can take
// seconds, and the window must go on meanwhile. A call the service refused
// changes nothing here; the view is told to look again, and the next
// announcement shows what the device runs.
//
// A reading that timed out comes from a slow service, not a gone one: it is
// made again for as long as the service's name has an owner. Only a name
// without one makes the station unavailable.
class StationProxy : public Station
{
    Q_OBJECT
public:
    // Follows the service on `bus`, a connection to the session bus. Until
    // the service has answered the first time the station is not available.
    explicit StationProxy(const QDBusConnection &bus, QObject *parent = nullptr,
                          StationReadingBounds bounds = StationReadingBounds());
    ~StationProxy() override;

    // The bus carries the station's typed state as texts and numbers
    // (ControlSnapshot::busProperties); this reads them back, by the
    // control library's readers of those texts (ControlBus::*Of*).
    // Takes announced or read property values into `state`; a property not
    // among them leaves its fields as they are.
    static void readBusProperties(const QVariantMap &properties, control::ControlSnapshot &state);

    // --- Station ---
    control::ControlSnapshot state() const override;
    int selectedPosition() const override { return m_selectedPosition; }
    bool monoSwitchOn() const override { return m_monoOn; }
    // The bus carries the preset list's texts only: read back from them.
    QVector<device::PresetCatalogue::Entry> presetCatalogue() const override
    {
        return m_presetCatalogue;
    }
    bool isAvailable() const override { return m_available; }
    bool isStopped() const override { return !m_available && !m_nameOwned; }
    QString refusal() const override { return m_refusal; }
    // The timetable runs on in the service when the window closes.
    bool endsWithView() const override { return false; }
    void selectPreset(int position) override;
    void setMono(bool on) override;
    void setScheduleMode(bool on) override;
    void setDeviceAddress(const QString &address) override;
    void reloadTimetable() override;
    // Asks the user's systemd manager for the service; a start it took
    // waits for the service's name for as long as the manager may take to
    // answer, and is refused when the name does not come back by then.
    bool canBeStarted() const override { return isStopped(); }
    bool isStarting() const override;
    QString startRefusal() const override { return m_startRefusal; }
    void start() override;
    // SaveTimetable on the service, which writes and journals it; `saved`
    // hears the service's answer.
    void saveTimetable(const QString &fileName, const QByteArray &content, QObject *receiver,
                       TimetableSaved saved) override;

private slots:
    // The Properties interface's announcement; only the Control interface's is read.
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                             const QStringList &invalidated);
    // The service's word of a command its device did not take.
    void onCommandNotTaken(const QString &kind, const QString &source);

private:
    void onOwnerChanged(const QString &newOwner);
    // Asks the bus whether the service's name has an owner now; the watcher
    // tells every change from then on.
    void askForOwner();
    void setNameOwned(bool owned);
    // The manager's answer to a start.
    void onStartAnswered();
    // Asks the service for every Control property; what it answers replaces
    // what was known, and the station is available from then on. A reading
    // that fails while the name has an owner is made again later.
    void readAll();
    void onReadingFailed(const QDBusMessage &reply);
    // Takes announced or read property values into the state.
    void apply(const QVariantMap &properties);
    // Sends the Control method `method` with `argument`; only its failure is
    // looked at: `onFailure` runs, and the view is told to look again.
    void callService(const QString &method, const QVariant &argument = QVariant(),
                     const std::function<void()> &onFailure = {});

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    const StationReadingBounds m_bounds;
    // The next reading after one that failed; stopped when the owner changes.
    QTimer *m_readAgain = nullptr;
    int m_retryDelayMs = 0;

    // What the service announced last; kept while it is away, so the window
    // goes on showing it (disabled).
    control::ControlSnapshot m_state;
    QVector<device::PresetCatalogue::Entry> m_presetCatalogue; // of m_state.presets
    bool m_available = false;
    // Whether the service's name has an owner, as the bus last said.
    bool m_nameOwned = false;
    // The preset list position and the mono switch: chosen here, until the
    // service reports what the device runs.
    int m_selectedPosition = -1;
    // Why the service refused the view's last command; empty once one is taken.
    QString m_refusal;
    bool m_monoOn = false;
    // Schedule mode as switched here, until the service announces it (or
    // refuses the call).
    std::optional<bool> m_scheduleChoice;
    // Counts the service's appearances: a reading started before the last
    // one is out of date when it arrives.
    quint64 m_generation = 0;

    // Starts the service through the user's systemd manager.
    control::ServiceStarter *m_starter = nullptr;
    // Runs from the manager's word that the start is queued until the
    // service's name has an owner.
    QTimer *m_startWait = nullptr;
    QString m_startRefusal;
};

} // namespace talvoris::station
