#pragma once

class QPixmap;
class QString;
class QWidget;

namespace talvoris::ui {

// The look every window of the program shares.
namespace Style {
void apply(QWidget *window);

// One of the program's own pictures by its name ("icon", "logo": the PNGs of
// src/ui/resources), as the build decoded it (PackedImage.h). Reading the
// PNG instead would have Qt scan its image format plugins and run the PNG
// decoder while the window is built.
QPixmap image(const QString &picture);

// Colours of the style sheet that mean something beyond the look.
inline constexpr const char *WarningColour = "#ff4b3e"; // a read-out that reports a fault
inline constexpr const char *DimmedColour = "#7d6a4e";  // a read-out that may be out of date
} // namespace Style

} // namespace talvoris::ui
