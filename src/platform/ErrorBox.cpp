#include "platform/ErrorBox.h"

#include <QApplication>

#include <exception>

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

} // namespace ErrorBox

void runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        ErrorBox::show(QString::fromUtf8(e.what()));
    } catch (...) {
        ErrorBox::show(QString());
    }
}
