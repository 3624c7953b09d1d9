#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The standard error box: one place that shows what a handler or start-up
// let escape, as a modal box with one OK button.
namespace ErrorBox {

// The message as the box shows it: a full stop is appended when the last
// character's code is above that of the full stop.
QString displayText(const QString &message);

// Shows the box (or hands the text to a test's presenter).
void show(const QString &message);

// Tests replace the modal box; an empty function restores it.
void setPresenter(std::function<void(const QString &)> presenter);

} // namespace ErrorBox

// The application object: catches whatever an event or timer handler throws,
// shows it in the standard box and lets the program go on with the next event.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Runs a handler the way the application's event dispatch does: an escaping
// error goes to the standard box. For handlers run outside an event (start-up).
void runGuarded(const std::function<void()> &handler);
