// The rules of what should be on air, each in one place:
//
//  R1 Schedule mode, at each quarter hour the clock runs into: the preset
//     intent becomes the carried-forward code (last code != -1 from slot 0 to
//     the slot) when it is 0..47, else it stays; a slot's own mono code 0/1
//     sets the mono intent.                                  -> applyQuarter
//  R2 A choice by hand (window or bus) sets its kind's intent; in schedule
//     mode it holds until the timetable next sets that kind (R1).
//                                                             -> choiceByHand
//  R3 A change the device reports between two answered reports with no
//     failure between, unlike the intent, becomes the intent ("device"); a
//     report while there is no intent becomes it too.       -> reported
//  R4 Manual mode: the intent is the last choice (by hand or watched); a
//     choice the device never got is dropped 15 minutes after it was made.
//                                                             -> dropStaleChoices
//  R5 Start-up and schedule mode switched on: the timetable in force (the
//     carried preset; the day's last mono code so far, none: the device's
//     state stands), except a choice by hand that is the intent, at the same
//     device, at most 15 minutes old, made in the current quarter hour (preset)
//     or since the last slot with a mono code (mono).       -> applyStartUp
//  R6 A correction back of at most 60 s into an earlier quarter hour keeps
//     the quarter hour in force until the clock reaches it again; a forward
//     step of at most 60 s is the clock running on; a larger step into
//     another quarter hour, a new day by the clock running on and the end of
//     summer time set the timetable in force at the new time. -> clockStepped, clockRan
//  R7 A change of device keeps the intent in schedule mode; in manual mode
//     the new device's own state becomes the intent.        -> deviceChanged
//  R8 (what the device must get) is checked by the audit, not here.
#include "OnAirOracle.h"

#include <QDateTime>

namespace {

constexpr qint64 QuarterMs = 15 * 60 * 1000;
constexpr qint64 SmallCorrectionMs = 60 * 1000;
constexpr qint64 StaleChoiceMs = 15 * 60 * 1000;

qint64 quarterOf(qint64 utcMs)
{
    return utcMs >= 0 ? utcMs / QuarterMs : (utcMs - QuarterMs + 1) / QuarterMs;
}

} // namespace

OnAirOracle::OnAirOracle(OnAirTimetable &timetable, QTimeZone zone)
    : m_timetable(timetable), m_zone(std::move(zone))
{
}

std::optional<int> OnAirOracle::deviceNumberForCode(int code)
{
    if (code < 0 || code > 47)
        return std::nullopt;
    // A code below 32 is the list position itself, a higher one the position plus the offset.
    return deviceNumberForPosition(code < 32 ? code : code - 16);
}

int OnAirOracle::deviceNumberForPosition(int position)
{
    return position < 16 ? position : position + 16;
}

QString OnAirOracle::localText(qint64 utcMs) const
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, m_zone)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
}

QString OnAirOracle::slotText(qint64 utcMs) const
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, m_zone);
    return local.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') +
           m_timetable.fileName(local.date());
}

void OnAirOracle::set(Kind kind, std::optional<int> value, const QString &by, qint64 utcMs)
{
    Intent &intent = m_intent[kind];
    if (intent.value != value) {
        ++intent.generation;
        intent.delivered = false;
    }
    intent.value = value;
    intent.by = by;
    intent.byHand = false;
    (void)utcMs;
}

// R1
void OnAirOracle::applyQuarter(qint64 utcMs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, m_zone);
    const OnAirDay &day = m_timetable.day(local.date());
    const int slot = local.time().hour() * 4 + local.time().minute() / 15;
    int carried = -1;
    for (int k = slot; k >= 0; --k)
        if (day[k].preset != -1) {
            carried = day[k].preset;
            break;
        }
    const QString by = QStringLiteral("timetable ") + slotText(utcMs);
    if (const std::optional<int> number = deviceNumberForCode(carried))
        set(Preset, number, by, utcMs);
    if (day[slot].mono == 0 || day[slot].mono == 1)
        set(Mono, day[slot].mono, by, utcMs);
}

