/*
 * Drives a station core and two device simulators through a script without waiting for real time,
 * by moving a monotonic and a UTC count forward by hand. run() prepares the folders, simulators
 * and journal, then alternates between a window of single ticks, a check of the current device,
 * and a jump to the next event or quarter hour. Requests to the simulators are queued by their
 * observers; drain() replays the queue into a shadow of each device, the oracle and the audit. For
 * that reason a call into the station is followed by drain() before the clocks move on, and by
 * syncStatusTimer() where the call may have changed the status timer. For choices and mode or
 * device changes the oracle hears the new intent before the station acts on it.
 */
#include "OnAirSimulation.h"

#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "station/StationCore.h"
#include "support/StationCoreTestSeam.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace talvoris::control;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::station;

namespace {

constexpr qint64 QuarterMs = 15 * 60 * 1000;
// Stands for a tick or event that is not due, so that std::min() passes over it. Nothing may be
// added to it, as the sum would overflow.
constexpr qint64 Never = std::numeric_limits<qint64>::max();
// How long the run follows the station after something happened before it
// compares the device with the intent: the next status probe plus a second,
// and a mono poll (every other status tick) with it.
constexpr qint64 SettleMs = 3000;
// drain() compares these with the target up to its "?", and StatusPath also names the page that a
// LateStatus event delays.
const std::string StatusPath = "/Status_cfg.xml";
const std::string ModePath = "/Pages/STGen_cfg.xml";

// Rounds towards minus infinity where plain division rounds towards zero; b must be positive. With
// b = 1000, a = -1 gives -1000 / 1000 = -1 and a = -1001 gives -2, so ticks stay evenly spaced for
// times before 1970 too.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : (a - b + 1) / b;
}

// The numbers form two blocks, 0 to 15 and 32 to 47; 16 to 31 lie in the gap. drain() leaves the
// shadow's preset alone when a command names a number outside them.
bool presetExists(int number)
{
    return (number >= 0 && number < 16) || (number >= 32 && number <= 47);
}

} // namespace

OnAirSimulation::OnAirSimulation(OnAirScript script, unsigned variant)
    : m_script(std::move(script)), m_variant(variant), m_random(variant * 7919u + 17u),
      m_zone("Europe/Berlin")
{
    // The run walks the events with a single index, so they must be in time order. The stable sort
    // keeps events of the same millisecond in the order the script gave them.
    std::stable_sort(m_script.events.begin(), m_script.events.end(),
                     [](const OnAirEvent &a, const OnAirEvent &b) { return a.atMs < b.atMs; });
}

OnAirSimulation::~OnAirSimulation()
{
    // The station goes first, while the clock it refers to and the devices still exist; left to
    // member destruction it would outlive m_clock, which is declared after it. The devices are
    // stopped here because their observers use m_requestsMutex and m_requests, which are destroyed
    // before m_devices.
    m_station.reset();
    journal::close();
    m_stamps.reset();
    for (auto &device : m_devices)
        if (device)
            device->stop();
}

