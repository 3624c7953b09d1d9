#pragma once

#include "platform/Guarded.h"

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

namespace talvoris::platform_widgets {

// The program's modal boxes with one OK button: the standard error box that
// shows what a handler or start-up let escape, and the few messages a window
// shows in a box of its own look. Every one of them goes through the one
// presenter that tests replace.
namespace ErrorBox {

// A box as a window asks for it.
struct Message
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QWidget *owner = nullptr;
    QString styleSheet; // the asking window's look; empty: Qt's own
    Qt::TextFormat textFormat = Qt::AutoText;
};

// The message as the standard error box shows it: a full stop is appended when
// the last character's code is above that of the full stop.
QString displayText(const QString &message);

// Shows the standard error box (or hands its text to a test's presenter).
void show(const QString &message);

// Shows the box and waits for OK (or hands its text to a test's presenter).
void showMessage(const Message &message);

// Tests replace every modal box with a function that receives the box's text;
// an empty function restores the boxes.
void setPresenter(std::function<void(const QString &)> presenter);

// Tells runGuarded() (platform/Guarded.h) to show what a handler lets escape
// in the standard box. The window program calls it before its first window.
void installAsGuardedErrorReporter();

} // namespace ErrorBox

} // namespace talvoris::platform_widgets
