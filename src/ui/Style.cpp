#include "ui/Style.h"

#include "ui/PackedImage.h"

#include <QFile>
#include <QPixmap>
#include <QWidget>

// The resources live in this static library; make sure they are registered
// before the first window looks for them. Q_INIT_RESOURCE declares the
// registration function where it is used, so this stays outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(talvoris);
    Q_INIT_RESOURCE(talvoris_pictures);
}

namespace talvoris::ui {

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

QPixmap image(const QString &picture)
{
    initResources();
    QFile file(QStringLiteral(":/talvoris/%1.pixels").arg(picture));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QPixmap::fromImage(PackedImage::unpack(file.readAll()));
}

} // namespace Style

} // namespace talvoris::ui