QString OnAirSimulation::stamp(qint64 monotonicMs, qint64 utcMs) const
{
    // The day number counts whole 24 h spans of the monotonic clock from d000, so neither a clock
    // step nor summer time shifts it: 90,000,000 ms gives d001. The zone abbreviation at the end
    // tells the two passes through the repeated autumn hour apart.
    const qint64 day = monotonicMs / (24 * 3600 * 1000);
    return QStringLiteral("d%1 %2")
        .arg(day, 3, 10, QLatin1Char('0'))
        .arg(QDateTime::fromMSecsSinceEpoch(utcMs, m_zone)
                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz t")));
}

QString OnAirSimulation::clockText() const
{
    return stamp(m_monoMs, m_utcMs);
}

void OnAirSimulation::note(const QString &line)
{
    // Stamps the line with the clocks as they stand now, so whether it is called before or after a
    // change decides which time is shown.
    m_applied.push_back({m_monoMs, clockText() + QStringLiteral("  ") + line});
}

QStringList OnAirSimulation::scriptLines() const
{
    QStringList lines;
    const qint64 start = m_script.startUtcMs();
    // Planned times assume an undisturbed clock. After a ClockStep the same event carries another
    // clock time in appliedEvents().
    for (const OnAirEvent &event : m_script.events)
        lines << stamp(event.atMs, start + event.atMs) + QStringLiteral("  ") + event.text();
    return lines;
}

QStringList OnAirSimulation::appliedEvents() const
{
    QStringList lines;
    for (const Applied &applied : m_applied)
        lines << applied.line;
    return lines;
}

QStringList OnAirSimulation::eventsBefore(qint64 monotonicMs, int count) const
{
    QStringList lines;
    for (const Applied &applied : m_applied)
        if (applied.monotonicMs <= monotonicMs)
            lines << applied.line;
    // The lower bound of 0 covers a count larger than the list: 5 lines and count 3 start at index
    // 2, while count 10 would give -5 and starts at 0.
    return lines.mid(std::max(0, int(lines.size()) - count));
}

// --- setting up -------------------------------------------------------------

bool OnAirSimulation::setUp(QString *error)
{
    if (!m_folder.isValid() || !m_zone.isValid()) {
        *error = QStringLiteral("no temporary folder or no time zone Europe/Berlin");
        return false;
    }
    // The station's folders are the run's own; they outlive station restarts.
    qputenv("XDG_CONFIG_HOME", m_folder.path().toLocal8Bit());
    // The environment belongs to the whole process, and it has to be set before startStation()
    // builds the station.
    qputenv("XDG_STATE_HOME", (m_folder.path() + QStringLiteral("/state")).toLocal8Bit());
    const QString data = m_folder.path() + QStringLiteral("/Veltrona");
    QDir().mkpath(data);
    m_timetable = std::make_unique<OnAirTimetable>(data);
    m_oracle = std::make_unique<OnAirOracle>(*m_timetable, m_zone);

    for (int i = 0; i < 2; ++i) {
        auto device = std::make_unique<DeviceSimulator>();
        if (!device->start()) {
            *error = QStringLiteral("the device simulator did not start");
            return false;
        }
        // Just past the client's read time-out of 3 s.
        device->setSlowDelay(std::chrono::milliseconds(3300));
        // The observer just queues the target under the mutex; its meaning is worked out in
        // drain(), on the run's side. i is captured by value because the loop variable is gone
        // when requests arrive.
        device->setRequestObserver([this, i](const DeviceSimulator::Request &request) {
            const std::lock_guard<std::mutex> lock(m_requestsMutex);
            m_requests.emplace_back(i, request.target);
        });
        m_devices[i] = std::move(device);
    }
    // Shadow and simulator must start out equal, since checkDevice() reports a difference between
    // them as lost track. Device 1 begins on preset 2.
    m_shadow[0].preset = m_script.startPreset;
    m_shadow[0].mono = m_script.startMono;
    m_devices[0]->setCurrentPreset(m_script.startPreset);
    m_devices[0]->setMono(m_script.startMono);
    m_devices[1]->setCurrentPreset(2);
    m_shadow[1].preset = 2;
    if (m_script.deviceDownAtStart)
        setDown(0, true);

    // The station is built later and takes its device address and mode from here, so the first
    // simulator must already be started. A write that fails or writes nothing ends the set-up.
    QFile settings(data + QStringLiteral("/Marlo.ini"));
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write(
            "[Settings]\r\nhostIP=" + QByteArray::fromStdString(m_devices[0]->address()) +
            "\r\nworkMode=" + (m_script.scheduleOn ? "2" : "0") + "\r\n") <= 0) {
        *error = QStringLiteral("the settings file could not be written");
        return false;
    }
    settings.close();
    writeTimetable();

    m_startUtcMs = m_script.startUtcMs();
    // m_clock holds references to these two counts, so they need their start values before the
    // journal opens and stamps with them.
    m_utcMs = m_startUtcMs;
    m_monoMs = 0;
    // The cast makes the product 64 bits wide: a year of 365 days is 31,536,000,000 ms, far beyond
    // an int.
    m_lengthMs =
        m_script.lengthMs > 0 ? m_script.lengthMs : qint64(m_script.days) * 24 * 3600 * 1000;
    m_stamps.emplace(m_clock);
    journal::open(m_journalPath.isEmpty() ? m_folder.path() + QStringLiteral("/state/talvoris.log")
                                          : m_journalPath);
    return true;
}

