#pragma once

class QWidget;

// The look every window of the program shares.
namespace Style {
void apply(QWidget *window);
}
