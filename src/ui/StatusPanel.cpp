/*
 * Gives screen readers a view of the panel without its hidden child widgets. Building the first
 * panel registers a factory with Qt, which calls it when an interface for a widget is wanted. The
 * child count, lookup and index of that interface all come from one filter, run anew at each call,
 * so they follow rows being shown or hidden.
 */
#include "ui/StatusPanel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace talvoris::ui {

namespace {

class AccessibleStatusPanel : public QAccessibleWidget
{
public:
    explicit AccessibleStatusPanel(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Pane)
    {
    }

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = shownChildren();
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children.at(index))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // An object that is no widget casts to null, which the list never holds, so it gives -1
        // like a hidden row.
        return child ? int(shownChildren().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    // isHidden(): hidden by the window itself, whether or not the panel is
    // on screen at the moment.
    QList<QWidget *> shownChildren() const
    {
        QList<QWidget *> shown;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !child->isHidden())
                shown.append(child);
        }
        return shown;
    }
};

QAccessibleInterface *statusPanelAccessible(const QString &className, QObject *object)
{
    // Null for other classes lets Qt go on to its other factories.
    if (className == QLatin1String(StatusPanel::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new AccessibleStatusPanel(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

StatusPanel::StatusPanel(QWidget *parent) : QFrame(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(statusPanelAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
}

} // namespace talvoris::ui
