// The floor every Qt Widgets program pays: an application object and one
// window of the main window's size with a label, nothing else.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Minimal Qt window"));
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.setFixedSize(455, 253);
    window.show();
    return QApplication::exec();
}
