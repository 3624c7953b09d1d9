/*
 * Paints a two-state button by hand from the checked state the base button holds, and passes each
 * change of that state on as switched(), so no second copy needs keeping in step.
 */
#include "platform/SwitchControl.h"

#include <QPainter>

namespace talvoris::platform_widgets {

SwitchControl::SwitchControl(QWidget *parent) : QAbstractButton(parent)
{
    // Without this the base class ignores setChecked(), and neither setOn() nor a click would
    // change the state.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Unlike clicked, toggled also fires for a change made by setOn().
    connect(this, &QAbstractButton::toggled, this, [this] { emit switched(); });
}

QSize SwitchControl::sizeHint() const
{
    return {78, 26};
}

void SwitchControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track leaves room around it for the focus ring, which tells the
    // operator on the keyboard which switch Space will flip.
    const QRectF track = QRectF(rect()).adjusted(3, 3, -3, -3);
    const qreal radius = track.height() / 2;
    const QColor accent(0xFB, 0xA5, 0x23);
    if (hasFocus()) {
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(QColor(0xff, 0xe0, 0xa0), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
    p.setPen(QPen(isOn() ? accent : QColor(0x70, 0x70, 0x70), 1.5));
    p.setBrush(isOn() ? QColor(0x5a, 0x3c, 0x10) : QColor(0x2a, 0x2a, 0x2a));
    p.drawRoundedRect(track, radius, radius);

    // Two pixels stay free around the knob: at the hinted 78 by 26 the track is 72 by 20, the knob
    // 16, and x is 57 when on, 5 when off.
    const qreal knob = track.height() - 4;
    const qreal x = isOn() ? track.right() - knob - 2 : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isOn() ? accent : QColor(0xb0, 0xb0, 0xb0));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));

    p.setPen(isEnabled() ? QColor(0xe0, 0xe0, 0xe0) : QColor(0x80, 0x80, 0x80));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    p.setFont(f);
    const QRectF textArea =
        isOn() ? track.adjusted(8, 0, -knob - 6, 0) : track.adjusted(knob + 6, 0, -8, 0);
    p.drawText(textArea, Qt::AlignCenter, isOn() ? tr("ON") : tr("OFF"));
}

} // namespace talvoris::platform_widgets
