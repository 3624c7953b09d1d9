#include "control/ControlState.h"

namespace {

template <typename Value>
void addWhenChanged(QVariantMap &changed, const QString &name, const Value &now,
                    const Value &before)
{
    if (now != before)
        changed.insert(name, QVariant::fromValue(now));
}

} // namespace

QString ControlBus::commandSourceName(Journal::CommandSource source)
{
    switch (source) {
    case Journal::CommandSource::Operator:
        return QStringLiteral("operator");
    case Journal::CommandSource::Bus:
        return QStringLiteral("bus");
    case Journal::CommandSource::CommandLine:
        return QStringLiteral("command_line");
    case Journal::CommandSource::AfterOutage:
        return QStringLiteral("restore");
    case Journal::CommandSource::Timetable:
    case Journal::CommandSource::StartUp:
        break;
    }
    return QStringLiteral("timetable");
}

Journal::CommandSource ControlBus::commandSourceFromName(const QString &name)
{
    for (Journal::CommandSource source :
         {Journal::CommandSource::Timetable, Journal::CommandSource::Operator,
          Journal::CommandSource::CommandLine, Journal::CommandSource::AfterOutage})
        if (name == commandSourceName(source))
            return source;
    return Journal::CommandSource::Bus;
}

bool ControlSnapshot::operator==(const ControlSnapshot &other) const
{
    return reachability == other.reachability && deviceReachable == other.deviceReachable &&
           output == other.output && currentPresetNumber == other.currentPresetNumber &&
           currentPresetPosition == other.currentPresetPosition &&
           scheduleMode == other.scheduleMode && deviceAddress == other.deviceAddress &&
           currentPreset == other.currentPreset && outputMode == other.outputMode &&
           scheduleFile == other.scheduleFile && scheduleFileState == other.scheduleFileState &&
           presets == other.presets && intendedPresetNumber == other.intendedPresetNumber &&
           chosenPresetPosition == other.chosenPresetPosition &&
           intendedOutputMode == other.intendedOutputMode && intendedBy == other.intendedBy &&
           onAirAsIntended == other.onAirAsIntended && metrics == other.metrics;
}

QVariantMap ControlSnapshot::changedSince(const ControlSnapshot &before) const
{
    QVariantMap changed;
    addWhenChanged(changed, ControlProperty::DeviceAddress, deviceAddress, before.deviceAddress);
    addWhenChanged(changed, ControlProperty::DeviceReachable, deviceReachable,
                   before.deviceReachable);
    addWhenChanged(changed, ControlProperty::CurrentPreset, currentPreset, before.currentPreset);
    addWhenChanged(changed, ControlProperty::CurrentPresetNumber, currentPresetNumber,
                   before.currentPresetNumber);
    addWhenChanged(changed, ControlProperty::CurrentPresetPosition, currentPresetPosition,
                   before.currentPresetPosition);
    addWhenChanged(changed, ControlProperty::Presets, presets, before.presets);
    addWhenChanged(changed, ControlProperty::OutputMode, outputMode, before.outputMode);
    addWhenChanged(changed, ControlProperty::ScheduleMode, scheduleMode, before.scheduleMode);
    addWhenChanged(changed, ControlProperty::ScheduleFile, scheduleFile, before.scheduleFile);
    addWhenChanged(changed, ControlProperty::ScheduleFileState, scheduleFileState,
                   before.scheduleFileState);
    addWhenChanged(changed, ControlProperty::ChosenPresetPosition, chosenPresetPosition,
                   before.chosenPresetPosition);
    addWhenChanged(changed, ControlProperty::IntendedPresetNumber, intendedPresetNumber,
                   before.intendedPresetNumber);
    addWhenChanged(changed, ControlProperty::IntendedOutputMode, intendedOutputMode,
                   before.intendedOutputMode);
    addWhenChanged(changed, ControlProperty::IntendedBy, intendedBy, before.intendedBy);
    addWhenChanged(changed, ControlProperty::OnAirAsIntended, onAirAsIntended,
                   before.onAirAsIntended);
    addWhenChanged(changed, ControlProperty::Metrics, metrics, before.metrics);
    return changed;
}

QStringList ControlSnapshot::propertyNames()
{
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
    QVariantMap changed = next.changedSince(m_last);
    if (!changed.isEmpty())
        m_last = next;
    return changed;
}