void OnAirSimulation::writeTimetable()
{
    for (const auto &[name, entries] : m_script.files) {
        OnAirDay day;
        for (const auto &[slot, codes] : entries)
            day[slot] = {codes.first, codes.second};
        m_timetable->write(name, day);
    }
    if (!m_script.randomTimetable)
        return;
    // A week file, two weekday files, and date files on a few days of the
    // run, the days summer time begins and ends among them.
    for (const char *name : {"Week.sch", "Saturday.sch", "Sunday.sch"})
        m_timetable->write(QString::fromLatin1(name), OnAirTimetable::randomDay(m_random));
    const QDate first = m_script.startDate;
    // The upper bound must not fall below the lower one, so days = 0 is treated like a single day.
    // The dates drawn may repeat.
    std::uniform_int_distribution<int> dayOf(0, std::max(0, m_script.days - 1));
    std::vector<QDate> dates;
    for (int n = 0; n < 6; ++n)
        dates.push_back(first.addDays(dayOf(m_random)));
    for (int month : {3, 10}) {
        // Begins at the month's last day and steps back to a Sunday, six steps at most: October
        // 2024 ends on a Thursday, so the 31st becomes the 27th.
        QDate lastSunday(first.year(), month, QDate(first.year(), month, 1).daysInMonth());
        while (lastSunday.dayOfWeek() != 7)
            lastSunday = lastSunday.addDays(-1);
        dates.push_back(lastSunday);
    }
    for (const QDate &date : dates)
        m_timetable->write(OnAirTimetable::dateFileName(date), OnAirTimetable::randomDay(m_random));
}

// --- the station --------------------------------------------------------------

void OnAirSimulation::startStation()
{
    // An earlier station has to be gone by now: the assignment would otherwise build the new one
    // before it destroys the old one.
    m_station = std::make_unique<StationCore>(nullptr, m_clock);
    // Cleared so that list choices are skipped until a status answer is seen, and so that
    // syncStatusTimer() counts a running monitor from now.
    m_numberingKnown = false;
    m_monitorRunning = false;
    m_lastStatusAnswered = true;
    // The station asks a stored device for its presets a second after it starts.
    m_catalogueDue = m_monoMs + 1000;
    m_oracle->stationStarted(m_utcMs, m_current, m_script.scheduleOn);
    drain();
    syncStatusTimer();
}

// Mirrors the station's status timer into m_statusDue. An unchanged interval leaves the due time
// alone, so calling this often does not push the next probe away. If the interval changes to 1000
// at 20,000 ms, the probe is due at 21,000.
void OnAirSimulation::syncStatusTimer()
{
    const bool running = StationCoreTestSeam::statusMonitorRunning(*m_station);
    const int interval = StationCoreTestSeam::statusIntervalMs(*m_station);
    // A timer started, or given another interval, counts from now.
    if (running && (!m_monitorRunning || interval != m_statusInterval))
        m_statusDue = m_monoMs + interval;
    m_monitorRunning = running;
    m_statusInterval = interval;
}

void OnAirSimulation::statusTick()
{
    Shadow &device = m_shadow[m_current];
    const bool answers = !device.down && !device.lateStatus;
    // The oracle learns of the failure before the station does, so that whatever the station does
    // in this tick is judged with it known.
    if (!answers)
        m_oracle->requestFailed();
    StationCoreTestSeam::statusTick(*m_station);
    drain();
    // The delay lasts for one probe. The flag must outlive drain(), which uses it to treat the
    // queued status request as failed instead of as a report.
    if (device.lateStatus) {
        m_devices[m_current]->clearFaults();
        device.lateStatus = false;
    }
    m_lastStatusAnswered = answers;
    // Read after the tick because the tick itself may have changed the interval.
    m_statusDue = m_monoMs + StationCoreTestSeam::statusIntervalMs(*m_station);
    m_statusInterval = StationCoreTestSeam::statusIntervalMs(*m_station);
}

