#pragma once

#include "platform/PresetComboBox.h"

#include <QLabel>

namespace talvoris::ui {

// The main window has a fixed size, and the device's preset names and the
// address the operator stored have no length limit the window could count
// on. These controls show a text that does not fit with an ellipsis at its
// end instead of cutting it off mid-letter at the edge; text() still gives
// the whole text.

class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ElidedPresetComboBox : public platform_widgets::PresetComboBox
{
public:
    using platform_widgets::PresetComboBox::PresetComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace talvoris::ui
