#include "ui/Style.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

// The resources live in this static library; make sure they are registered
// before the first window looks for them.
static void initResources()
{
    Q_INIT_RESOURCE(talvoris);
}

namespace Style {

void apply(QWidget *window)
{
    static const QString sheet = [] {
        initResources();
        QFile file(QStringLiteral(":/talvoris/GoldenGraphite.qss"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    window->setStyleSheet(sheet);
}

QPixmap image(const QString &resource)
{
    initResources();
    QImageReader reader(resource, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace Style
