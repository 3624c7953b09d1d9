#pragma once

#include <QAbstractButton>

// An on/off switch drawn as a sliding knob. Its switched() signal runs only
// when the state really changes, whether by a click or by setOn().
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
