#pragma once

#include "platform/DeviceDocument.h"

#include <optional>

namespace talvoris::device {

// What the status monitor reads from the device's two documents, and its rhythm.
namespace StatusMonitor {

constexpr int NormalPollInterval = 1000;   // ms, while the device answers
constexpr int FailurePollInterval = 15000; // ms, after a failed status request

// CUR_PST read with "%02x" (at most two hexadecimal digits); nothing when the
// document has no root, no CUR_PST, one that does not hold text, or no digit.
std::optional<int> readCurrentPreset(const platform::DeviceDocument &statusDocument);

enum class OutputMode { Stereo, Mono };

// Mono exactly when the first STG_MONO_CFG holds the text "01"; stereo for
// anything else, a missing element included. Nothing when the document has no
// root element.
std::optional<OutputMode> readOutputMode(const platform::DeviceDocument &outputModeDocument);

} // namespace StatusMonitor

} // namespace talvoris::device
