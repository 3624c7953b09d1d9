#include "PresetCatalogue.h"

#include "Failure.h"
#include "PresetNumbering.h"

namespace {

QString presetElementName(int number)
{
    return QStringLiteral("PSTN") + QString::number(number);
}

} // namespace

PresetCatalogue ReadPresetCatalogue(const DeviceDocument &document)
{
    using namespace PresetNumbering;
    PresetCatalogue catalogue;
    try {
        for (int n = 0; n < FactoryPresetLimit; ++n) {
            const QDomElement element = document.FindNode(presetElementName(n));
            if (element.isNull()) {
                catalogue.factoryPresetCount = n;
                break;
            }
            const QString name = limitedText(DeviceDocument::Text(element));
            catalogue.entries.push_back({n, name, FactoryEntryText(n, name)});
            if (n == FactoryPresetLimit - 1)
                catalogue.factoryPresetCount = FactoryPresetLimit;
        }
        for (int n = FirstUserPreset; n <= LastUserPreset; ++n) {
            const QDomElement element = document.FindNode(presetElementName(n));
            if (element.isNull())
                continue;
            const QString name = limitedText(DeviceDocument::Text(element));
            catalogue.entries.push_back({n, name, UserEntryText(n, name)});
        }
    } catch (const Failure &) {
        return catalogue; // what was read before the bad element stands
    }
    catalogue.complete = true;

    const QDomElement current = document.FindNode(QStringLiteral("CUR_PST"));
    if (DeviceDocument::IsTextElement(current))
        catalogue.currentPreset = scanHex(DeviceDocument::Text(current));
    return catalogue;
}
