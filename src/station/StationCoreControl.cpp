// The station's answers to other programs' commands, and the journal's
// record of which timetable is in force.
#include "station/StationCore.h"

#include "device/PresetNumbering.h"
#include "journal/JournalEvents.h"
#include "schedule/ScheduleFile.h"

#include <QRegularExpression>

namespace talvoris::station {

namespace {

const QString NotReachedText =
    QStringLiteral("device not reachable: the choice is kept and sent when the device answers");

// Why the device did not take a command that went out.
QString notTakenText(device::DeviceRecovery::Delivery delivery, const QString &failure)
{
    switch (delivery) {
    case device::DeviceRecovery::Delivery::Delivered:
        break;
    case device::DeviceRecovery::Delivery::Unreached:
        return NotReachedText;
    case device::DeviceRecovery::Delivery::SentUnanswered:
        return QStringLiteral("the device did not answer in full; the command is not sent again");
    case device::DeviceRecovery::Delivery::Answered: {
        // The client names an error status "HTTP/1.1 500".
        static const QRegularExpression status(QStringLiteral("^HTTP/[0-9.]+ ([0-9]{3})$"));
        const QRegularExpressionMatch match = status.match(failure);
        if (match.hasMatch())
            return QStringLiteral("the device answered HTTP %1").arg(match.captured(1));
        return QStringLiteral("the device did not take the command: %1").arg(failure);
    }
    }
    return QString();
}

} // namespace

namespace {

void journalTimetable(const schedule::DayScheduleLoad &load)
{
    const QString name = schedule::scheduleFileDisplayName(load.path);
    if (!load.rejectedDateFile.isEmpty()) {
        // One line says what was passed over and what runs the day instead.
        const bool opened = load.outcome != schedule::ScheduleReadOutcome::Unopened;
        journal::dateTimetableRejected(schedule::scheduleFileDisplayName(load.rejectedDateFile),
                                       opened ? name : QString());
        if (load.outcome == schedule::ScheduleReadOutcome::Rejected)
            journal::timetableRejected(name);
        return;
    }
    switch (load.outcome) {
    case schedule::ScheduleReadOutcome::Accepted:
        journal::timetableLoaded(load.path);
        break;
    case schedule::ScheduleReadOutcome::Rejected:
        journal::timetableRejected(name);
        break;
    case schedule::ScheduleReadOutcome::Unopened:
        journal::timetableMissing();
        break;
    }
}

} // namespace

control::TimetableState StationCore::timetableState() const
{
    if (!m_timetableInForce)
        return control::TimetableState::None;
    switch (m_timetableInForce->outcome) {
    case schedule::ScheduleReadOutcome::Accepted:
        return control::TimetableState::Loaded;
    case schedule::ScheduleReadOutcome::Rejected:
        return control::TimetableState::Rejected;
    case schedule::ScheduleReadOutcome::Unopened:
        break;
    }
    return control::TimetableState::None;
}

void StationCore::noteTimetableInForce(const schedule::DayScheduleLoad &load)
{
    if (m_timetableInForce != load) {
        m_timetableInForce = load;
        journalTimetable(load);
    }
    publishState();
}

// A position past the list would send a preset number the device does not
// have, so it is refused before anything goes out. A position already
// selected sends nothing (the list reports no change); it counts as taken
// only while the device's last status answer says it runs that preset.
control::CommandAnswer StationCore::selectPresetOnRequest(qint64 position,
                                                          journal::CommandSource source)
{
    const int count = int(m_presetCatalogue.size());
    if (position < 0 || position >= count)
        return control::CommandAnswer::invalid(
            count == 0 ? QStringLiteral("position %1 is outside the preset list, which is empty")
                             .arg(position)
                       : QStringLiteral("position %1 is outside the preset list (0 to %2)")
                             .arg(position)
                             .arg(count - 1));
    const int number = device::PresetNumbering::devicePresetNumberFor(
        int(position), m_factoryPresetCount, m_userPresetOffset);
    m_lastCommand.reset();
    runRequest(source, [&] { choosePreset(int(position)); });
    if (m_lastCommand)
        return m_lastCommand->delivery == device::DeviceRecovery::Delivery::Delivered
                   ? control::CommandAnswer::taken()
                   : control::CommandAnswer::notTaken(
                         notTakenText(m_lastCommand->delivery, m_lastCommand->failure));
    if (m_deviceReachable && m_statusPresetNumber == number)
        return control::CommandAnswer::taken();
    if (m_intendedPreset && m_intendedPreset->waiting && m_intendedPreset->value == number)
        return control::CommandAnswer::notTaken(NotReachedText);
    if (!m_recovery.numberingKnown())
        return control::CommandAnswer::notTaken(QStringLiteral(
            "the device's preset list is not read yet: the choice is sent once it is"));
    return control::CommandAnswer::notTaken(
        QStringLiteral("position %1 is selected already, so nothing was sent; the device has "
                       "not reported running it")
            .arg(position));
}

// As for a preset: a switch already in that position sends nothing and
// counts as taken only while the device reports that output mode.
control::CommandAnswer StationCore::setMonoOnRequest(bool on, journal::CommandSource source)
{
    m_lastCommand.reset();
    runRequest(source, [&] { switchMono(on); });
    if (m_lastCommand)
        return m_lastCommand->delivery == device::DeviceRecovery::Delivery::Delivered
                   ? control::CommandAnswer::taken()
                   : control::CommandAnswer::notTaken(
                         notTakenText(m_lastCommand->delivery, m_lastCommand->failure));
    if (deviceAddress().isEmpty())
        return control::CommandAnswer::notTaken(
            QStringLiteral("no device chosen yet: choose one with talvoris --device ADDRESS "
                           "(talvoris --discover lists the devices that answer)"));
    if (m_deviceReachable && m_deviceMono == on)
        return control::CommandAnswer::taken();
    if (m_intendedMono && m_intendedMono->waiting && m_intendedMono->value == on)
        return control::CommandAnswer::notTaken(NotReachedText);
    if (!m_recovery.numberingKnown())
        return control::CommandAnswer::notTaken(QStringLiteral(
            "the device's preset list is not read yet: the choice is sent once it is"));
    return control::CommandAnswer::notTaken(
        QStringLiteral("mono is %1 already, so nothing was sent; the device has not reported it")
            .arg(on ? "on" : "off"));
}

} // namespace talvoris::station
