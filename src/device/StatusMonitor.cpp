#include "StatusMonitor.h"

#include "PresetNumbering.h"

namespace StatusMonitor {

std::optional<int> ReadCurrentPreset(const DeviceDocument &statusDocument)
{
    const QDomElement element = statusDocument.FindNode(QStringLiteral("CUR_PST"));
    if (!DeviceDocument::IsTextElement(element))
        return std::nullopt;
    return PresetNumbering::scanHex2(DeviceDocument::Text(element));
}

std::optional<OutputMode> ReadOutputMode(const DeviceDocument &outputModeDocument)
{
    if (!outputModeDocument.hasRoot())
        return std::nullopt;
    const QDomElement element = outputModeDocument.FindNode(QStringLiteral("STG_MONO_CFG"));
    const bool mono = DeviceDocument::IsTextElement(element) &&
                      DeviceDocument::Text(element) == QLatin1String("01");
    return mono ? OutputMode::Mono : OutputMode::Stereo;
}

} // namespace StatusMonitor
