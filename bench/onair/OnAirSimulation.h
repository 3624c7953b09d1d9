#pragma once

#include "OnAirAudit.h"
#include "OnAirOracle.h"
#include "OnAirScript.h"
#include "OnAirTimetable.h"
#include "journal/Journal.h"
#include "platform/Clock.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace talvoris::devicesim {
class DeviceSimulator;
}
namespace talvoris::station {
class StationCore;
}

// Runs a script against the station core (no window) and two in-process
// device simulators in virtual time: the station's clocks are the run's, and
// the run calls the station's ticks itself when its timers would fire. After
// each quarter hour and each event it follows the station's own rhythm (a
// schedule tick every second, status ticks at the status timer's interval)
// until the device has settled, compares the device with the oracle, and
// jumps to the next moment where something happens.
class OnAirSimulation
{
public:
    explicit OnAirSimulation(OnAirScript script, unsigned variant = 1);
    ~OnAirSimulation();
    OnAirSimulation(const OnAirSimulation &) = delete;
    OnAirSimulation &operator=(const OnAirSimulation &) = delete;

    // Keeps the station's journal at `path` instead of a temporary folder.
    void setJournalPath(const QString &path) { m_journalPath = path; }
    // Runs the whole script; false (with *error) when the run could not be set up.
    bool run(QString *error);

    OnAirCounts counts() const { return m_audit.counts(); }
    std::vector<OnAirViolation> violations() const { return m_audit.violations(); }
    // The events as they were applied: virtual time, the station's clock, what.
    QStringList appliedEvents() const;
    // The applied events up to `monotonicMs`, the last `count` of them.
    QStringList eventsBefore(qint64 monotonicMs, int count) const;
    // The script as planned, one line an event.
    QStringList scriptLines() const;
    std::size_t deviceRequests() const { return m_requestCount; }

private:
    struct Shadow
    {
        int preset = 0;
        bool mono = false;
        bool down = false;
        bool lateStatus = false;
        quint64 epoch = 0; // grows when the device changes by anything but a command
    };
    struct Applied
    {
        qint64 monotonicMs;
        QString line;
    };

    bool setUp(QString *error);
    void writeTimetable();
    void startStation();
    void apply(const OnAirEvent &event);
    bool runWindow();
    void checkDevice();
    void advanceTo(qint64 monotonicMs, bool quiet);
    void drain();
    void syncStatusTimer();
    void statusTick();
    void setDown(int device, bool down);
    qint64 nextScheduleTickMs() const;
    qint64 nextQuarterMs() const;
    qint64 nextEventMs() const;
    QString clockText() const;
    QString stamp(qint64 monotonicMs, qint64 utcMs) const;
    void note(const QString &line);

    OnAirScript m_script;
    unsigned m_variant;
    std::mt19937 m_random;
    QTimeZone m_zone;
    QTemporaryDir m_folder;
    QString m_journalPath;
    std::unique_ptr<OnAirTimetable> m_timetable;
    std::unique_ptr<OnAirOracle> m_oracle;
    OnAirAudit m_audit;

    std::array<std::unique_ptr<talvoris::devicesim::DeviceSimulator>, 2> m_devices;
    std::array<Shadow, 2> m_shadow;
    std::mutex m_requestsMutex;
    std::vector<std::pair<int, std::string>> m_requests; // device, target
    std::size_t m_requestCount = 0;

    std::unique_ptr<talvoris::station::StationCore> m_station;
    int m_current = 0;
    bool m_numberingKnown = false;
    std::optional<qint64> m_catalogueDue;
    bool m_monitorRunning = false;
    int m_statusInterval = 1000;
    qint64 m_statusDue = 0;
    bool m_lastStatusAnswered = true;

    qint64 m_startUtcMs = 0;
    qint64 m_utcMs = 0;  // the station's clock
    qint64 m_monoMs = 0; // the monotonic clock: time since the start
    qint64 m_lengthMs = 0;
    std::size_t m_nextEvent = 0;
    std::vector<Applied> m_applied;

    // The station's clock: the two counts above, read in the zone.
    class SimulatedClock final : public talvoris::platform::Clock
    {
    public:
        SimulatedClock(const qint64 &utcMs, const qint64 &monoMs, const QTimeZone &zone)
            : m_utcMs(utcMs), m_monoMs(monoMs), m_zone(zone)
        {
        }
        QDateTime localTime() const override
        {
            return QDateTime::fromMSecsSinceEpoch(m_utcMs, m_zone);
        }
        qint64 monotonicMs() const override { return m_monoMs; }

    private:
        const qint64 &m_utcMs;
        const qint64 &m_monoMs;
        const QTimeZone &m_zone;
    };
    SimulatedClock m_clock{m_utcMs, m_monoMs, m_zone};
    // The journal is stamped on it from the start, before the station is built.
    std::optional<talvoris::journal::ClockScope> m_stamps;
};
