/*
 * Parses arbitrary bytes as a device document and reads the preset catalogue, current preset and
 * output mode from it. A Failure is an accepted outcome, while a catalogue outside its limits
 * aborts.
 */
#include "device/PresetCatalogue.h"
#include "device/StatusMonitor.h"
#include "platform/DeviceDocument.h"
#include "platform/Failure.h"

#include <cstdlib>

using namespace talvoris::device;
using namespace talvoris::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const DeviceDocument doc = DeviceDocument::parse(
            QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        if (!doc.hasRoot())
            return 0;
        const PresetCatalogue catalogue = readPresetCatalogue(doc);
        if (catalogue.entries.size() > 48)
            abort();
        // Numbers 0 to 47 match the cap of 48 entries: an entry numbered 48 aborts, as does a text
        // of 256 characters.
        for (const auto &entry : catalogue.entries)
            if (entry.number < 0 || entry.number > 47 || entry.text.size() > 255)
                abort();
        StatusMonitor::readCurrentPreset(doc);
        StatusMonitor::readOutputMode(doc);
    } catch (const Failure &) {
        // A malformed body is an answer the program turns away.
    }
    return 0;
}
