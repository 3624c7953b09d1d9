/*
 * Turns the station's typed state into the texts and numbers the bus carries, reads the texts
 * back, and works out what a new snapshot changes. publish() first compares the typed fields; if
 * they differ, changedSince() has busProperties() convert both snapshots and keeps the entries
 * that differ. The publisher's m_last is the base of each comparison and moves on only when there
 * is something to announce. Reading back tries the texts the forward functions make, so each
 * wording stands in one place.
 */
#include "control/ControlState.h"

namespace talvoris::control {

namespace {

// A number the bus carries as -1 when there is none.
int busNumber(const std::optional<int> &number)
{
    return number.value_or(-1);
}

} // namespace

QString ControlBus::outputModeText(OutputMode mode)
{
    switch (mode) {
    case OutputMode::Stereo:
        return QStringLiteral("Stereo");
    case OutputMode::Mono:
        return QStringLiteral("Mono");
    case OutputMode::Unknown:
        break;
    }
    // Unknown, or a value outside the enum, ends here as a null string.
    return QString();
}

QString ControlBus::timetableStateText(TimetableState state)
{
    switch (state) {
    case TimetableState::Loaded:
        return QStringLiteral("loaded");
    case TimetableState::Rejected:
        return QStringLiteral("rejected");
    case TimetableState::None:
        break;
    }
    return QStringLiteral("none");
}

OutputMode ControlBus::outputModeOfText(const QString &text)
{
    // A mode added to the enum must be listed here too, or its text reads back as Unknown. The
    // match is exact, so "stereo" gives Unknown as well.
    for (OutputMode mode : {OutputMode::Stereo, OutputMode::Mono})
        if (text == outputModeText(mode))
            return mode;
    return OutputMode::Unknown;
}

TimetableState ControlBus::timetableStateOfText(const QString &text)
{
    for (TimetableState state : {TimetableState::Loaded, TimetableState::Rejected})
        if (text == timetableStateText(state))
            return state;
    return TimetableState::None;
}

Reachability ControlBus::reachabilityOf(bool deviceReachable, const QString &currentPreset)
{
    if (deviceReachable)
        return Reachability::Answering;
    // The text counts only once the flag is false: "Device not found." then gives NotFound, and
    // any other text, an empty one included, gives Waiting.
    return currentPreset == DeviceNotFoundText ? Reachability::NotFound : Reachability::Waiting;
}

QString ControlBus::commandSourceName(journal::CommandSource source)
{
    switch (source) {
    case journal::CommandSource::Operator:
        return QStringLiteral("operator");
    case journal::CommandSource::Bus:
        return QStringLiteral("bus");
    case journal::CommandSource::CommandLine:
        return QStringLiteral("command_line");
    case journal::CommandSource::AfterOutage:
        return QStringLiteral("restore");
    // StartUp shares the timetable's name, so it does not survive a round trip:
    // commandSourceFromName() gives Timetable for it.
    case journal::CommandSource::Timetable:
    case journal::CommandSource::StartUp:
        break;
    }
    return QStringLiteral("timetable");
}

journal::CommandSource ControlBus::commandSourceFromName(const QString &name)
{
    // Bus is left out because the fallback below covers "bus" along with unknown names.
    for (journal::CommandSource source :
         {journal::CommandSource::Timetable, journal::CommandSource::Operator,
          journal::CommandSource::CommandLine, journal::CommandSource::AfterOutage})
        if (name == commandSourceName(source))
            return source;
    return journal::CommandSource::Bus;
}

bool ControlSnapshot::operator==(const ControlSnapshot &other) const
{
    // A field missing here would let publish() return early when it alone changed, and that change
    // would not be announced. reachability counts although busProperties() has no entry for it.
    return reachability == other.reachability && deviceReachable == other.deviceReachable &&
           output == other.output && currentPresetNumber == other.currentPresetNumber &&
           currentPresetPosition == other.currentPresetPosition &&
           scheduleMode == other.scheduleMode && deviceAddress == other.deviceAddress &&
           currentPreset == other.currentPreset && scheduleFile == other.scheduleFile &&
           timetableState == other.timetableState && presets == other.presets &&
           intendedPresetNumber == other.intendedPresetNumber &&
           chosenPresetPosition == other.chosenPresetPosition &&
           intendedOutput == other.intendedOutput && intendedBy == other.intendedBy &&
           onAirAsIntended == other.onAirAsIntended && metrics == other.metrics;
}

QVariantMap ControlSnapshot::busProperties() const
{
    // A key added here must go into propertyNames() as well, since the --status output is built
    // from that list.
    return {
        {ControlProperty::DeviceAddress, deviceAddress},
        {ControlProperty::DeviceReachable, deviceReachable},
        {ControlProperty::CurrentPreset, currentPreset},
        {ControlProperty::CurrentPresetNumber, busNumber(currentPresetNumber)},
        {ControlProperty::CurrentPresetPosition, busNumber(currentPresetPosition)},
        {ControlProperty::Presets, presets},
        {ControlProperty::OutputMode, ControlBus::outputModeText(output)},
        {ControlProperty::ScheduleMode, scheduleMode},
        {ControlProperty::ScheduleFile, scheduleFile},
        {ControlProperty::ScheduleFileState, ControlBus::timetableStateText(timetableState)},
        {ControlProperty::ChosenPresetPosition, chosenPresetPosition},
        {ControlProperty::IntendedPresetNumber, busNumber(intendedPresetNumber)},
        {ControlProperty::IntendedOutputMode,
         intendedOutput ? ControlBus::outputModeText(*intendedOutput) : QString()},
        {ControlProperty::IntendedBy, intendedBy},
        {ControlProperty::OnAirAsIntended, onAirAsIntended},
        {ControlProperty::Metrics, metrics},
    };
}

QVariantMap ControlSnapshot::changedSince(const ControlSnapshot &before) const
{
    const QVariantMap now = busProperties();
    const QVariantMap then = before.busProperties();
    QVariantMap changed;
    // Both maps hold the same keys, so walking one is enough. Values are compared as the bus
    // carries them: a preset number going from 4 to none yields CurrentPresetNumber with -1.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (it.value() != then.value(it.key()))
            changed.insert(it.key(), it.value());
    return changed;
}

QStringList ControlSnapshot::propertyNames()
{
    // A QVariantMap iterates in key order, so the printing order has to be written out.
    return {ControlProperty::DeviceAddress,
            ControlProperty::DeviceReachable,
            ControlProperty::CurrentPreset,
            ControlProperty::CurrentPresetNumber,
            ControlProperty::CurrentPresetPosition,
            ControlProperty::Presets,
            ControlProperty::OutputMode,
            ControlProperty::ScheduleMode,
            ControlProperty::ScheduleFile,
            ControlProperty::ScheduleFileState,
            ControlProperty::ChosenPresetPosition,
            ControlProperty::IntendedPresetNumber,
            ControlProperty::IntendedOutputMode,
            ControlProperty::IntendedBy,
            ControlProperty::OnAirAsIntended,
            ControlProperty::Metrics};
}

QVariantMap ControlStatePublisher::publish(const ControlSnapshot &next)
{
    // Most ticks change nothing: spare them building both property maps.
    if (next == m_last)
        return {};
    QVariantMap changed = next.changedSince(m_last);
    // Stored only after the comparison, which needs the old m_last. If preset number 3 is stored
    // and 5 is published, the result holds CurrentPresetNumber 5; publishing the same snapshot
    // again gives an empty map.
    if (!changed.isEmpty())
        m_last = next;
    return changed;
}

} // namespace talvoris::control