// What the devices were asked, in order: the reports the station got and the
// commands the devices carried out.
void OnAirSimulation::drain()
{
    std::vector<std::pair<int, std::string>> requests;
    {
        const std::lock_guard<std::mutex> lock(m_requestsMutex);
        // Swapping empties the queue in one short step, so the observers are not held up while the
        // requests are worked through.
        requests.swap(m_requests);
    }
    m_requestCount += requests.size();
    for (const auto &[index, target] : requests) {
        Shadow &device = m_shadow[index];
        const bool current = m_station && index == m_current;
        const std::string path = target.substr(0, target.find('?'));
        if (qEnvironmentVariableIsSet("ONAIR_TRACE"))
            std::fprintf(stderr, "%s %c %s\n", qPrintable(clockText()), 'A' + index,
                         target.c_str());
        if (path == StatusPath) {
            // A status request to the other device tells nothing about the station's current one.
            // An answered one on the current device also makes the preset list known.
            if (!current)
                continue;
            if (device.lateStatus) {
                m_oracle->requestFailed();
                continue;
            }
            m_numberingKnown = true;
            // Requests are handled in order, so a status read ahead of a command reports the
            // preset from before that command. The time passed is the present clock, hence the
            // need to drain before time moves on.
            m_oracle->reported(OnAirOracle::Preset, device.preset, m_utcMs);
        } else if (path == ModePath) {
            if (current)
                m_oracle->reported(OnAirOracle::Mono, device.mono ? 1 : 0, m_utcMs);
        } else if (target.rfind("/syscmd.cgi?curPST=", 0) == 0) {
            // The number follows the 19 characters of the prefix and is hexadecimal: "20" is
            // preset 32 and "2F" is 47.
            const int number = std::stoi(target.substr(19), nullptr, 16);
            // The audit comes before the shadow and the oracle are updated, so it judges the
            // command against the state it met.
            m_audit.commandReached(index, OnAirOracle::Preset, number, device.epoch, *m_oracle,
                                   current, m_numberingKnown, m_monoMs, clockText(), m_utcMs);
            if (presetExists(number))
                device.preset = number;
            if (current)
                m_oracle->commandReached(OnAirOracle::Preset, number);
        } else if (target.rfind("/dspcmd.cgi?STG_MONO=", 0) == 0) {
            const int mono = target.substr(21) == "01" ? 1 : 0;
            m_audit.commandReached(index, OnAirOracle::Mono, mono, device.epoch, *m_oracle, current,
                                   m_numberingKnown, m_monoMs, clockText(), m_utcMs);
            device.mono = mono == 1;
            if (current)
                m_oracle->commandReached(OnAirOracle::Mono, mono);
        }
    }
}

void OnAirSimulation::setDown(int index, bool down)
{
    // Keeps a repeated event from reaching the simulator twice; DeviceRestarted relies on this
    // when the device was not away.
    if (m_shadow[index].down == down)
        return;
    m_devices[index]->setDown(down);
    m_shadow[index].down = down;
}

// --- time -------------------------------------------------------------------

qint64 OnAirSimulation::nextScheduleTickMs() const
{
    // The schedule tick comes just after each second of the station's clock.
    const qint64 offset = 5;
    // The result lies strictly in the future, so a tick just run is not found again. At .500 of a
    // second the next tick is 505 ms ahead; at exactly .005 it is 1000 ms ahead. The grid hangs on
    // the UTC count, so a clock step moves the ticks.
    const qint64 next = (floorDiv(m_utcMs - offset, 1000) + 1) * 1000 + offset;
    return m_monoMs + (next - m_utcMs);
}

