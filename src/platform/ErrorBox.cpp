#include "platform/ErrorBox.h"

#include <QMessageBox>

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
    const QString text = displayText(message);
    if (presenter()) {
        presenter()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void setPresenter(std::function<void(const QString &)> p)
{
    presenter() = std::move(p);
}

} // namespace ErrorBox

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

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
