#include "gui/shell/accessible_item.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qaccessiblequickview_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <algorithm>

#include "gui/app/i18n.h"
#include "gui/shell/qtext.h"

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

// Qt Quick's overlay of the window: it holds the item of every open popup (whose QObject parent is the
// popup) and the dimmers of the modal ones.
const QQuickItem* overlay_of(const QQuickWindow* window) {
    if (!window || !window->contentItem()) return nullptr;
    for (const QQuickItem* c : window->contentItem()->childItems())
        if (c->inherits("QQuickOverlay")) return c;
    return nullptr;
}

// The popup item of the topmost open modal popup: the last in stacking order (a later one is
// opened above an earlier one of the same z).
const QQuickItem* top_modal(const QQuickItem* overlay) {
    const QQuickItem* top = nullptr;
    for (const QQuickItem* c : overlay->childItems()) {
        const QObject* popup = c->parent();
        if (!popup || !popup->inherits("QQuickPopup") || !c->isVisible()) continue;
        if (!popup->property("modal").toBool()) continue;
        // The dimmer shares the popup as parent; the popup's own item holds its content.
        const auto* content = popup->property("contentItem").value<QQuickItem*>();
        if (!content || content->parentItem() != c) continue;
        if (!top || c->z() >= top->z()) top = c;
    }
    return top;
}

// An item whose QML declares `function showMenu()` has a context menu: Qt Quick 6.4 gives QML no way to
// answer the "ShowMenu" action, so the item offers it here and the action calls that function.
bool has_menu(const QObject* item) { return item->metaObject()->indexOfMethod("showMenu()") >= 0; }

// An item whose QML declares `property int accessibleChoice` is one choice of several: a radio button
// or a page tab, checked and selected while its `isSelected` holds. Qt Quick Controls put their own
// role and checked state back whenever accessibility comes on, over what QML gives, so the interface
// answers them here.
QAccessible::Role choice_role(const QObject* item) {
    const QVariant v = item->property("accessibleChoice");
    return v.isValid() ? QAccessible::Role(v.toInt()) : QAccessible::NoRole;
}

// The popup whose frame the item is (QQuickPopupItem, parented to its popup), else null.
const QObject* popup_of_frame(const QQuickItem* item) {
    const QObject* popup = item->parent();
    return item->inherits("QQuickPopupItem") && popup && popup->inherits("QQuickPopup") ? popup : nullptr;
}

// The flickable or scroll view a scroll bar is attached to: Qt parents it there.
const QQuickItem* scrolled_by(const QQuickItem* bar) {
    for (const QQuickItem* p = bar->parentItem(); p; p = p->parentItem())
        if (p->inherits("QQuickFlickable") || p->inherits("QQuickScrollView")) return p;
    return nullptr;
}

// Qt 6.4 reads a slider's range from properties Qt Quick Controls do not have (0 to 0 then), and a
// value set through the interface, or by its Increase and Decrease actions, moves the handle without
// the "moved" signal a drag sends, so the control's owner never hears of it.
bool is_slider(const QObject* item) { return item->inherits("QQuickSlider"); }

// A progress bar's description is its progress in tenths ("40%"), so a screen reader hears it change
// ten times in a run, not on every tick of the bar.
constexpr int PROGRESS_STEPS = 10;

// The tenths of a bar's way done, rounded down; -1 for a bar that only shows activity.
int progress_step(const QQuickItem* bar) {
    if (bar->property("indeterminate").toBool()) return -1;
    const double position = std::clamp(bar->property("position").toDouble(), 0.0, 1.0);
    return int(std::floor(position * PROGRESS_STEPS + 1e-9));
}

// Tells the screen reader of every new step of the bar it watches, for as long as the bar lives (it is
// the bar's child). Qt asks the factory once per item, so one watches each bar.
class ProgressAnnouncer : public QObject {
    Q_OBJECT

public:
    explicit ProgressAnnouncer(QQuickItem* bar) : QObject(bar), bar_(bar), last_(progress_step(bar)) {
        // Qt Quick Controls' bar is a private class: its signals are reached through its meta-object.
        const QMetaObject* meta = bar->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("step()"));
        for (const char* signal : {"positionChanged()", "indeterminateChanged()"})
            if (const int i = meta->indexOfSignal(signal); i >= 0) connect(bar, meta->method(i), this, slot);
    }

