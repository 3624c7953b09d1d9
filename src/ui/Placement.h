#pragma once

#include <QRect>
#include <QString>

namespace talvoris::ui {

// Names a child control; the name is what tests and accessibility tools find
// the control by. For controls that a layout puts in place.
template <typename Widget> Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Names a child control and puts it where the window's fixed layout wants it.
template <typename Widget> Widget *place(Widget *widget, const char *name, const QRect &geometry)
{
    named(widget, name)->setGeometry(geometry);
    return widget;
}

} // namespace talvoris::ui
