#pragma once

class QPixmap;
class QString;
class QWidget;

// The look every window of the program shares.
namespace Style {
void apply(QWidget *window);

// One of the program's own PNG images (":/talvoris/icon.png"), read as the
// PNG it is: left to guess, Qt loads every image format plugin to ask each
// whether it knows the file (some 200 KiB and a few milliseconds at start).
QPixmap image(const QString &resource);

// Colours of the style sheet that mean something beyond the look.
inline constexpr const char *WarningColour = "#ff4b3e"; // a read-out that reports a fault
inline constexpr const char *DimmedColour = "#7d6a4e";  // a read-out that may be out of date
} // namespace Style