public Q_SLOTS:
    void step() {
        const int now = progress_step(bar_);
        if (now == last_) return;
        last_ = now;
        QAccessibleEvent event(bar_, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }

private:
    QQuickItem* bar_;
    int last_;
};

// An item whose QML declares `property bool accessibleExpanded` opens and closes what lies below it
// (a section of a list): Qt Quick 6.4's Accessible has no expanded state to give.
QVariant expanded_of(const QObject* item) { return item->property("accessibleExpanded"); }

class AccessibleItem : public ShownChildren<QAccessibleQuickItem> {
public:
    using ShownChildren::ShownChildren;

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description && is_progress_bar()) {
            const int step = progress_step(item());
            if (step >= 0) return qtext(i18n::percent(step / double(PROGRESS_STEPS), 0));
        }
        QString text = QAccessibleQuickItem::text(t);
        if (t != QAccessible::Name || !text.isEmpty()) return text;
        // A menu's frame is read by the menu's title, which Qt 6.4 gives only to dialogs.
        if (const QObject* popup = popup_of_frame(item())) return popup->property("title").toString();
        // A scroll bar is read by what it scrolls.
        if (QAccessibleQuickItem::role() == QAccessible::ScrollBar)
            if (const QQuickItem* list = scrolled_by(item()))
                if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(const_cast<QQuickItem*>(list)))
                    return i->text(QAccessible::Name);
        return text;
    }

    // A progress bar has no value to offer: Qt's bridge to the bus gives everything with a value
    // "Increase" and "Decrease", which on a bar would do nothing or change the progress shown. Its
    // progress is read from its description instead. A scroll bar's range is read from properties it
    // has, where Qt reads properties it does not have.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface && is_progress_bar()) return nullptr;
        return QAccessibleQuickItem::interface_cast(t);
    }
    // A scroll bar's value is its position: 0 at the top, 1 - size at the bottom.
    QVariant currentValue() const override {
        return is_scroll_bar() ? item()->property("position") : QAccessibleQuickItem::currentValue();
    }
    QVariant minimumValue() const override {
        if (is_scroll_bar()) return 0.0;
        return is_slider(item()) ? item()->property("from") : QAccessibleQuickItem::minimumValue();
    }
    QVariant maximumValue() const override {
        if (is_scroll_bar()) return std::max(0.0, 1.0 - item()->property("size").toReal());
        return is_slider(item()) ? item()->property("to") : QAccessibleQuickItem::maximumValue();
    }
    QVariant minimumStepSize() const override {
        return is_slider(item()) ? item()->property("stepSize") : QAccessibleQuickItem::minimumStepSize();
    }
    void setCurrentValue(const QVariant& value) override {
        if (!is_slider(item())) {
            QAccessibleQuickItem::setCurrentValue(value);
            return;
        }
        if (!item()->isEnabled() || behind_modal(item())) return;
        const double from = item()->property("from").toDouble();
        const double to = item()->property("to").toDouble();
        const double step = item()->property("stepSize").toDouble();
        const double before = item()->property("value").toDouble();
        double v = value.toDouble();
        // To a step from the start, as a drag snaps.
        if (step > 0) v = from + std::round((v - from) / step) * step;
        item()->setProperty("value", qBound(qMin(from, to), v, qMax(from, to)));
        // Only a change is a move.
        if (item()->property("value").toDouble() != before) QMetaObject::invokeMethod(item(), "moved");
    }

    QAccessible::Role role() const override {
        const QAccessible::Role choice = choice_role(item());
        return choice != QAccessible::NoRole ? choice : QAccessibleQuickItem::role();
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleQuickItem::actionNames();
        // A choice is made by Press as by Toggle, whichever a screen reader offers.
        if (choice_role(item()) != QAccessible::NoRole)
            for (const QString& a :
                 {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()})
                if (!names.contains(a)) names.append(a);
        if (has_menu(item())) names.append(QAccessibleActionInterface::showMenuAction());
        // Qt lists Press and Toggle again for a control whose QML answers them, and a screen reader
        // offers the actions by their place in the list: each once.
        names.removeDuplicates();
        return names;
    }
    void doAction(const QString& name) override {
        if (behind_modal(item())) return;
        if (name == QAccessibleActionInterface::showMenuAction() && has_menu(item()) && item()->isEnabled()) {
            QMetaObject::invokeMethod(item(), "showMenu");
            return;
        }
        if (is_slider(item()) && (name == QAccessibleActionInterface::increaseAction() ||
                                  name == QAccessibleActionInterface::decreaseAction())) {
            const double step = item()->property("stepSize").toDouble();
            const double sign = name == QAccessibleActionInterface::increaseAction() ? 1 : -1;
            setCurrentValue(item()->property("value").toDouble() + sign * (step > 0 ? step : 1));
            return;
        }
        QAccessibleQuickItem::doAction(name);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleQuickItem::state();
        // isEnabled() is the effective value: false also inside a disabled parent.
        if (!item()->isEnabled() || behind_modal(item())) state.disabled = true;
        if (choice_role(item()) != QAccessible::NoRole) {
            state.checkable = true;
            state.checked = state.selected = item()->property("isSelected").toBool();
        }
        if (QAccessibleQuickItem::role() == QAccessible::ProgressBar && item()->property("indeterminate").toBool())
            state.busy = true;
        // A modal dialog says so: a screen reader then keeps to it, as the mouse and the keyboard must.
        if (const QObject* popup = popup_of_frame(item()); popup && popup->property("modal").toBool()) state.modal = true;
        if (const QVariant open = expanded_of(item()); open.isValid()) {
            state.expandable = true;
            state.expanded = open.toBool();
            state.collapsed = !open.toBool();
        }
        // A control that a list keeps out of the Tab order (its rows are one stop) still takes the
        // focus, by the arrows or a screen reader; Qt counts only the Tab order.
        if (item()->property("focusPolicy").toInt() & Qt::TabFocus) state.focusable = true;
        // A box bound by its check state: Qt's own checked state follows only `checked` being set, and
        // reads a partly ticked box as checked.
        if (item()->inherits("QQuickCheckBox")) {
            const int check = item()->property("checkState").toInt();
            state.checked = check == Qt::Checked;
            state.checkStateMixed = check == Qt::PartiallyChecked;
        }
        return state;
    }