qint64 OnAirSimulation::nextQuarterMs() const
{
    // Strictly later than now as well: from 00:00:20.500 it is 879,500 ms to 00:15, and at 00:15
    // sharp the answer is 00:30. Quarters of UTC serve as local quarters because Berlin is whole
    // hours away from UTC.
    return m_monoMs + ((floorDiv(m_utcMs, QuarterMs) + 1) * QuarterMs - m_utcMs);
}

qint64 OnAirSimulation::nextEventMs() const
{
    return m_nextEvent < m_script.events.size() ? m_script.events[m_nextEvent].atMs : Never;
}

void OnAirSimulation::advanceTo(qint64 monotonicMs, bool quiet)
{
    const qint64 delta = monotonicMs - m_monoMs;
    if (delta <= 0)
        return;
    // Both clocks run by the same amount here; they drift apart through ClockStep events, which
    // touch m_utcMs alone.
    m_monoMs += delta;
    m_utcMs += delta;
    m_oracle->clockRan(m_utcMs);
    // Between moments where something happens the status ticks find the
    // device as it was: they are passed over in their own rhythm.
    if (quiet && m_monitorRunning && m_statusDue < m_monoMs)
        m_statusDue +=
            ((m_monoMs - m_statusDue + m_statusInterval - 1) / m_statusInterval) * m_statusInterval;
}

// Follows the station from now until the device has settled; false when an
// event or a quarter hour came first.
bool OnAirSimulation::runWindow()
{
    // The end can move later inside the loop but not earlier, as each change goes through
    // std::max().
    qint64 end = m_monoMs + SettleMs;
    for (;;) {
        const bool up = !m_shadow[m_current].down;
        // The station has yet to meet a device that answers: on to its next probe.
        if (up && m_monitorRunning && m_statusInterval > 1000)
            end = std::max(end, m_statusDue + SettleMs);
        // A pending request for the presets keeps the window open too, so the quiet jump in run()
        // cannot pass over it.
        if (m_catalogueDue)
            end = std::max(end, *m_catalogueDue + SettleMs);
        const qint64 schedule = nextScheduleTickMs();
        const qint64 status = m_monitorRunning ? m_statusDue : Never;
        const qint64 catalogue = m_catalogueDue.value_or(Never);
        const qint64 tick = std::min({schedule, status, catalogue});
        if (tick > end)
            return true;
        // An event or quarter hour in the same millisecond as a tick goes first: the window stops
        // short and run() handles it before the tick.
        if (std::min(nextEventMs(), nextQuarterMs()) <= tick || tick >= m_lengthMs)
            return false;
        advanceTo(tick, false);
        // Ticks of the same millisecond run in a fixed order: catalogue, status, schedule.
        if (catalogue == tick) {
            m_catalogueDue.reset();
            if (m_shadow[m_current].down)
                m_oracle->requestFailed();
            StationCoreTestSeam::catalogueTick(*m_station);
            drain();
            syncStatusTimer();
        }
        // Looks at m_statusDue afresh instead of the value read above, since the catalogue tick
        // may have started the timer or given it a new due time.
        if (m_monitorRunning && m_statusDue == tick) {
            const bool wasAnswered = m_lastStatusAnswered;
            statusTick();
            // The first answer after a failure is when the station can begin to put the device
            // right, so it gets a full settling time from here.
            if (m_lastStatusAnswered && !wasAnswered)
                end = std::max(end, m_monoMs + SettleMs);
        }
        if (schedule == tick) {
            StationCoreTestSeam::scheduleTick(*m_station);
            drain();
            syncStatusTimer();
        }
    }
}