// R5, R6: the timetable in force at `utcMs`.
void OnAirOracle::applyInForce(qint64 utcMs, const QString &why)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, m_zone);
    const OnAirDay &day = m_timetable.day(local.date());
    const int slot = local.time().hour() * 4 + local.time().minute() / 15;
    int carried = -1;
    std::optional<int> mono;
    for (int k = 0; k <= slot; ++k) {
        if (day[k].preset != -1)
            carried = day[k].preset;
        if (day[k].mono == 0 || day[k].mono == 1)
            mono = day[k].mono;
    }
    const QString by = QStringLiteral("timetable in force ") + slotText(utcMs) +
                       QStringLiteral(" (") + why + QLatin1Char(')');
    if (const std::optional<int> number = deviceNumberForCode(carried))
        set(Preset, number, by, utcMs);
    if (mono)
        set(Mono, mono, by, utcMs);
    m_appliedQuarter = quarterOf(utcMs);
    m_held = false;
}

// R5: a choice by hand the station keeps across a restart or schedule on.
bool OnAirOracle::handChoiceStillValid(Kind kind, qint64 utcMs) const
{
    const Intent &intent = m_intent[kind];
    if (!intent.byHand || intent.handDevice != m_device ||
        utcMs - intent.handUtcMs > StaleChoiceMs || utcMs < intent.handUtcMs)
        return false;
    if (kind == Preset)
        return quarterOf(intent.handUtcMs) == quarterOf(utcMs);
    // No slot with a mono code began between the choice and now.
    for (qint64 q = quarterOf(intent.handUtcMs) + 1; q <= quarterOf(utcMs); ++q) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(q * QuarterMs, m_zone);
        const int slot = local.time().hour() * 4 + local.time().minute() / 15;
        const int mono = m_timetable.day(local.date())[slot].mono;
        if (mono == 0 || mono == 1)
            return false;
    }
    return true;
}

void OnAirOracle::applyStartUp(qint64 utcMs, const QString &why)
{
    const Intent keptPreset = m_intent[Preset];
    const Intent keptMono = m_intent[Mono];
    const bool keepPreset = handChoiceStillValid(Preset, utcMs);
    const bool keepMono = handChoiceStillValid(Mono, utcMs);
    applyInForce(utcMs, why);
    if (keepPreset)
        m_intent[Preset] = keptPreset;
    if (keepMono)
        m_intent[Mono] = keptMono;
}

void OnAirOracle::stationStarted(qint64 utcMs, int device, bool scheduleOn)
{
    m_device = device;
    m_scheduleOn = scheduleOn;
    m_continuous = {false, false};
    m_lastReport = {std::nullopt, std::nullopt};
    m_lastUtcMs = utcMs;
    dropStaleChoices(utcMs);
    if (scheduleOn) {
        applyStartUp(utcMs, QStringLiteral("start-up"));
        return;
    }
    // R4 in manual mode: what is left of a choice by hand, else the device's report.
    for (Kind kind : {Preset, Mono})
        if (!handChoiceStillValid(kind, utcMs))
            set(kind, std::nullopt, QStringLiteral("none (start-up)"), utcMs);
}

void OnAirOracle::scheduleModeSwitched(qint64 utcMs, bool on)
{
    if (on == m_scheduleOn)
        return;
    m_scheduleOn = on;
    if (on) {
        applyStartUp(utcMs, QStringLiteral("schedule on"));
        return;
    }
    // Manual mode keeps choices by hand and watched ones; what only the
    // timetable wanted is no one's choice: the device's report stands.
    for (Kind kind : {Preset, Mono})
        if (m_intent[kind].by.startsWith(QStringLiteral("timetable")))
            set(kind, std::nullopt, QStringLiteral("none (schedule off)"), utcMs);
}

