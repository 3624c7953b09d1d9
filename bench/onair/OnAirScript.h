#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <vector>

// One thing that happens to the station, its devices or its clock.
struct OnAirEvent
{
    enum class Type {
        DeviceDown,      // device: the port closes
        DeviceUp,        // device: back as it was
        DeviceRestarted, // device: back with power-on preset `value` and stereo
        LateStatus,      // the current device's next status answer comes after the client gave up
        LateCommand,     // the operator picks position `value`; the device acts, answers late
        FrontPanelPreset,
        FrontPanelMono,
        WindowPreset, // the operator's list position `value`
        WindowMono,
        BusPreset,
        BusMono,
        ClockStep, // by `stepMs`
        TimetableRewritten,
        ScheduleMode,   // on: value 1
        DeviceChanged,  // to device `device` (0 or 1)
        StationRestart, // the station ends and starts again
    };

    qint64 atMs = 0; // virtual milliseconds since the start of the run
    Type type = Type::DeviceDown;
    int device = 0;
    int value = 0;
    qint64 stepMs = 0;
    QString file; // the timetable file rewritten ("" removes the date file named by value)

    QString text() const;
};

// A run: its start, length, timetable and events.
struct OnAirScript
{
    QString name;
    QDate startDate;
    QTime startTime = QTime(0, 0, 20, 500);
    int days = 1;
    qint64 lengthMs = 0; // 0: days * 24 h
    bool scheduleOn = true;
    // Timetable files written before the start: name and slot codes
    // ("Week.sch" random when `variant` is set and no list is given).
    std::vector<std::pair<QString, std::vector<std::pair<int, std::pair<int, int>>>>> files;
    bool randomTimetable = false;
    std::vector<OnAirEvent> events;
    // The devices' state when the run begins.
    int startPreset = 0;
    bool startMono = false;
    bool deviceDownAtStart = false;

    // The start as UTC milliseconds, in Europe/Berlin.
    qint64 startUtcMs() const;

    // The year's script: events at random times, a share of them placed where
    // the rules are thin (next to quarter hours, midnight, summer time).
    static OnAirScript random(unsigned variant, int days, const QDate &start);
    // A short run that replays one fault found in the station; empty name: unknown.
    static OnAirScript scenario(const QString &name);
    static QStringList scenarioNames();
};
