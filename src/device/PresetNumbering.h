#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace talvoris::device {

// The two preset numberings: the device's DevicePresetNumber (0..31 factory,
// 32..47 user) and the PresetListIndex, the position in the station's
// preset list (the factory presets the device reported, then its user presets).
namespace PresetNumbering {

constexpr int FactoryPresetLimit = 32;
constexpr int FirstUserPreset = 32;
constexpr int LastUserPreset = 47;
constexpr int DefaultFactoryPresetCount = 16;

// Texts from the device are shown in buffers of 256 characters.
constexpr int MaxTextLength = 255;

// 32 minus the factory preset count.
int userPresetOffsetFor(int factoryPresetCount);

// k below FactoryPresetCount is device number k, any other k is k + UserPresetOffset.
// The sum wraps around like 32-bit arithmetic instead of overflowing.
int devicePresetNumberFor(int presetListIndex, int factoryPresetCount, int userPresetOffset);

// n below FactoryPresetCount is list index n, any other n is n - UserPresetOffset.
int presetListIndexFor(int devicePresetNumber, int factoryPresetCount, int userPresetOffset);

// The list entries: "%d Factory: %s" with n + 1, "%d User: %s" with n - 31,
// cut to MaxTextLength characters.
QString factoryEntryText(int devicePresetNumber, const QString &name);
QString userEntryText(int devicePresetNumber, const QString &name);

// At most MaxTextLength characters, never ending in half a surrogate pair.
QString limitedText(const QString &text);

// The text the current-preset label shows for device number n: the list
// entry's text when n's list index names an entry, otherwise that index in
// decimal (signed).
QString currentPresetText(int devicePresetNumber, int factoryPresetCount, int userPresetOffset,
                          int entryCount, const std::function<QString(int)> &entryText);

// A hexadecimal number read the way the "%x" scan reads it: leading white
// space skipped, an optional sign and "0x", then hexadecimal digits of either
// case up to the first other character. Nothing when no digit can be read.
// Values beyond the range of int saturate.
std::optional<int> scanHex(const QString &text);

// The "%02x" scan: leading white space skipped, then a field of at most two
// characters, an optional sign included, of which the digits are read.
std::optional<int> scanHex2(const QString &text);

} // namespace PresetNumbering

} // namespace talvoris::device
