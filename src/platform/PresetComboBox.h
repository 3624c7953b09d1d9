#pragma once

#include <QComboBox>

// A drop-down list that keeps any selected index, also one at or beyond its
// entries (then nothing is shown selected), and reports every real change of
// that index through selectionChanged(), whoever made it. Clearing the list
// leaves no selection and reports nothing.
// (QComboBox turns such an index into -1 and signals a change on clear().)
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

private:
    void showIndex();
    int m_index = -1;
};
