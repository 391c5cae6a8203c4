// The chart's hover tooltip: its three lines for the hovered item and where it goes in the chart area.
#pragma once

#include <optional>
#include <string>

#include "gui/app/pointer.h"
#include "gui/app/state.h"

namespace qorv {

struct Tooltip {
    std::string title;
    std::string size_line;  // size, " · ", kind text
    std::string detail;     // empty: no third line
    TooltipPlace place;     // relative to the chart area
};

// Shown while something is hovered at a pointer position and no context menu was opened over it.
// Texts in the current language. `bounds` gives the chart area's size.
std::optional<Tooltip> tooltip(const Ready& ready, const ChartBounds& bounds);

// The kind word of an item: folders by kind, other nodes by the category of their name, rest items
// by the kind they carry.
std::string kind_text(const Ready& ready, const Hit& hit);

}  // namespace qorv
