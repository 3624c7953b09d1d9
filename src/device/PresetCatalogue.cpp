/*
 * Turns a status document into preset entries, and list texts back into entries. Reading goes
 * through the factory elements, the user elements and then the current preset; a Failure during
 * the two scans ends it with what was gathered so far. The way back parses each text, formats it
 * again with the same functions and keeps it only if both agree, so a change to the entry format
 * must be made in the parser too.
 */
#include "device/PresetCatalogue.h"

#include "device/PresetNumbering.h"
#include "platform/Failure.h"

namespace talvoris::device {

namespace {

QString presetElementName(int number)
{
    return QStringLiteral("PSTN") + QString::number(number);
}

} // namespace

PresetCatalogue readPresetCatalogue(const platform::DeviceDocument &document)
{
    using namespace PresetNumbering;
    PresetCatalogue catalogue;
    try {
        for (int n = 0; n < FactoryPresetLimit; ++n) {
            const QDomElement element = document.findNode(presetElementName(n));
            // The first missing number is the count: with PSTN0 to PSTN15 present and PSTN16
            // missing it is 16, and with no PSTN0 it is 0.
            if (element.isNull()) {
                catalogue.factoryPresetCount = n;
                break;
            }
            const QString name = limitedText(platform::DeviceDocument::text(element));
            catalogue.entries.push_back({n, name, factoryEntryText(n, name)});
            // With all 32 present no gap ends the loop, so the count is set here, and only after
            // the last element has been read.
            if (n == FactoryPresetLimit - 1)
                catalogue.factoryPresetCount = FactoryPresetLimit;
        }
        for (int n = FirstUserPreset; n <= LastUserPreset; ++n) {
            const QDomElement element = document.findNode(presetElementName(n));
            // Unlike the factory scan, a gap does not end this one. Each entry carries its device
            // number because its position in the list need not tell it.
            if (element.isNull())
                continue;
            const QString name = limitedText(platform::DeviceDocument::text(element));
            catalogue.entries.push_back({n, name, userEntryText(n, name)});
        }
    } catch (const platform::Failure &) {
        return catalogue; // what was read before the bad element stands
    }
    // Reached only when both scans ran without a Failure.
    catalogue.complete = true;

    const QDomElement current = document.findNode(QStringLiteral("CUR_PST"));
    if (platform::DeviceDocument::isTextElement(current))
        catalogue.currentPreset = scanHex(platform::DeviceDocument::text(current));
    return catalogue;
}

QVector<PresetCatalogue::Entry> presetEntriesOfTexts(const QStringList &texts)
{
    using namespace PresetNumbering;
    static const QString factory = QStringLiteral(" Factory: ");
    static const QString user = QStringLiteral(" User: ");
    QVector<PresetCatalogue::Entry> entries;
    entries.reserve(texts.size());
    for (const QString &text : texts) {
        qsizetype digits = 0;
        // At most two digits are taken, so "123 Factory: x" leaves "3 Factory: x", which matches
        // neither marker.
        while (digits < 2 && digits < text.size() && text.at(digits) >= u'0' &&
               text.at(digits) <= u'9')
            ++digits;
        // With no digits this is 0, which becomes -1 or 31 below and fails either range check.
        const int shown = text.left(digits).toInt();
        const QString rest = text.mid(digits);
        PresetCatalogue::Entry entry;
        if (rest.startsWith(factory)) {
            entry.number = shown - 1;
            entry.name = rest.mid(factory.size());
            // Built anew for the comparison at the end: "03 Factory: x" gives number 2 and the
            // text "3 Factory: x", which differs, so it is left out. A text over the length limit
            // fails in the same way.
            entry.text = factoryEntryText(entry.number, entry.name);
            if (entry.number < 0 || entry.number >= FactoryPresetLimit)
                continue;
        } else if (rest.startsWith(user)) {
            // "1 User: " is device number 32 and "16 User: " is 47; 17 would give 48 and is
            // skipped.
            entry.number = shown + 31;
            entry.name = rest.mid(user.size());
            entry.text = userEntryText(entry.number, entry.name);
            if (entry.number < FirstUserPreset || entry.number > LastUserPreset)
                continue;
        } else {
            continue;
        }
        // Only the catalogue's own texts: no leading zero, no number missing.
        if (entry.text == text)
            entries.push_back(entry);
    }
    return entries;
}

} // namespace talvoris::device
