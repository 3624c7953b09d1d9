#include "platform/PresetComboBox.h"

#include <QSignalBlocker>

PresetComboBox::PresetComboBox(QWidget *parent) : QComboBox(parent)
{
    setCurrentIndex(-1);
    // The operator's pick goes through the same path as a programmatic change.
    connect(this, &QComboBox::activated, this, &PresetComboBox::setSelectedIndex);
}

void PresetComboBox::setSelectedIndex(int index)
{
    if (index < 0)
        index = -1;
    if (index == m_index) {
        showIndex();
        return;
    }
    m_index = index;
    showIndex();
    emit selectionChanged();
}

void PresetComboBox::clearEntries()
{
    m_index = -1;
    const QSignalBlocker blocker(this);
    clear();
}

void PresetComboBox::showIndex()
{
    const QSignalBlocker blocker(this);
    QComboBox::setCurrentIndex(m_index < count() ? m_index : -1);
}
