#pragma once

#include "platform/DeviceDocument.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace talvoris::device {

// What a StatusDocument says about the device's presets, read in the order
// the catalogue load works: factory presets from PSTN0 up to the first gap,
// then the user presets PSTN32..PSTN47 that exist, then CUR_PST.
struct PresetCatalogue
{
    struct Entry
    {
        int number = 0; // DevicePresetNumber
        QString name;   // as the device reported it (cut to 255 characters)
        QString text;   // the list entry: "%d Factory: %s" or "%d User: %s"
    };

    // Every entry read before the end or before an unreadable element.
    QVector<Entry> entries;
    // Set when the factory scan came to its end (a gap or all 32 present);
    // the numbering changes only then.
    std::optional<int> factoryPresetCount;
    // False when a preset element could not be read as text: the load ends
    // there and the current preset is not looked at.
    bool complete = false;
    // CUR_PST read with "%x"; nothing when it is missing, does not hold text
    // or holds no hexadecimal digit.
    std::optional<int> currentPreset;
};

// Reads the catalogue from a document that has a root element.
PresetCatalogue readPresetCatalogue(const platform::DeviceDocument &document);

// The entries back from their list texts, as the Control property Presets
// holds them (the bus has no other form; a station seen over the bus reads
// its catalogue back with this alone): the device number is the text's
// own ("3 Factory: x" is 2, "3 User: x" is 34). A text that is no entry's is
// left out. A name the list text cut at 255 characters stays cut.
QVector<PresetCatalogue::Entry> presetEntriesOfTexts(const QStringList &texts);

} // namespace talvoris::device
