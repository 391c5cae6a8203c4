// The accessibility interface of the window's items: Qt Quick's own, with what Qt 6.4 leaves out of it.
// An item that cannot be used now reports itself disabled (Qt reports every item enabled, so a screen
// reader offered faded buttons as usable), and an item that is not shown is not listed among its
// parent's children (Qt lists hidden texts too, and a screen reader read them out). While a modal
// dialog is open, the items behind it report themselves disabled and ignore their actions: the mouse
// and the keyboard cannot reach them either, and the dialog reports itself modal. A choice of several
// reads as a radio button or a tab. A progress bar offers no value (a screen reader would offer to
// change it) but says how far it is, in tenths, in its description, each new tenth announced; one that
// only shows activity is busy and has no description (its screen shows the counters, which change on
// every tick, beside it). A scroll bar's value is its position, and it is named after what it
// scrolls; a menu is named by its title.
#pragma once

class QQuickItem;

namespace qorv {

// Whether a modal popup of the item's window is open and the item lies outside the topmost one.
// Cost: the item's depth plus the popups of its window.
bool behind_modal(const QQuickItem* item);

// Installs the interface factory; call before the first window is shown. Later calls do nothing.
void install_accessible_items();

}  // namespace qorv
