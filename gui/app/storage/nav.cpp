/*
 * Moves the chart's focus and switches its view and colouring. Each focus change writes
 * place.focus before calling relayout, and a refused or unchanged focus returns early without one.
 */
#include "gui/app/storage/mode_state.h"
#include "gui/app/storage/nav.h"

namespace qorv {

bool can_zoom_into(const Ready& ready, NodeId node) {
    const Node& n = ready.scan.tree->node(node);
    return n.is_dir() && n.descendants > 0 && node != ready.place.focus;
}

bool zoom_in(Ready& ready, NodeId node) {
    if (!can_zoom_into(ready, node)) return false;
    ready.place.focus = node;
    ready.relayout();
    return true;
}

bool zoom_out(Ready& ready) {
    if (ready.place.focus == ready.place.root) return false;
    // A parent that is missing or is the node itself ends the climb, just as the chart root does.
    NodeId p = ready.scan.tree->node(ready.place.focus).parent;
    if (p == NO_NODE || p == ready.place.focus) return false;
    ready.place.focus = p;
    ready.relayout();
    return true;
}

bool go_to_crumb(Ready& ready, NodeId node) {
    if (node == ready.place.focus) return false;
    ready.place.focus = node;
    ready.relayout();
    return true;
}

void set_view_mode(Ready& ready, ViewMode mode) {
    chart_of(ready).view_mode = mode;
    chart_of(ready).hover = Hit::none();
}

void set_color_mode(Ready& ready, ColorMode mode) {
    // Choosing the current colouring again must not repeat the subtree walk that refresh_totals
    // may need.
    if (chart_of(ready).color_mode == mode) return;
    chart_of(ready).color_mode = mode;
    refresh_totals(chart_of(ready), *ready.scan.tree, ready.place);
}

}  // namespace qorv
