#include "platform/ErrorBox.h"

#include <QApplication>

#include <exception>

namespace talvoris::platform_widgets {

namespace {
std::function<void(const QString &)> &presenter()
{
    static std::function<void(const QString &)> p;
    return p;
}
} // namespace

namespace ErrorBox {

QString displayText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void show(const QString &message)
{
    Message box;
    box.icon = QMessageBox::Critical;
    box.title = QApplication::applicationName();
    box.text = displayText(message);
    box.textFormat = Qt::PlainText;
    showMessage(box);
}

void showMessage(const Message &message)
{
    if (presenter()) {
        presenter()(message.text);
        return;
    }
    QMessageBox box(message.icon, message.title, message.text, QMessageBox::Ok, message.owner);
    if (!message.styleSheet.isEmpty())
        box.setStyleSheet(message.styleSheet);
    box.setTextFormat(message.textFormat);
    box.exec();
}

void setPresenter(std::function<void(const QString &)> p)
{
    presenter() = std::move(p);
}

void installAsGuardedErrorReporter()
{
    platform::setGuardedErrorReporter([](const QString &message) { show(message); });
}

// Any program that has the box shows errors in it: linking this file in is
// enough, so a test of a window never misses a box it expects.
namespace {
const bool reporterInstalled = (installAsGuardedErrorReporter(), true);
} // namespace

} // namespace ErrorBox

} // namespace talvoris::platform_widgets
