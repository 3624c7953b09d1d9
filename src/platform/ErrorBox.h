#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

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

} // namespace ErrorBox

// Runs a handler and shows whatever error escapes it in the standard box; the
// program then goes on. Errors are caught here, where a handler is called, and
// never in Qt's event delivery: Qt's libraries here are built without unwind
// information, and an exception must not cross their frames.
void runGuarded(const std::function<void()> &handler);

// Connects a signal to a member handler so that the handler runs guarded: an
// error it lets escape ends the handler and is shown in the standard box right
// there, before control returns into Qt. Every handler that can fail is
// connected this way. The signal's arguments are passed on as far as the
// handler takes them.
template <typename Sender, typename Signal, typename Receiver, typename... Args>
QMetaObject::Connection connectGuarded(const Sender *sender, Signal signal, Receiver *receiver,
                                       void (Receiver::*handler)(Args...))
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](Args... args) {
        runGuarded([&] { (receiver->*handler)(args...); });
    });
}
