// Focus and view changes of the chart bar, the context menu and the list. Each returns whether the
// focus changed; the caller repaints in every case.
#pragma once

#include "gui/app/state.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {

// A folder with entries below it that is not already the focus.
bool can_zoom_into(const Ready& ready, NodeId node);
// Focus = node and relayout when can_zoom_into.
bool zoom_in(Ready& ready, NodeId node);
// One level up, never above the chart root (the back button and "menu.zoom_out").
bool zoom_out(Ready& ready);
// A breadcrumb click: focus = node unless it already is.
bool go_to_crumb(Ready& ready, NodeId node);
// Clears the hover; the segments do not depend on the view mode, so no relayout.
void set_view_mode(Ready& ready, ViewMode mode);
void set_color_mode(Ready& ready, ColorMode mode);

}  // namespace qorv
