/*
 * Turns pointer positions and presses into changes of the chart's hover, menu flag and focus. Hit
 * tests take window coordinates, while the stored pointer is relative to the chart area, which is
 * what tooltip_place expects.
 */
#include "gui/app/storage/pointer.h"

#include <algorithm>

#include "gui/app/storage/nav.h"
#include "gui/app/storage/chart.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {

bool pointer_move(Ready& ready, const ChartBounds& bounds, const TileCache& tiles, float x, float y) {
    const PointF p{x - bounds.x, y - bounds.y};
    const std::optional<Hit> n = chart::hit_test(bounds, tiles, ready, x, y);
    const Hit next = n ? *n : Hit::none();
    if (!n && chart_of(ready).hover.empty()) return false;
    // A move within one item still repaints, since the tooltip follows the pointer.
    if (n && next == chart_of(ready).hover && chart_of(ready).pointer == p) return false;
    if (!(next == chart_of(ready).hover)) chart_of(ready).menu_open = false;
    chart_of(ready).hover = next;
    chart_of(ready).pointer = p;
    return true;
}

bool pointer_leave(Ready& ready) {
    if (chart_of(ready).hover.empty()) return false;
    chart_of(ready).hover = Hit::none();
    return true;
}

bool right_press(Ready& ready) {
    chart_of(ready).menu_open = true;
    return true;
}

bool left_press(Ready& ready, const ChartBounds& bounds, const TileCache& tiles, float x, float y) {
    const std::optional<Hit> n = chart::hit_test(bounds, tiles, ready, x, y);
    if (!n) return false;
    if (chart_of(ready).view_mode == ViewMode::Treemap) {
        // An item that cannot be entered, such as a file, passes the click to its parent folder
        // from depth 2 on.
        if (n->is_node() && can_zoom_into(ready, n->node)) {
            zoom_in(ready, n->node);
        } else if (n->ring >= 2 && can_zoom_into(ready, n->parent)) {
            zoom_in(ready, n->parent);
        }
    } else if (n->ring == 0) {
        zoom_out(ready);
    } else if (n->is_node()) {
        zoom_in(ready, n->node);
    }
    return true;
}

TooltipPlace tooltip_place(PointF pointer, float w, float h, TooltipSize box) {
    TooltipPlace t{pointer.x + TOOLTIP_OFFSET, pointer.y + TOOLTIP_OFFSET};
    // With w 400, pointer.x 300 and a box 280 wide, 596 exceeds 400, so left becomes 300 - 280 -
    // 16 = 4. The clamp keeps a wide box from starting left of the area.
    if (pointer.x + TOOLTIP_OFFSET + box.w > w) t.left = std::max(pointer.x - box.w - TOOLTIP_OFFSET, 0.0f);
    if (pointer.y + TOOLTIP_OFFSET + box.h > h) t.top = std::max(pointer.y - box.h, 0.0f);
    return t;
}

}  // namespace qorv