private:
    bool is_scroll_bar() const { return QAccessibleQuickItem::role() == QAccessible::ScrollBar; }
    bool is_progress_bar() const { return QAccessibleQuickItem::role() == QAccessible::ProgressBar; }
};

using AccessibleWindow = ShownChildren<QAccessibleQuickWindow>;

// Asked before Qt Quick's own factory (the last installed is asked first), with the same rule for
// which objects get an interface.
QAccessibleInterface* make_interface(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("QQuickWindow")) {
        auto* window = qobject_cast<QQuickWindow*>(object);
        return window ? new AccessibleWindow(window) : nullptr;
    }
    // A popup's frame too: Qt's page interface lists the hidden items below it.
    if (class_name != QLatin1String("QQuickItem") && class_name != QLatin1String("QQuickPopupItem")) return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible) return nullptr;
    if (item->inherits("QQuickProgressBar")) new ProgressAnnouncer(item);
    return new AccessibleItem(item);
}

}  // namespace

bool behind_modal(const QQuickItem* item) {
    const QQuickItem* overlay = item ? overlay_of(item->window()) : nullptr;
    const QQuickItem* top = overlay ? top_modal(overlay) : nullptr;
    if (!top) return false;
    for (const QQuickItem* p = item; p; p = p->parentItem())
        if (p == top) return false;
    return true;
}

// Qt keeps a factory once, however often it is installed.
void install_accessible_items() { QAccessible::installFactory(&make_interface); }

}  // namespace qorv

#include "accessible_item.moc"
