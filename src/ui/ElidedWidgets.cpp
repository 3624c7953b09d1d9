/*
 * Both paint handlers measure the text with the widget's current font on each paint and draw a
 * shortened copy, so a resize or a new text needs no extra bookkeeping.
 */
#include "ui/ElidedWidgets.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace talvoris::ui {

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    // elidedText returns the text unchanged when it fits, so equality means QLabel can do its
    // ordinary painting.
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}

void ElidedPresetComboBox::paintEvent(QPaintEvent *)
{
    // As QComboBox paints itself, with the current text shortened to its field.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect textArea =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Only this local option is shortened, after the arrow and frame were drawn; the combo box
    // keeps its full entry.
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideRight, textArea.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace talvoris::ui
