#pragma once

#include <QRect>
#include <QString>

// Names a child control and puts it where the window's fixed layout wants it.
// The name is what tests and accessibility tools find the control by.
template <typename Widget> Widget *place(Widget *widget, const char *name, const QRect &geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}
