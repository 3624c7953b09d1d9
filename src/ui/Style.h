#pragma once

class QWidget;

// The look every window of the program shares.
namespace Style {
void apply(QWidget *window);

// Colours of the style sheet that mean something beyond the look.
inline constexpr const char *WarningColour = "#ff4b3e"; // a read-out that reports a fault
inline constexpr const char *DimmedColour = "#7d6a4e";  // a read-out that may be out of date
} // namespace Style
