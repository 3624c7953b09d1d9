#pragma once

#include <QComboBox>

namespace talvoris::platform_widgets {

// A drop-down list that keeps any selected index, also one at or beyond its
// entries (then nothing is shown selected), and reports every real change of
// that index through selectionChanged(), whoever made it. Clearing the list
// leaves no selection and reports nothing.
// (QComboBox turns such an index into -1 and signals a change on clear().)
//
// Every change of the selection goes on air, so the operator changes it only
// by a deliberate pick in the open list (a click, or Enter on the highlighted
// entry). The closed list ignores the mouse wheel, and the keys that would
// step through it (Up, Down, Page Up, Page Down, Home, End) and typed letters
// open it instead; Escape closes it and changes nothing.
class PresetComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit PresetComboBox(QWidget *parent = nullptr);

    int selectedIndex() const { return m_index; }
    void setSelectedIndex(int index);
    void clearEntries();

signals:
    void selectionChanged();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showIndex();
    int m_index = -1;
};

} // namespace talvoris::platform_widgets
