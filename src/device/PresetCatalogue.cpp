#include "device/PresetCatalogue.h"

#include "device/PresetNumbering.h"
#include "platform/Failure.h"

namespace {

QString presetElementName(int number)
{
    return QStringLiteral("PSTN") + QString::number(number);
}

} // namespace

PresetCatalogue readPresetCatalogue(const DeviceDocument &document)
{
    using namespace PresetNumbering;
    PresetCatalogue catalogue;
    try {
        for (int n = 0; n < FactoryPresetLimit; ++n) {
            const QDomElement element = document.findNode(presetElementName(n));
            if (element.isNull()) {
                catalogue.factoryPresetCount = n;
                break;
            }
            const QString name = limitedText(DeviceDocument::text(element));
            catalogue.entries.push_back({n, name, factoryEntryText(n, name)});
            if (n == FactoryPresetLimit - 1)
                catalogue.factoryPresetCount = FactoryPresetLimit;
        }
        for (int n = FirstUserPreset; n <= LastUserPreset; ++n) {
            const QDomElement element = document.findNode(presetElementName(n));
            if (element.isNull())
                continue;
            const QString name = limitedText(DeviceDocument::text(element));
            catalogue.entries.push_back({n, name, userEntryText(n, name)});
        }
    } catch (const Failure &) {
        return catalogue; // what was read before the bad element stands
    }
    catalogue.complete = true;

    const QDomElement current = document.findNode(QStringLiteral("CUR_PST"));
    if (DeviceDocument::isTextElement(current))
        catalogue.currentPreset = scanHex(DeviceDocument::text(current));
    return catalogue;
}