// R1, R6: the clock running on.
void OnAirOracle::clockRan(qint64 utcMs)
{
    const qint64 before = m_lastUtcMs;
    m_lastUtcMs = utcMs;
    dropStaleChoices(utcMs);
    if (!m_scheduleOn)
        return;
    const qint64 quarter = quarterOf(utcMs);
    if (m_held) {
        if (quarter < m_appliedQuarter)
            return;
        m_held = false; // the clock is back at the quarter hour it held
        if (quarter == m_appliedQuarter)
            return;
    }
    if (quarter <= m_appliedQuarter)
        return;
    const QDateTime was = QDateTime::fromMSecsSinceEpoch(m_appliedQuarter * QuarterMs, m_zone);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(utcMs, m_zone);
    (void)before;
    if (now.date() != was.date())
        applyInForce(utcMs, QStringLiteral("new day"));
    else if (now.offsetFromUtc() < was.offsetFromUtc())
        applyInForce(utcMs, QStringLiteral("end of summer time"));
    else {
        applyQuarter(utcMs);
        m_appliedQuarter = quarter;
    }
}

// R6: a step of the clock.
void OnAirOracle::clockStepped(qint64 utcMs, qint64 stepMs)
{
    if (stepMs >= -SmallCorrectionMs && stepMs <= SmallCorrectionMs) {
        if (stepMs < 0 && m_scheduleOn && quarterOf(utcMs) < m_appliedQuarter) {
            m_held = true;
            m_lastUtcMs = utcMs;
            return;
        }
        clockRan(utcMs); // a small step forward is the clock running on
        return;
    }
    m_lastUtcMs = utcMs;
    dropStaleChoices(utcMs);
    if (m_scheduleOn && quarterOf(utcMs) != m_appliedQuarter)
        applyInForce(utcMs, QStringLiteral("clock set"));
    else
        m_held = false;
}

// R2
void OnAirOracle::choiceByHand(Kind kind, int value, qint64 utcMs, const QString &who)
{
    set(kind, value,
        who + QLatin1Char(' ') +
            QDateTime::fromMSecsSinceEpoch(utcMs, m_zone).toString(QStringLiteral("HH:mm:ss")),
        utcMs);
    Intent &intent = m_intent[kind];
    intent.byHand = true;
    intent.handUtcMs = utcMs;
    intent.handDevice = m_device;
    intent.delivered = false;
}

// R7
void OnAirOracle::deviceChanged(qint64 utcMs, int device)
{
    m_device = device;
    m_continuous = {false, false};
    m_lastReport = {std::nullopt, std::nullopt};
    for (Kind kind : {Preset, Mono}) {
        if (!m_scheduleOn)
            set(kind, std::nullopt, QStringLiteral("none (device changed)"), utcMs);
        else
            m_intent[kind].delivered = false;
    }
}

// R3
void OnAirOracle::reported(Kind kind, int value, qint64 utcMs)
{
    Intent &intent = m_intent[kind];
    const QString by =
        QStringLiteral("device ") +
        QDateTime::fromMSecsSinceEpoch(utcMs, m_zone).toString(QStringLiteral("HH:mm:ss"));
    if (!intent.value)
        set(kind, value, by, utcMs);
    else if (m_continuous[kind] && m_lastReport[kind] && *m_lastReport[kind] != value &&
             value != *intent.value)
        set(kind, value, by, utcMs);
    if (intent.value == value)
        intent.delivered = true;
    m_lastReport[kind] = value;
    m_continuous[kind] = true;
}

void OnAirOracle::requestFailed()
{
    m_continuous = {false, false};
}

void OnAirOracle::commandReached(Kind kind, int value)
{
    // The change this command makes is the station's own, not one it watched.
    m_lastReport[kind] = value;
    if (m_intent[kind].value == value)
        m_intent[kind].delivered = true;
}

// R4
void OnAirOracle::dropStaleChoices(qint64 utcMs)
{
    if (m_scheduleOn)
        return;
    for (Kind kind : {Preset, Mono}) {
        const Intent &intent = m_intent[kind];
        if (intent.byHand && intent.value && !intent.delivered &&
            utcMs - intent.handUtcMs > StaleChoiceMs)
            set(kind, std::nullopt, QStringLiteral("none (choice dropped after 15 minutes)"),
                utcMs);
    }
}
