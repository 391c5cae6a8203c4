/*
 * Moves the focus through the tree of a Ready state and switches its modes; a refused move returns
 * false and changes nothing, an accepted one sets the focus and then relays out.
 */
#include "gui/app/nav.h"

namespace qorv {

bool can_zoom_into(const Ready& ready, NodeId node) {
    const Node& n = ready.tree->node(node);
    return n.is_dir() && n.descendants > 0 && node != ready.focus;
}

bool zoom_in(Ready& ready, NodeId node) {
    if (!can_zoom_into(ready, node)) return false;
    ready.focus = node;
    ready.relayout();
    return true;
}

bool zoom_out(Ready& ready) {
    // Stops at the root even when it has a parent in the tree, before that parent is looked up.
    if (ready.focus == ready.root) return false;
    NodeId p = ready.tree->node(ready.focus).parent;
    if (p == NO_NODE || p == ready.focus) return false;
    ready.focus = p;
    ready.relayout();
    return true;
}

bool go_to_crumb(Ready& ready, NodeId node) {
    if (node == ready.focus) return false;
    ready.focus = node;
    ready.relayout();
    return true;
}

void set_view_mode(Ready& ready, ViewMode mode) {
    ready.view_mode = mode;
    ready.hover = Hit::none();
}

void set_color_mode(Ready& ready, ColorMode mode) { ready.color_mode = mode; }

void set_mode(Ready& ready, Mode mode) {
    ready.mode = mode;
    ready.hover = Hit::none();
}

}  // namespace qorv
