#include "platform/PresetComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

namespace talvoris::platform_widgets {

namespace {

// What screen readers see of the list: its accessible name as the name
// ("Presets", not the entry it shows, which is what Qt gives a drop-down list
// on Linux) and the selected entry as its value; the open list is its one
// child, and showing or hiding that list is its action.
class AccessiblePresetList : public QAccessibleWidget
{
public:
    explicit AccessiblePresetList(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = list()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != showMenuAction() && name != pressAction())
            return;
        if (list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *list() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *presetListAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(PresetComboBox::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new AccessiblePresetList(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

PresetComboBox::PresetComboBox(QWidget *parent) : QComboBox(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(presetListAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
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

void PresetComboBox::wheelEvent(QWheelEvent *event)
{
    // A scroll that passes over the window must not put presets on air. The
    // open list scrolls in its own view and never gets here.
    event->ignore();
}

void PresetComboBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        showPopup();
        event->accept();
        return;
    default:
        break;
    }
    // A typed letter would select the first entry that starts with it: it
    // opens the list and highlights that entry there instead.
    const QString text = event->text();
    if (event->modifiers().testAnyFlags(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ||
        text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace()) {
        QComboBox::keyPressEvent(event);
        return;
    }
    showPopup();
    if (view()->isVisible()) {
        QKeyEvent search(QEvent::KeyPress, event->key(), event->modifiers(), text);
        QCoreApplication::sendEvent(view(), &search);
    }
    event->accept();
}

void PresetComboBox::showIndex()
{
    const QSignalBlocker blocker(this);
    QComboBox::setCurrentIndex(m_index < count() ? m_index : -1);
}

} // namespace talvoris::platform_widgets
