/*
 * Makes the event scripts that drive a run and gives each event a readable line of text.
 * OnAirScript::random() seeds one generator with the variant number, draws how many events of each
 * sort the run gets and when, and finally sorts them by time. All times are milliseconds from the
 * start of the run, which startUtcMs() works out from local time in Berlin. Every draw comes from
 * that one generator in turn, so the same variant, length and start date give the same script in
 * the same build, while adding, removing or moving a draw changes all that follow it.
 */
#include "OnAirScript.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <random>

namespace {

constexpr qint64 SecondMs = 1000;
constexpr qint64 MinuteMs = 60 * SecondMs;
constexpr qint64 HourMs = 60 * MinuteMs;
constexpr qint64 DayMs = 24 * HourMs;
constexpr qint64 QuarterMs = 15 * MinuteMs;

const QTimeZone &berlin()
{
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

// A device of -1 names none in particular; text() then says "the device".
OnAirEvent event(qint64 atMs, OnAirEvent::Type type, int value = 0, int device = -1)
{
    OnAirEvent e;
    e.atMs = atMs;
    e.type = type;
    e.value = value;
    e.device = device;
    return e;
}

OnAirEvent clockStep(qint64 atMs, qint64 stepMs)
{
    OnAirEvent e = event(atMs, OnAirEvent::Type::ClockStep);
    e.stepMs = stepMs;
    return e;
}

// Where the random events go in one run.
class ScriptMaker
{
public:
    ScriptMaker(unsigned variant, qint64 startUtcMs, qint64 lengthMs)
        : m_random(variant), m_startUtcMs(startUtcMs), m_lengthMs(lengthMs)
    {
    }

    std::mt19937 &random() { return m_random; }
    // Both ends are included, and `from` must not be greater than `to`.
    qint64 uniform(qint64 from, qint64 to)
    {
        return std::uniform_int_distribution<qint64>(from, to)(m_random);
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    // How many of an event a run gets at `perDay`.
    int count(double perDay)
    {
        // The mean scales with the length of the run: 1.0 / 7 per day over 14 days gives 2 on
        // average, though a single run may get none or several.
        return std::poisson_distribution<int>(perDay * double(m_lengthMs) /
                                              double(DayMs))(m_random);
    }
    // A moment of the run: anywhere, or (half the time) within 40 s of a
    // quarter hour by the nominal clock, where the rules meet.
    qint64 moment(qint64 margin = 0)
    {
        // The floor of 10 s keeps the range valid for uniform() and clamp() even when the run is
        // shorter than the margin.
        const qint64 latest = std::max<qint64>(m_lengthMs - margin - 10 * SecondMs, 10 * SecondMs);
        qint64 at = uniform(10 * SecondMs, latest);
        if (chance(0.5)) {
            // Rounds down to a quarter hour in UTC, which is one in Berlin too, as the offset is
            // whole hours. With a start at 10:00:00 UTC and a draw of 20 minutes, the quarter is
            // 10:15 and the result lies between 14:20 and 15:40 minutes into the run.
            const qint64 quarter = ((m_startUtcMs + at) / QuarterMs) * QuarterMs;
            at = quarter - m_startUtcMs + uniform(-40 * SecondMs, 40 * SecondMs);
        }
        // The shift around the quarter hour can leave the run at either end, for example when the
        // quarter hour began before the start.
        return std::clamp<qint64>(at, 10 * SecondMs, latest);
    }
    // The run's moments at `utcMs` (local midnights, changes of summer time) inside the run.
    std::vector<qint64> momentsOfMidnight() const
    {
        std::vector<qint64> at;
        // Starts with the day after the local start date, so a run that begins at midnight does
        // not count that one.
        QDate day = QDateTime::fromMSecsSinceEpoch(m_startUtcMs, berlin()).date().addDays(1);
        for (;; day = day.addDays(1)) {
            // Each midnight is worked out from its date instead of adding 24 hours, because a day
            // on which summer time starts or ends has 23 or 25.
            const qint64 ms =
                QDateTime(day, QTime(0, 0), berlin()).toMSecsSinceEpoch() - m_startUtcMs;
            if (ms >= m_lengthMs)
                break;
            at.push_back(ms);
        }
        return at;
    }
    std::vector<qint64> momentsOfOffsetChange() const
    {
        std::vector<qint64> at;
        const QTimeZone::OffsetDataList changes = berlin().transitions(
            QDateTime::fromMSecsSinceEpoch(m_startUtcMs, Qt::UTC),
            QDateTime::fromMSecsSinceEpoch(m_startUtcMs + m_lengthMs, Qt::UTC));
        for (const QTimeZone::OffsetData &change : changes)
            at.push_back(change.atUtc.toMSecsSinceEpoch() - m_startUtcMs);
        return at;
    }

private:
    std::mt19937 m_random;
    qint64 m_startUtcMs;
    qint64 m_lengthMs;
};

} // namespace

QString OnAirEvent::text() const
{
    using T = Type;
    const QString at = device < 0 ? QStringLiteral("the device")
                                  : QStringLiteral("device %1").arg(QChar('A' + device));
    switch (type) {
    case T::DeviceDown:
        return at + QStringLiteral(" goes away");
    case T::DeviceUp:
        return at + QStringLiteral(" answers again");
    case T::DeviceRestarted:
        return at + QStringLiteral(" is back after a restart: preset %1, stereo").arg(value);
    case T::LateStatus:
        return QStringLiteral("the next status answer comes late");
    case T::LateCommand:
        return QStringLiteral("operator picks position %1; the device acts and answers late")
            .arg(value);
    case T::FrontPanelPreset:
        return QStringLiteral("front panel of %1: preset %2").arg(at).arg(value);
    case T::FrontPanelMono:
        // The value is a flag here, whereas for presets it is a number.
        return QStringLiteral("front panel of %1: %2").arg(at, value ? "mono" : "stereo");
    case T::WindowPreset:
        return QStringLiteral("operator picks position %1").arg(value);
    case T::WindowMono:
        return QStringLiteral("operator switches mono %1").arg(value ? "on" : "off");
    case T::BusPreset:
        return QStringLiteral("bus: SelectPreset %1").arg(value);
    case T::BusMono:
        return QStringLiteral("bus: SetMono %1").arg(value ? "true" : "false");
    case T::ClockStep:
        // Only a plus needs adding, as a negative number brings its own sign: -30000 gives "-30
        // s", 61000 gives "+61 s".
        return QStringLiteral("clock set by %1%2 s").arg(stepMs > 0 ? "+" : "").arg(stepMs / 1000);
    case T::TimetableRewritten:
        return file.isEmpty() ? QStringLiteral("timetable reloaded")
                              : QStringLiteral("%1 rewritten, timetable reloaded").arg(file);
    case T::ScheduleMode:
        return QStringLiteral("schedule mode %1").arg(value ? "on" : "off");
    case T::DeviceChanged:
        // This event needs a device of 0 or more, since there is no wording for -1 here.
        return QStringLiteral("device changed to %1").arg(QChar('A' + device));
    case T::StationRestart:
        return QStringLiteral("station restarts");
    }
    return QString();
}

qint64 OnAirScript::startUtcMs() const
{
    // The same local time is a different moment in summer and winter: 10:00 on 2 June 2025 is
    // 08:00 UTC.
    return QDateTime(startDate, startTime, berlin()).toMSecsSinceEpoch();
}

OnAirScript OnAirScript::random(unsigned variant, int days, const QDate &start)
{
    using T = OnAirEvent::Type;
    OnAirScript script;
    script.name = QStringLiteral("variant %1").arg(variant);
    script.startDate = start;
    script.days = days;
    script.randomTimetable = true;
    const qint64 length = qint64(days) * DayMs;
    // startUtcMs() reads the start date, so that has to be set before this.
    ScriptMaker make(variant, script.startUtcMs(), length);
    auto &events = script.events;
    auto add = [&](const OnAirEvent &e) {
        // Drops what falls outside the run, one event at a time. A pair can lose one half: an
        // outage that would end after the run keeps only its start, and the device stays away to
        // the end.
        if (e.atMs > 0 && e.atMs < length)
            events.push_back(e);
    };
    auto outage = [&](qint64 at, qint64 duration, bool restart) {
        // Outages are drawn independently and may overlap, so the return of one can fall inside
        // another.
        add(event(at, T::DeviceDown));
        add(event(at + duration, restart ? T::DeviceRestarted : T::DeviceUp,
                  restart ? int(make.uniform(0, 3)) : 0));
    };

    // The device away: one poll, minutes, hours; restarts with a power-on preset.
    for (int n = make.count(3); n > 0; --n)
        outage(make.moment(), 1100, false);
    for (int n = make.count(1); n > 0; --n)
        outage(make.moment(), make.uniform(MinuteMs, 40 * MinuteMs), false);
    // The 1.0 matters: 1 / 7 in whole numbers would make the mean 0.
    for (int n = make.count(1.0 / 7); n > 0; --n)
        outage(make.moment(), make.uniform(HourMs, 6 * HourMs), false);
    for (int n = make.count(1.0 / 7); n > 0; --n)
        outage(make.moment(), make.uniform(20 * SecondMs, 3 * MinuteMs), true);
    // Across midnight (one night in ten) and across each change of summer time.
    for (qint64 midnight : make.momentsOfMidnight())
        if (make.chance(0.1))
            outage(midnight - make.uniform(MinuteMs, 20 * MinuteMs),
                   make.uniform(2 * MinuteMs, 40 * MinuteMs), make.chance(0.3));
    // The outage starts at most 20 minutes before the change and lasts at least 25, so it always
    // reaches at least 5 minutes past it.
    for (qint64 change : make.momentsOfOffsetChange())
        outage(change - make.uniform(MinuteMs, 20 * MinuteMs),
               make.uniform(25 * MinuteMs, 70 * MinuteMs), false);

    // Late answers cost three seconds of real time each: a few.
    for (int n = make.count(1.0 / 30); n > 0; --n)
        add(event(make.moment(), T::LateStatus));
    for (int n = make.count(1.0 / 30); n > 0; --n)
        add(event(make.moment(), T::LateCommand, int(make.uniform(0, 31))));

    // Choices on the front panel, in the window and over the bus.
    for (int n = make.count(1); n > 0; --n) {
        // Device preset numbers, which run 0 to 15 and 32 to 47, whereas the window's picks below
        // are list positions 0 to 31; position 20 is device number 36. The index range must match
        // the twelve entries.
        static const int numbers[] = {0, 1, 4, 6, 9, 12, 15, 32, 34, 38, 41, 46};
        add(event(make.moment(), T::FrontPanelPreset, numbers[make.uniform(0, 11)]));
    }
    for (int n = make.count(0.5); n > 0; --n)
        add(event(make.moment(), T::FrontPanelMono, int(make.uniform(0, 1))));
    for (int n = make.count(2); n > 0; --n)
        add(event(make.moment(), T::WindowPreset, int(make.uniform(0, 31))));
    for (int n = make.count(0.5); n > 0; --n)
        add(event(make.moment(), T::WindowMono, int(make.uniform(0, 1))));
    for (int n = make.count(1); n > 0; --n)
        add(event(make.moment(), T::BusPreset, int(make.uniform(0, 31))));
    for (int n = make.count(0.5); n > 0; --n)
        add(event(make.moment(), T::BusMono, int(make.uniform(0, 1))));

    // Steps of the clock, each set right again later.
    auto stepPair = [&](qint64 at, qint64 step, qint64 laterMin, qint64 laterMax) {
        add(clockStep(at, step));
        // The opposite step cancels the first. If it falls after the end of the run, add() drops
        // it and the clock stays off.
        add(clockStep(at + make.uniform(laterMin, laterMax), -step));
    };
    for (int n = make.count(0.5); n > 0; --n)
        stepPair(make.moment(), make.chance(0.7) ? -30 * SecondMs : 30 * SecondMs, 2 * MinuteMs,
                 2 * HourMs);
    // 61 s lies just beyond the 60 s that OnAirOracle treats as a small correction, while the 30 s
    // above lies within it, so the two loops reach different rules.
    for (int n = make.count(1.0 / 7); n > 0; --n)
        stepPair(make.moment(), make.chance(0.5) ? -61 * SecondMs : 61 * SecondMs, 2 * MinuteMs,
                 2 * HourMs);
    for (int n = make.count(1.0 / 30); n > 0; --n)
        stepPair(make.moment(), make.chance(0.5) ? -2 * HourMs : 2 * HourMs, 10 * MinuteMs,
                 5 * HourMs);
    for (int n = make.count(1.0 / 60); n > 0; --n)
        stepPair(make.moment(), make.chance(0.5) ? -DayMs : DayMs, 10 * MinuteMs, 3 * HourMs);
    // A time sync just after midnight and just after the end of summer time.
    for (qint64 midnight : make.momentsOfMidnight())
        if (make.chance(0.05))
            add(clockStep(midnight + make.uniform(2 * SecondMs, 25 * SecondMs), -30 * SecondMs));
    // The step comes 2 to 25 s after the change and goes back 30 s, so on an otherwise unstepped
    // clock it lands 5 to 28 s before it. Every change of offset gets one, the start of summer
    // time included.
    for (qint64 change : make.momentsOfOffsetChange())
        add(clockStep(change + make.uniform(2 * SecondMs, 25 * SecondMs), -30 * SecondMs));

    // Timetable files rewritten, schedule mode off for a while, the other
    // device for a while, the station restarted.
    static const char *files[] = {"Week.sch", "Saturday.sch", "Sunday.sch", "Wednesday.sch", ""};
    for (int n = make.count(1.0 / 7); n > 0; --n) {
        OnAirEvent e = event(make.moment(), T::TimetableRewritten, int(make.uniform(0, 1)));
        e.file = QString::fromLatin1(files[make.uniform(0, 4)]);
        add(e);
    }
    for (int n = make.count(1.0 / 7); n > 0; --n) {
        // Drawn once and kept, because both events of the pair are placed from it; a second call
        // would give an unrelated moment.
        const qint64 at = make.moment();
        add(event(at, T::ScheduleMode, 0));
        add(event(at + make.uniform(5 * MinuteMs, 3 * HourMs), T::ScheduleMode, 1));
    }
    for (int n = make.count(1.0 / 14); n > 0; --n) {
        const qint64 at = make.moment();
        add(event(at, T::DeviceChanged, 0, 1));
        // Goes back to device 0 after 10 minutes to 4 hours, unless the run ends first.
        add(event(at + make.uniform(10 * MinuteMs, 4 * HourMs), T::DeviceChanged, 0, 0));
    }
    for (int n = make.count(1.0 / 4); n > 0; --n)
        add(event(make.moment(), T::StationRestart));

    // The events were added sort by sort, not by time. The stable sort keeps those with equal
    // times in the order they were added, so ties do not depend on the sorting method.
    std::stable_sort(events.begin(), events.end(),
                     [](const OnAirEvent &a, const OnAirEvent &b) { return a.atMs < b.atMs; });
    return script;
}
