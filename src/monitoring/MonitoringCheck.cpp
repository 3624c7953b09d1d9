/*
 * Judges a station from two property maps and words the result for a monitoring system. judge()
 * runs three independent checks (silence of the device, what runs against what is intended, the
 * timetable), each of which can only raise the status and add a sentence. noStation() and
 * unknown() make a Verdict where there are no maps to judge. line() and json() then render any
 * Verdict, and the numbers of Status serve both as order of severity and as exit status.
 */
#include "monitoring/MonitoringCheck.h"

#include "control/ControlState.h"
#include "monitoring/StationHealth.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace talvoris::monitoring {

namespace MonitoringCheck {

namespace {

// Seconds as a person reads them in the summary: whole seconds.
QString wholeSeconds(double seconds)
{
    // Rounded down, so 59.9 reads as 59 and the summary does not claim a longer time than was
    // measured.
    return QString::number(qint64(std::floor(seconds)));
}

// Seconds in the performance data: one decimal.
QString perfSeconds(double seconds)
{
    return QString::number(seconds, 'f', 1);
}

// "preset 35, Mono" (what is intended; parts that are not intended are left out).
QString intentText(const QVariantMap &p)
{
    QStringList parts;
    // A missing property reads as -1, the same as no intended preset; 0 counts as a preset number.
    const int preset = p.value(control::ControlProperty::IntendedPresetNumber, -1).toInt();
    if (preset >= 0)
        parts << QStringLiteral("preset %1").arg(preset);
    const QString mode = p.value(control::ControlProperty::IntendedOutputMode).toString();
    if (!mode.isEmpty())
        parts << mode;
    return parts.join(QStringLiteral(", "));
}

// True exactly when intentText() would have something to say; the two tests must stay alike, or a
// problem could be reported with an empty intent.
bool somethingIntended(const QVariantMap &p)
{
    return p.value(control::ControlProperty::IntendedPresetNumber, -1).toInt() >= 0 ||
           !p.value(control::ControlProperty::IntendedOutputMode).toString().isEmpty();
}

// What the device runs: "4 User: Talk, Stereo".
QString onAirText(const QVariantMap &p)
{
    return p.value(control::ControlProperty::CurrentPreset).toString() + QStringLiteral(", ") +
           p.value(control::ControlProperty::OutputMode).toString();
}

// Relies on the numeric order of Status: a later, milder finding cannot lower an earlier one.
// Unknown is the highest number and would outrank Critical, so the checks pass only Warning or
// Critical.
void worsen(Status &status, Status to)
{
    if (int(to) > int(status))
        status = to;
}

} // namespace

QString statusName(Status status)
{
    switch (status) {
    case Ok:
        return QStringLiteral("OK");
    case Warning:
        return QStringLiteral("WARNING");
    case Critical:
        return QStringLiteral("CRITICAL");
    case Unknown:
        break;
    }
    // Reached by Unknown and by a number outside the enum alike.
    return QStringLiteral("UNKNOWN");
}

Verdict judge(const QVariantMap &p, const QVariantMap &health)
{
    Verdict verdict;
    verdict.status = Ok;
    QStringList problems;

    const QString address = p.value(control::ControlProperty::DeviceAddress).toString();
    const bool everAnswered = health.value(StationHealth::EverAnsweredKey).toBool();
    const double silent = health.value(StationHealth::SecondsSinceAnswerKey).toDouble();
    // Both bounds are exclusive: 20 s of silence is still OK, 20.1 s warns, 60 s still warns and
    // 60.1 s is critical. The address is tested first in the wording, because the other two
    // sentences name the device.
    if (silent > AnswerWarningSeconds) {
        worsen(verdict.status, silent > CriticalSeconds ? Critical : Warning);
        if (address.isEmpty())
            problems << QStringLiteral("no device chosen");
        else if (everAnswered)
            problems << QStringLiteral("device %1 has not answered for %2 s")
                            .arg(address, wholeSeconds(silent));
        else
            problems << QStringLiteral("device %1 has not answered since the start, %2 s ago")
                            .arg(address, wholeSeconds(silent));
    }

    // With nothing intended there is nothing to depart from, so the OnAirAsIntended property is
    // not even asked.
    const bool asIntended =
        !somethingIntended(p) || p.value(control::ControlProperty::OnAirAsIntended).toBool();
    const double astray = health.value(StationHealth::SecondsNotAsIntendedKey).toDouble();
    // Either sign is enough: a mismatch noticed just now warns although its time is still 0, and
    // only a time above 60 s makes it critical. The texts go into one arg() call, which fills the
    // places in a single pass, so a "%1" inside a preset's name stays as it is.
    if (!asIntended || astray > 0) {
        worsen(verdict.status, astray > CriticalSeconds ? Critical : Warning);
        problems << QStringLiteral("runs %1, not as intended (%2 by %3) for %4 s")
                        .arg(onAirText(p), intentText(p),
                             p.value(control::ControlProperty::IntendedBy).toString(),
                             wholeSeconds(astray));
    }

    const bool scheduleMode = p.value(control::ControlProperty::ScheduleMode).toBool();
    const QString fileState = p.value(control::ControlProperty::ScheduleFileState).toString();
    // A timetable matters only while schedule mode is on, and however long it stays rejected or
    // absent it is no more than a warning here.
    if (scheduleMode &&
        (fileState == QLatin1String("rejected") || fileState == QLatin1String("none"))) {
        worsen(verdict.status, Warning);
        problems << QStringLiteral("schedule mode on, timetable %1: %2")
                        .arg(fileState, p.value(control::ControlProperty::ScheduleFile).toString());
    }

    // The on-air text is the summary only when no check complained; otherwise the complaints stand
    // in the order of the checks, parted by "; ".
    if (problems.isEmpty()) {
        verdict.summary = onAirText(p);
        if (somethingIntended(p))
            verdict.summary += QStringLiteral(", as intended by ") +
                               p.value(control::ControlProperty::IntendedBy).toString();
    } else {
        verdict.summary = problems.join(QStringLiteral("; "));
    }
    // Each figure is value;warning;critical. An answer 0.42 s ago with nothing astray gives
    // "last_answer=0.4s;20;60 not_as_intended=0.0s;0;60". Before the first answer the value is "U"
    // without a unit, since the silence then is no age of an answer. The 0 as warning bound
    // matches the check above, where any time astray warns.
    verdict.performance = QStringLiteral("last_answer=%1;%2;%3 not_as_intended=%4s;0;%3")
                              .arg(everAnswered ? perfSeconds(silent) + u's' : QStringLiteral("U"),
                                   QString::number(AnswerWarningSeconds),
                                   QString::number(CriticalSeconds), perfSeconds(astray));

    // Facts keep the unrounded numbers. An empty QVariant becomes null in the JSON, so the keys
    // stay present before the first answer; the last answer's time is divided from milliseconds to
    // seconds, 1700000000500 becoming 1700000000.5.
    verdict.facts = {
        {QStringLiteral("stationRunning"), true},
        {QStringLiteral("deviceAddress"), address},
        {QStringLiteral("deviceReachable"),
         p.value(control::ControlProperty::DeviceReachable).toBool()},
        {QStringLiteral("secondsSinceAnswer"), everAnswered ? QVariant(silent) : QVariant()},
        {QStringLiteral("lastAnswerTime"),
         everAnswered
             ? QVariant(health.value(StationHealth::LastAnswerTimeKey).toLongLong() / 1000.0)
             : QVariant()},
        {QStringLiteral("currentPreset"),
         p.value(control::ControlProperty::CurrentPreset).toString()},
        {QStringLiteral("currentPresetNumber"),
         p.value(control::ControlProperty::CurrentPresetNumber, -1).toInt()},
        {QStringLiteral("outputMode"), p.value(control::ControlProperty::OutputMode).toString()},
        {QStringLiteral("intendedPresetNumber"),
         p.value(control::ControlProperty::IntendedPresetNumber, -1).toInt()},
        {QStringLiteral("intendedOutputMode"),
         p.value(control::ControlProperty::IntendedOutputMode).toString()},
        {QStringLiteral("intendedBy"), p.value(control::ControlProperty::IntendedBy).toString()},
        {QStringLiteral("onAirAsIntended"), asIntended},
        {QStringLiteral("secondsNotAsIntended"), astray},
        {QStringLiteral("scheduleMode"), scheduleMode},
        {QStringLiteral("scheduleFile"),
         p.value(control::ControlProperty::ScheduleFile).toString()},
        {QStringLiteral("scheduleFileState"), fileState},
        {QStringLiteral("deviceLosses"), health.value(StationHealth::DeviceLossesKey).toLongLong()},
    };
    return verdict;
}

// Performance stays empty, so line() prints no '|', and the facts hold nothing but stationRunning.
Verdict noStation()
{
    Verdict verdict;
    verdict.status = Critical;
    verdict.summary = QStringLiteral("Talvoris is not running in this session");
    verdict.facts = {{QStringLiteral("stationRunning"), false}};
    return verdict;
}

// No facts are set, not even stationRunning, because whether a station runs was not found out.
Verdict unknown(const QString &reason)
{
    Verdict verdict;
    verdict.status = Unknown;
    verdict.summary = reason;
    return verdict;
}

QString line(const Verdict &verdict)
{
    QString text = QStringLiteral("TALVORIS ") + statusName(verdict.status) +
                   QStringLiteral(" - ") + verdict.summary;
    // Nothing of the device's texts may start a second line or the perfdata.
    text.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'|', u'/');
    // Appended after the cleaning above, so this '|' is the only one in the line and a reader can
    // split there.
    if (!verdict.performance.isEmpty())
        text += QStringLiteral(" | ") + verdict.performance;
    return text;
}

// The three keys are inserted after the facts and would replace facts of the same name, so new
// facts must not be called status, exitStatus or summary.
QByteArray json(const Verdict &verdict)
{
    QJsonObject object = QJsonObject::fromVariantMap(verdict.facts);
    object.insert(QStringLiteral("status"), statusName(verdict.status));
    object.insert(QStringLiteral("exitStatus"), int(verdict.status));
    object.insert(QStringLiteral("summary"), verdict.summary);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace MonitoringCheck

} // namespace talvoris::monitoring
