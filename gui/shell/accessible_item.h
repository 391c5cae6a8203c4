// The accessibility interface of the window's items: Qt Quick's own, with what Qt 6.4 leaves out of it.
// An item that cannot be used now reports itself disabled (Qt reports every item enabled, so a screen
// reader offered faded buttons as usable), and an item that is not shown is not listed among its
// parent's children (Qt lists hidden texts too, and a screen reader read them out).
#pragma once

namespace qorv {

// Installs the interface factory; call before the first window is shown. Later calls do nothing.
void install_accessible_items();

}  // namespace qorv
