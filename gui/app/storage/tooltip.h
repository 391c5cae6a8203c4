// The hover tooltip of the chart: its three lines and where it goes inside the chart area.
#pragma once

#include <optional>
#include <string>

#include "gui/app/storage/mode_state.h"
#include "gui/app/storage/pointer.h"
#include "gui/app/state.h"

namespace qorv {

struct Tooltip {
    std::string title;
    std::string size_line;  // size, " · ", kind text
    std::string detail;     // empty: no third line
    TooltipPlace place;     // relative to the chart area
};

// Shown while something is hovered at a pointer position and no context menu was opened over it.
// Texts in the current language.
// Placed for the box's measured size.
std::optional<Tooltip> tooltip(const Ready& ready, const ChartBounds& bounds, TooltipSize box = {});

// The translated kind word of an item: folders and rest items by kind, files by category.
std::string kind_text(const Ready& ready, const Hit& hit);

}  // namespace qorv