void OnAirSimulation::checkDevice()
{
    const Shadow &device = m_shadow[m_current];
    // There is nothing to compare while the device is away or the station has not yet had a status
    // answer from it.
    if (!m_station || device.down || !m_numberingKnown)
        return;
    // The shadow follows the requests; the simulator is the truth.
    DeviceSimulator &simulator = *m_devices[m_current];
    // A mismatch is noted among the applied events as preset/mono pairs, and the audit still goes
    // by the shadow.
    if (simulator.currentPreset() != device.preset || simulator.mono() != device.mono)
        note(QStringLiteral(
                 "(the run lost track of device %1: it runs %2/%3, the run thought %4/%5)")
                 .arg(QChar('A' + m_current))
                 .arg(simulator.currentPreset())
                 .arg(simulator.mono())
                 .arg(device.preset)
                 .arg(device.mono));
    m_audit.check(m_current, {device.preset, device.mono ? 1 : 0}, device.epoch, *m_oracle,
                  m_monoMs, clockText(), m_utcMs);
}

// --- events -----------------------------------------------------------------

void OnAirSimulation::apply(const OnAirEvent &event)
{
    using T = OnAirEvent::Type;
    // A negative device number means whichever device is current when the event is applied; the
    // letter is then added to the line, as the script could not know it.
    const int index = event.device < 0 ? m_current : event.device;
    Shadow &device = m_shadow[index];
    DeviceSimulator &simulator = *m_devices[index];
    QString line = event.text();
    if (event.device < 0 && (event.type == T::DeviceDown || event.type == T::DeviceUp ||
                             event.type == T::DeviceRestarted ||
                             event.type == T::FrontPanelPreset || event.type == T::FrontPanelMono))
        line += QStringLiteral(" (%1)").arg(QChar('A' + index));
    auto skip = [&](const QString &why) { note(line + QStringLiteral(": skipped, ") + why); };
    // A preset is picked from the station's list, which names presets only
    // once it has read this device's.
    const bool listKnown = m_numberingKnown;

    switch (event.type) {
    case T::DeviceDown:
        setDown(index, true);
        break;
    case T::DeviceUp:
        setDown(index, false);
        break;
    case T::DeviceRestarted:
        // The power-on state is set before the device comes back, so its first answer already
        // shows it. A device that was not away changes state all the same.
        simulator.setCurrentPreset(event.value);
        simulator.setMono(false);
        device.preset = event.value;
        device.mono = false;
        ++device.epoch;
        setDown(index, false);
        break;
    case T::LateStatus:
        if (device.down)
            return skip(QStringLiteral("the device is away"));
        // The fault and the flag go together: one delays the answer, the other tells statusTick()
        // and drain() to count it as failed. The next status tick clears both.
        simulator.setFault(DeviceSimulator::Fault::LateAnswer, StatusPath);
        device.lateStatus = true;
        break;
    case T::LateCommand:
        if (!listKnown || device.down)
            return skip(QStringLiteral("no list or no device"));
        // Noted before the call, and the steps at the end of this function are done here, because
        // the fault may cover this one command and no later request.
        note(line);
        m_oracle->choiceByHand(OnAirOracle::Preset,
                               OnAirOracle::deviceNumberForPosition(event.value), m_utcMs,
                               QStringLiteral("operator"));
        simulator.setFault(DeviceSimulator::Fault::LateAnswer, "/syscmd.cgi");
        m_station->selectPreset(event.value);
        drain();
        simulator.clearFaults();
        syncStatusTimer();
        return;
    case T::FrontPanelPreset:
        simulator.setCurrentPreset(event.value);
        // The epoch grows with a change made at the device itself, which lets the audit tell it
        // from the effect of a command.
        device.preset = event.value;
        ++device.epoch;
        break;
    case T::FrontPanelMono:
        simulator.setMono(event.value != 0);
        device.mono = event.value != 0;
        ++device.epoch;
        break;
    case T::WindowPreset:
        if (!listKnown)
            return skip(QStringLiteral("the list is empty"));
        // The oracle takes device numbers, the station list positions, hence the conversion. It is
        // told first because the drain() below audits the resulting command against this choice.
        m_oracle->choiceByHand(OnAirOracle::Preset,
                               OnAirOracle::deviceNumberForPosition(event.value), m_utcMs,
                               QStringLiteral("operator"));
        m_station->selectPreset(event.value);
        break;
    case T::WindowMono:
        m_oracle->choiceByHand(OnAirOracle::Mono, event.value, m_utcMs, QStringLiteral("operator"));
        m_station->setMono(event.value != 0);
        break;
    case T::BusPreset: {
        if (!listKnown)
            return skip(QStringLiteral("the list is empty"));
        m_oracle->choiceByHand(OnAirOracle::Preset,
                               OnAirOracle::deviceNumberForPosition(event.value), m_utcMs,
                               QStringLiteral("bus"));
        const CommandAnswer answer =
            m_station->selectPresetOnRequest(event.value, journal::CommandSource::Bus);
        // The station's own answer goes into the line, so a refusal shows up in the list of
        // applied events.
        line += QStringLiteral(": ") + answer.text;
        break;
    }
    case T::BusMono: {
        m_oracle->choiceByHand(OnAirOracle::Mono, event.value, m_utcMs, QStringLiteral("bus"));
        const CommandAnswer answer =
            m_station->setMonoOnRequest(event.value != 0, journal::CommandSource::Bus);
        line += QStringLiteral(": ") + answer.text;
        break;
    }
    case T::ClockStep:
        // The monotonic clock stays put, so status probes and later events keep their distance.
        // After a step of -3,600,000 the station lives through the same hour again, and this line
        // is stamped with the new time.
        m_utcMs += event.stepMs;
        m_oracle->clockStepped(m_utcMs, event.stepMs);
        break;
    case T::TimetableRewritten: {
        const QDate today = QDateTime::fromMSecsSinceEpoch(m_utcMs, m_zone).date();
        // An empty file name picks the date file `value` days from the station's present date, so
        // earlier clock steps count. The line is replaced because the real name is known only now.
        const QString name = event.file.isEmpty()
                                 ? OnAirTimetable::dateFileName(today.addDays(event.value))
                                 : event.file;
        m_timetable->write(name, OnAirTimetable::randomDay(m_random));
        line = name + QStringLiteral(" rewritten, timetable reloaded");
        m_station->reloadTimetable();
        break;
    }
    case T::ScheduleMode:
        // startStation() passes this value to the oracle, so a later restart must find the
        // switched mode here.
        m_script.scheduleOn = event.value != 0; // the station keeps it in its settings
        m_oracle->scheduleModeSwitched(m_utcMs, event.value != 0);
        m_station->setScheduleMode(event.value != 0);
        break;
    case T::DeviceChanged:
        if (index == m_current)
            return skip(QStringLiteral("already the device"));
        m_current = index;
        // The list must be learnt again from the new device; preset choices are skipped until it
        // has answered a status request.
        m_numberingKnown = false;
        m_oracle->deviceChanged(m_utcMs, index);
        m_station->setDeviceAddress(QString::fromStdString(simulator.address()));
        break;
    case T::StationRestart:
        // The old station ends before the new one is built, and startStation() does its own
        // draining and timer sync, hence the early return.
        m_station.reset();
        note(line);
        startStation();
        return;
    }
    note(line);
    drain();
    syncStatusTimer();
}

// --- the run ----------------------------------------------------------------

bool OnAirSimulation::run(QString *error)
{
    if (!setUp(error))
        return false;
    startStation();
    bool settled = runWindow();
    while (m_monoMs < m_lengthMs) {
        // A window cut short by an event or a quarter hour leaves the device in motion, so it is
        // not compared; the next window begins afresh.
        if (settled)
            checkDevice();
        const qint64 next = std::min({nextEventMs(), nextQuarterMs(), m_lengthMs});
        advanceTo(next, true);
        // Events placed at or after the end of the run are not applied.
        if (m_monoMs >= m_lengthMs)
            break;
        // Takes the whole group due by now, including events at 0 ms or sharing a millisecond, so
        // one window follows them together. When a quarter hour brought the run here there may be
        // none.
        while (m_nextEvent < m_script.events.size() &&
               m_script.events[m_nextEvent].atMs <= m_monoMs)
            apply(m_script.events[m_nextEvent++]);
        settled = runWindow();
    }
    return true;
}
