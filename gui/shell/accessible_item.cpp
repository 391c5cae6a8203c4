#include "gui/shell/accessible_item.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qaccessiblequickview_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace qorv {
namespace {

bool shown(const QAccessibleInterface* iface) {
    const auto* item = qobject_cast<const QQuickItem*>(iface->object());
    // Hyperlinks of a text have no item of their own: they go with their text.
    return !item || (item->isVisible() && item->opacity() > 0);
}

// Qt's interface with only the children on screen listed; Qt's list also holds the hidden ones. Each
// call costs one pass over Qt's list.
template <class QtInterface>
class ShownChildren : public QtInterface {
public:
    using QtInterface::QtInterface;

    int childCount() const override { return int(shown_children().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto kids = shown_children();
        return index >= 0 && index < kids.size() ? kids[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* iface) const override {
        return int(shown_children().indexOf(const_cast<QAccessibleInterface*>(iface)));
    }

private:
    QList<QAccessibleInterface*> shown_children() const {
        QList<QAccessibleInterface*> out;
        const int n = QtInterface::childCount();
        for (int i = 0; i < n; ++i)
            if (QAccessibleInterface* c = QtInterface::child(i); c && shown(c)) out.append(c);
        return out;
    }
};

// An item whose QML declares `function showMenu()` has a context menu: Qt Quick 6.4 gives QML no way to
// answer the "ShowMenu" action, so the item offers it here and the action calls that function.
bool has_menu(const QObject* item) { return item->metaObject()->indexOfMethod("showMenu()") >= 0; }

class AccessibleItem : public ShownChildren<QAccessibleQuickItem> {
public:
    using ShownChildren::ShownChildren;

    QStringList actionNames() const override {
        QStringList names = QAccessibleQuickItem::actionNames();
        if (has_menu(item())) names.append(QAccessibleActionInterface::showMenuAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::showMenuAction() && has_menu(item()) && item()->isEnabled()) {
            QMetaObject::invokeMethod(item(), "showMenu");
            return;
        }
        QAccessibleQuickItem::doAction(name);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleQuickItem::state();
        // isEnabled() is the effective value: false also inside a disabled parent.
        if (!item()->isEnabled()) state.disabled = true;
        return state;
    }
};

using AccessibleWindow = ShownChildren<QAccessibleQuickWindow>;

// Asked before Qt Quick's own factory (the last installed is asked first), with the same rule for
// which objects get an interface.
QAccessibleInterface* make_interface(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("QQuickWindow")) {
        auto* window = qobject_cast<QQuickWindow*>(object);
        return window ? new AccessibleWindow(window) : nullptr;
    }
    if (class_name != QLatin1String("QQuickItem")) return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible) return nullptr;
    return new AccessibleItem(item);
}

}  // namespace

// Qt keeps a factory once, however often it is installed.
void install_accessible_items() { QAccessible::installFactory(&make_interface); }

}  // namespace qorv
