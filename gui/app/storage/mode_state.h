// The Storage mode's part of the ready state: what its chart shows and how (the layout of the focus,
// the view, the colouring and its legend's totals), the pointer over it and its context menu. It
// holds no findings and outlives a rescan; the root's relayout and show in chart reach it as they
// reach every mode's state.
#pragma once

#include <optional>
#include <vector>

#include "core/layout.h"
#include "gui/app/mode_state.h"
#include "gui/app/state.h"

namespace qorv {

struct ChartState {
    ViewMode view_mode = ViewMode::Sunburst;
    ColorMode color_mode = ColorMode::Structure;
    std::vector<layout::Arc> arcs;
    uint64_t generation = 0;  // bumped with every layout, keys the paint caches
    Hit hover;
    std::optional<PointF> pointer;
    bool menu_open = false;
    // File-type totals below the focus, kept only while the File type colouring shows them in its
    // legend: over a large tree they cost as much as the layout itself (refresh_totals).
    std::optional<CategoryTotals> totals;
};

class StorageModeState final : public ModeState {
public:
    using Variant = ChartState;
    ChartState chart;

    // Lays out the focus anew: arcs, totals, a new generation, no hover.
    void follow(const Tree& tree, const Place& place) override;
    // Colours by findings and hovers the node's segment, when it has one.
    void show(const Tree& tree, const Place& place, NodeId node) override;
    // The hover goes with the screen it was over.
    void mode_changed() override;
    void* alternative(const void*) override { return nullptr; }
};

// The chart of the ready state (a few pointer tests).
ChartState& chart_of(Ready& ready);
const ChartState& chart_of(const Ready& ready);

// Sets the chart's totals for the focus when the colouring shows them, else drops them. Cost: a walk
// of the focus's subtree in the File type colouring, nothing in the others. Every layout calls it.
void refresh_totals(ChartState& chart, const Tree& tree, const Place& place);

}  // namespace qorv
