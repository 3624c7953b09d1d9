#pragma once

#include <QAbstractButton>

namespace talvoris::platform_widgets {

// An on/off switch drawn as a sliding knob. Its switched() signal runs only
// when the state really changes, whether by a click, by Space while it has
// the focus (then it draws a ring around itself) or by setOn(). It has no text
// of its own: give it an accessible name, which screen readers announce with
// its on/off state (it is a check box to them).
class SwitchControl : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchControl(QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }
    QSize sizeHint() const override;

signals:
    void switched();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace talvoris::platform_widgets
