/*
 * Reads the current preset and the output mode from documents that are already parsed, keeping
 * nothing between calls.
 */
#include "device/StatusMonitor.h"

#include "device/PresetNumbering.h"

namespace talvoris::device {

namespace StatusMonitor {

std::optional<int> readCurrentPreset(const platform::DeviceDocument &statusDocument)
{
    const QDomElement element = statusDocument.findNode(QStringLiteral("CUR_PST"));
    if (!platform::DeviceDocument::isTextElement(element))
        return std::nullopt;
    // Only two characters count here: "2F1" gives 47, while the catalogue's scanHex would read
    // 753.
    return PresetNumbering::scanHex2(platform::DeviceDocument::text(element));
}

std::optional<OutputMode> readOutputMode(const platform::DeviceDocument &outputModeDocument)
{
    // Separates having no document, which says nothing about the mode, from one that lacks the
    // element, which means stereo.
    if (!outputModeDocument.hasRoot())
        return std::nullopt;
    const QDomElement element = outputModeDocument.findNode(QStringLiteral("STG_MONO_CFG"));
    const bool mono = platform::DeviceDocument::isTextElement(element) &&
                      platform::DeviceDocument::text(element) == QLatin1String("01");
    return mono ? OutputMode::Mono : OutputMode::Stereo;
}

} // namespace StatusMonitor

} // namespace talvoris::device
