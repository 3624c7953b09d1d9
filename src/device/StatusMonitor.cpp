#include "device/StatusMonitor.h"

#include "device/PresetNumbering.h"

namespace StatusMonitor {

std::optional<int> readCurrentPreset(const DeviceDocument &statusDocument)
{
    const QDomElement element = statusDocument.findNode(QStringLiteral("CUR_PST"));
    if (!DeviceDocument::isTextElement(element))
        return std::nullopt;
    return PresetNumbering::scanHex2(DeviceDocument::text(element));
}

std::optional<OutputMode> readOutputMode(const DeviceDocument &outputModeDocument)
{
    if (!outputModeDocument.hasRoot())
        return std::nullopt;
    const QDomElement element = outputModeDocument.findNode(QStringLiteral("STG_MONO_CFG"));
    const bool mono = DeviceDocument::isTextElement(element) &&
                      DeviceDocument::text(element) == QLatin1String("01");
    return mono ? OutputMode::Mono : OutputMode::Stereo;
}

} // namespace StatusMonitor
