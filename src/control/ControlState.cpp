#include "control/ControlState.h"

namespace {

const QString DeviceAddressName = QStringLiteral("DeviceAddress");
const QString DeviceReachableName = QStringLiteral("DeviceReachable");
const QString CurrentPresetName = QStringLiteral("CurrentPreset");
const QString CurrentPresetNumberName = QStringLiteral("CurrentPresetNumber");
const QString PresetsName = QStringLiteral("Presets");
const QString OutputModeName = QStringLiteral("OutputMode");
const QString ScheduleModeName = QStringLiteral("ScheduleMode");
const QString ScheduleFileName = QStringLiteral("ScheduleFile");

template <typename Value>
void addWhenChanged(QVariantMap &changed, const QString &name, const Value &now,
                    const Value &before)
{
    if (now != before)
        changed.insert(name, QVariant::fromValue(now));
}

} // namespace

bool ControlSnapshot::operator==(const ControlSnapshot &other) const
{
    return deviceReachable == other.deviceReachable &&
           currentPresetNumber == other.currentPresetNumber && scheduleMode == other.scheduleMode &&
           deviceAddress == other.deviceAddress && currentPreset == other.currentPreset &&
           outputMode == other.outputMode && scheduleFile == other.scheduleFile &&
           presets == other.presets;
}

QVariantMap ControlSnapshot::changedSince(const ControlSnapshot &before) const
{
    QVariantMap changed;
    addWhenChanged(changed, DeviceAddressName, deviceAddress, before.deviceAddress);
    addWhenChanged(changed, DeviceReachableName, deviceReachable, before.deviceReachable);
    addWhenChanged(changed, CurrentPresetName, currentPreset, before.currentPreset);
    addWhenChanged(changed, CurrentPresetNumberName, currentPresetNumber,
                   before.currentPresetNumber);
    addWhenChanged(changed, PresetsName, presets, before.presets);
    addWhenChanged(changed, OutputModeName, outputMode, before.outputMode);
    addWhenChanged(changed, ScheduleModeName, scheduleMode, before.scheduleMode);
    addWhenChanged(changed, ScheduleFileName, scheduleFile, before.scheduleFile);
    return changed;
}

QStringList ControlSnapshot::propertyNames()
{
    return {DeviceAddressName, DeviceReachableName, CurrentPresetName, CurrentPresetNumberName,
            PresetsName,       OutputModeName,      ScheduleModeName,  ScheduleFileName};
}

QVariantMap ControlStatePublisher::publish(const ControlSnapshot &next)
{
    QVariantMap changed = next.changedSince(m_last);
    if (!changed.isEmpty())
        m_last = next;
    return changed;
}
