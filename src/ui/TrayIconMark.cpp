/*
 * Builds an icon from a given one by drawing each listed size separately: the faded picture first,
 * then a bordered disc with a bar and a dot on top. The measures follow from the size, with lower
 * limits that take over at the small ones.
 */
#include "ui/TrayIconMark.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace talvoris::ui {

namespace TrayIconMark {

namespace {

// The window's colour for "Device not found.".
const QColor BadgeColour(0xFF, 0x4B, 0x3E);

QPixmap markedPixmap(const QIcon &normal, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The program's own picture stays recognisable, but steps back.
    painter.setOpacity(0.55);
    // An icon may hand back a smaller pixmap than asked for, hence the scaling.
    painter.drawPixmap(0, 0,
                       normal.pixmap(size, size)
                           .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.setOpacity(1.0);

    // At least 10 pixels across, so the "!" keeps a clear stroke at 16.
    const qreal badge = qMax<qreal>(10, size * 0.62);
    // At 16, 0.62 gives 9.92, so the limit of 10 holds and the disc spans 6 to 16 both ways.
    const QRectF disc(size - badge, size - badge, badge, badge);
    const qreal ring = qMax<qreal>(1, size / 24.0);
    painter.setPen(QPen(Qt::white, ring));
    painter.setBrush(BadgeColour);
    // A pen straddles its outline; moving in by half its width keeps the ring from being cut off
    // at the image's edge.
    painter.drawEllipse(disc.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    const qreal stroke = qMax<qreal>(2, badge * 0.16);
    const qreal x = disc.center().x() - stroke / 2;
    const QRectF bar(x, disc.top() + badge * 0.2, stroke, badge * 0.38);
    const QRectF dot(x, disc.top() + badge * 0.66, stroke, stroke);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(bar);
    painter.drawRect(dot);
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

QIcon marked(const QIcon &normal)
{
    QIcon icon;
    for (const int size : Sizes)
        icon.addPixmap(markedPixmap(normal, size));
    return icon;
}

} // namespace TrayIconMark

} // namespace talvoris::ui
