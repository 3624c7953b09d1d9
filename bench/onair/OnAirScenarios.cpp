// The faults found in the station, each as a short scripted run. Each one
// breaks a rule of OnAirOracle on a station that does not hold what should
// be on air.
#include "OnAirScript.h"

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <map>

namespace {

using T = OnAirEvent::Type;
using Slots = std::vector<std::pair<int, std::pair<int, int>>>;

constexpr qint64 MinuteMs = 60 * 1000;
constexpr qint64 DayMs = 24 * 60 * MinuteMs;

// A run of `script` starting on `date` at `start` (local time).
struct Builder
{
    OnAirScript script;
    explicit Builder(const QString &name, const QDate &date, const QTime &start, const Slots &week)
    {
        script.name = name;
        script.startDate = date;
        // Half a second off the whole second: the status ticks come between the schedule ticks.
        script.startTime = start.addMSecs(500);
        script.files.push_back({QStringLiteral("Week.sch"), week});
    }
    qint64 startUtc() const { return script.startUtcMs(); }
    // Milliseconds into the run of `time` on the start day plus `days`.
    qint64 at(const QTime &time, int days = 0) const
    {
        return QDateTime(script.startDate.addDays(days), time, QTimeZone("Europe/Berlin"))
                   .toMSecsSinceEpoch() -
               startUtc();
    }
    Builder &add(qint64 atMs, T type, int value = 0, int device = -1, qint64 stepMs = 0)
    {
        OnAirEvent e;
        e.atMs = atMs;
        e.type = type;
        e.value = value;
        e.device = device;
        e.stepMs = stepMs;
        script.events.push_back(e);
        return *this;
    }
    // A poll that finds the device away, and the device back a moment later.
    Builder &blip(qint64 atMs) { return add(atMs, T::DeviceDown).add(atMs + 1100, T::DeviceUp); }
    OnAirScript until(qint64 endMs)
    {
        script.lengthMs = endMs;
        return script;
    }
};

const QDate Monday(2025, 6, 2);

const std::map<QString, std::function<OnAirScript()>> &scenarios()
{
    static const std::map<QString, std::function<OnAirScript()>> table = {
        // A blip undoes a choice made by hand: slot 10:00 has preset 5, the
        // operator picks 3 at 10:05, one poll fails at 10:06.
        {QStringLiteral("blip-after-choice"),
         [] {
             Builder b(QStringLiteral("blip-after-choice"), Monday, QTime(9, 59, 30),
                       {{40, {5, -1}}});
             b.add(b.at(QTime(10, 5)), T::WindowPreset, 3).blip(b.at(QTime(10, 6)));
             return b.until(b.at(QTime(10, 14)));
         }},
        // The same when the device is slow to load the operator's preset.
        {QStringLiteral("late-answer-after-choice"),
         [] {
             Builder b(QStringLiteral("late-answer-after-choice"), Monday, QTime(9, 59, 30),
                       {{40, {5, -1}}});
             b.add(b.at(QTime(10, 5)), T::WindowPreset, 3)
                 .add(b.at(QTime(10, 5)) + 100, T::LateStatus);
             return b.until(b.at(QTime(10, 14)));
         }},
        // The same for a choice made on the device's front panel.
        {QStringLiteral("blip-after-front-panel"),
         [] {
             Builder b(QStringLiteral("blip-after-front-panel"), Monday, QTime(9, 59, 30),
                       {{40, {5, -1}}});
             b.add(b.at(QTime(10, 5)), T::FrontPanelPreset, 7).blip(b.at(QTime(10, 6)));
             return b.until(b.at(QTime(10, 14)));
         }},
        // Stereo from 06:00 and nothing more; mono by hand at 14:00; a blip at 15:12.
        {QStringLiteral("mono-blip-hours-later"),
         [] {
             Builder b(QStringLiteral("mono-blip-hours-later"), Monday, QTime(13, 59, 30),
                       {{24, {5, 0}}});
             b.add(b.at(QTime(14, 0)), T::WindowMono, 1).blip(b.at(QTime(15, 12)));
             return b.until(b.at(QTime(15, 20)));
         }},
        // The station starts while the device is off; the device comes up with
        // its power-on preset and stereo where the timetable says mono since 06:00.
        {QStringLiteral("power-cut-mono"),
         [] {
             Builder b(QStringLiteral("power-cut-mono"), Monday, QTime(8, 0, 20), {{24, {5, 1}}});
             b.script.deviceDownAtStart = true;
             b.add(b.at(QTime(8, 3)), T::DeviceRestarted, 0);
             return b.until(b.at(QTime(8, 14)));
         }},
        // The station restarts while the device runs mono and the timetable says stereo.
        {QStringLiteral("restart-keeps-mono"),
         [] {
             Builder b(QStringLiteral("restart-keeps-mono"), Monday, QTime(14, 20, 20),
                       {{24, {5, 0}}});
             b.script.startPreset = 5;
             b.script.startMono = true;
             return b.until(b.at(QTime(14, 29)));
         }},
        // 10:15 (preset 8) applied; the clock goes back 30 s; the device comes
        // back during the hold.
        {QStringLiteral("clock-hold-return"),
         [] {
             Builder b(QStringLiteral("clock-hold-return"), Monday, QTime(10, 14),
                       {{40, {5, -1}}, {41, {8, -1}}});
             b.add(b.at(QTime(10, 15, 5)), T::DeviceDown)
                 .add(b.at(QTime(10, 15, 10)), T::ClockStep, 0, -1, -30000)
                 .add(b.at(QTime(10, 15, 12)), T::DeviceUp);
             return b.until(b.at(QTime(10, 25)));
         }},
        // The operator picks the preset the station still holds as chosen after
        // the device was switched on its front panel (the attached window's
        // fault, as the station sees it).
        {QStringLiteral("pick-of-held-choice"),
         [] {
             Builder b(QStringLiteral("pick-of-held-choice"), Monday, QTime(10, 0, 20), {});
             b.script.scheduleOn = false;
             b.add(b.at(QTime(10, 2)), T::WindowPreset, 3)
                 .add(b.at(QTime(10, 4)), T::FrontPanelPreset, 7)
                 .add(b.at(QTime(10, 6)), T::WindowPreset, 3);
             return b.until(b.at(QTime(10, 14)));
         }},
        // Manual mode: a choice waits for a device that is away; three days
        // later it is back running a preset chosen on its front panel.
        {QStringLiteral("choice-waits-for-ever"),
         [] {
             Builder b(QStringLiteral("choice-waits-for-ever"), Monday, QTime(10, 0, 20), {});
             b.script.scheduleOn = false;
             b.add(b.at(QTime(10, 5)), T::DeviceDown)
                 .add(b.at(QTime(10, 10)), T::WindowPreset, 4)
                 .add(b.at(QTime(10, 0), 3), T::FrontPanelPreset, 9)
                 .add(b.at(QTime(10, 5), 3), T::DeviceUp);
             return b.until(b.at(QTime(10, 14), 3));
         }},
        // Schedule mode with mono from 10:00; another device (stereo) is chosen.
        {QStringLiteral("new-device-no-mono"),
         [] {
             Builder b(QStringLiteral("new-device-no-mono"), Monday, QTime(10, 0, 20),
                       {{40, {5, 1}}});
             b.add(b.at(QTime(10, 5)), T::DeviceChanged, 0, 1);
             return b.until(b.at(QTime(10, 14)));
         }},
        // The device away across 10:15, the clock corrected by 30 s, the
        // device back at 10:14:41 by the corrected clock.
        {QStringLiteral("correction-while-away"),
         [] {
             Builder b(QStringLiteral("correction-while-away"), Monday, QTime(10, 10, 20),
                       {{40, {5, 0}}, {41, {8, 1}}});
             b.add(b.at(QTime(10, 14)), T::DeviceDown)
                 .add(b.at(QTime(10, 15, 10)), T::ClockStep, 0, -1, -30000)
                 .add(b.at(QTime(10, 15, 11)), T::DeviceUp);
             return b.until(b.at(QTime(10, 29)));
         }},
        // A correction back of 30 s just after midnight.
        {QStringLiteral("correction-across-midnight"),
         [] {
             Builder b(QStringLiteral("correction-across-midnight"), Monday, QTime(23, 58, 20),
                       {{0, {3, 0}}, {95, {7, 1}}});
             b.add(b.at(QTime(0, 0, 10), 1), T::ClockStep, 0, -1, -30000);
             return b.until(b.at(QTime(0, 5), 1));
         }},
        // A correction back of 30 s just after summer time ended (03:00 CEST
        // became 02:00 CET).
        {QStringLiteral("correction-after-summer-time"),
         [] {
             Builder b(QStringLiteral("correction-after-summer-time"), QDate(2025, 10, 26),
                       QTime(1, 50, 20), {{8, {4, 0}}, {11, {6, 1}}});
             const qint64 endOfSummerTime =
                 QDateTime(QDate(2025, 10, 26), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch() -
                 b.startUtc();
             b.add(endOfSummerTime + 10000, T::ClockStep, 0, -1, -30000);
             return b.until(endOfSummerTime + 10 * MinuteMs);
         }},
    };
    return table;
}

} // namespace

OnAirScript OnAirScript::scenario(const QString &name)
{
    const auto found = scenarios().find(name);
    return found == scenarios().end() ? OnAirScript() : found->second();
}

QStringList OnAirScript::scenarioNames()
{
    QStringList names;
    for (const auto &entry : scenarios())
        names << entry.first;
    return names;
}
