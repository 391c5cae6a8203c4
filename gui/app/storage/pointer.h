// Pointer input over the chart area turned into chart state, and the hover tooltip. Every handler
// returns whether the view must be repainted.
#pragma once

#include <optional>
#include <string>

#include "gui/app/state.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {

bool pointer_move(Ready& ready, const ChartBounds& bounds, const TileCache& tiles, float x, float y);
// The pointer left the chart area.
bool pointer_leave(Ready& ready);
// Hides the tooltip until the pointer moves onto another item.
bool right_press(Ready& ready);
// Zooms by the click rules of the current view; repaints whenever something was hit.
bool left_press(Ready& ready, const ChartBounds& bounds, const TileCache& tiles, float x, float y);

inline constexpr float TOOLTIP_OFFSET = 16;
inline constexpr float TOOLTIP_WIDTH = 280;
inline constexpr float TOOLTIP_HEIGHT = 90;

struct TooltipPlace {
    float left = 0;
    float top = 0;
    bool operator==(const TooltipPlace&) const = default;
};
struct TooltipSize {
    float w = TOOLTIP_WIDTH;
    float h = TOOLTIP_HEIGHT;
    bool operator==(const TooltipSize&) const = default;
};
// Below right of the pointer, flipped to the left or above when the box does not fit the chart area
// of width w and height h; flipped left, its right edge keeps the offset from the pointer. The box's
// measured size once the window has one, else the assumed 280 by 90. Relative to the chart area.
TooltipPlace tooltip_place(PointF pointer, float w, float h, TooltipSize box = {});

}  // namespace qorv
