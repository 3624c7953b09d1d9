#pragma once

#include "OnAirTimetable.h"

#include <QString>
#include <QTimeZone>

#include <array>
#include <optional>

// What should be on air, worked out from the rules alone: it never calls the
// station, its runner or its recovery, and reads the timetable files itself.
// The engine tells it what happened (the clock, the choices, what the device
// reported, which commands reached it); it answers with the intent of each
// kind. All times are the station clock's, in UTC milliseconds.
class OnAirOracle
{
public:
    enum Kind { Preset = 0, Mono = 1 };

    struct Intent
    {
        std::optional<int> value; // a device preset number, or 1 mono / 0 stereo
        QString by;               // "timetable 10:15 Week.sch", "operator 10:22", ...
        quint64 generation = 0;   // grows whenever the value changes
        bool byHand = false;      // set by the operator or another program
        qint64 handUtcMs = 0;     // when, for a choice by hand
        int handDevice = -1;      // at which device, for a choice by hand
        bool delivered = false;   // the device got it, or was seen running it
    };

    OnAirOracle(OnAirTimetable &timetable, QTimeZone zone);

    const Intent &intent(Kind kind) const { return m_intent[kind]; }
    bool scheduleMode() const { return m_scheduleOn; }
    int device() const { return m_device; }

    // --- what the engine reports ---
    void stationStarted(qint64 utcMs, int device, bool scheduleOn);
    void scheduleModeSwitched(qint64 utcMs, bool on);
    // The clock ran on to `utcMs` (no step since the last call).
    void clockRan(qint64 utcMs);
    // The clock was set by `stepMs` and now reads `utcMs`.
    void clockStepped(qint64 utcMs, qint64 stepMs);
    void choiceByHand(Kind kind, int value, qint64 utcMs, const QString &who);
    void deviceChanged(qint64 utcMs, int device);
    // An answered status report of the current device.
    void reported(Kind kind, int value, qint64 utcMs);
    // A request to the current device failed: the next report follows no answered one.
    void requestFailed();
    // A command reached the current device whole.
    void commandReached(Kind kind, int value);

    // The device number a timetable code or a list position stands for (16
    // factory presets, all user presets).
    static std::optional<int> deviceNumberForCode(int code);
    static int deviceNumberForPosition(int position);

    QString localText(qint64 utcMs) const;

private:
    void set(Kind kind, std::optional<int> value, const QString &by, qint64 utcMs);
    void applyQuarter(qint64 utcMs);
    void applyInForce(qint64 utcMs, const QString &why);
    void applyStartUp(qint64 utcMs, const QString &why);
    bool handChoiceStillValid(Kind kind, qint64 utcMs) const;
    void dropStaleChoices(qint64 utcMs);
    QString slotText(qint64 utcMs) const;

    OnAirTimetable &m_timetable;
    QTimeZone m_zone;
    std::array<Intent, 2> m_intent;
    // The last answered report of each kind, and whether no failure came since.
    std::array<std::optional<int>, 2> m_lastReport;
    std::array<bool, 2> m_continuous{{false, false}};
    bool m_scheduleOn = false;
    int m_device = 0;
    qint64 m_appliedQuarter = -1; // the UTC quarter hour whose slot is in force
    bool m_held = false;          // a small correction back waits for m_appliedQuarter
    qint64 m_lastUtcMs = 0;
};
