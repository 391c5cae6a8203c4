// The Storage mode's part of the ready state: what its chart shows and how (the layout of the focus,
// the view, the colouring and its legend's totals), the pointer over it and its context menu, with the
// chart's items (a segment or tile hit, the chart area's bounds, the treemap cache). It holds no
// findings and outlives a rescan; the root's relayout and show in chart reach it as they reach every
// mode's state.
#pragma once

#include <optional>
#include <vector>

#include "core/layout.h"
#include "core/tree.h"
#include "gui/app/mode_state.h"
#include "gui/app/state.h"

namespace qorv {

enum class ViewMode : uint8_t { Sunburst = 0, Treemap = 1 };
enum class ColorMode : uint8_t { Structure = 0, FileType = 1, Findings = 2 };

inline constexpr uint32_t HIT_REST = 0;
inline constexpr uint32_t HIT_NODE = 1;
inline constexpr uint32_t HIT_NONE = 2;

// One chart item: a sunburst segment or a treemap tile, copied field by field from the layout.
// In the chart's hover (gui/app/storage/mode_state.h) a target of HIT_NONE means nothing is hovered;
// the other fields are then meaningless.
struct Hit {
    uint32_t target = HIT_NONE;
    NodeId node = 0;  // only meaningful for HIT_NODE
    uint64_t bytes = 0;
    NodeId parent = 0;
    uint32_t count = 0;
    Kind kind = Kind::Other;
    uint8_t ring = 0;  // sunburst ring, or treemap depth (0 = the focus)

    static Hit none() { return Hit{}; }
    static Hit from(const layout::Arc& a) {
        return Hit{a.target, a.node, a.bytes, a.parent, a.count, a.kind, a.ring};
    }
    static Hit from(const layout::Tile& t) {
        return Hit{t.target, t.node, t.bytes, t.parent, t.count, t.kind, t.depth};
    }
    bool empty() const { return target == HIT_NONE; }
    bool is_node() const { return target == HIT_NODE; }
    bool is_rest() const { return target == HIT_REST; }
    bool is_node(NodeId id) const { return target == HIT_NODE && node == id; }

    // All fields, except that node counts only for a node item.
    friend bool operator==(const Hit& a, const Hit& b) {
        return a.target == b.target && (a.target != HIT_NODE || a.node == b.node) && a.bytes == b.bytes &&
               a.parent == b.parent && a.count == b.count && a.kind == b.kind && a.ring == b.ring;
    }
};

struct PointF {
    float x = 0;
    float y = 0;
    bool operator==(const PointF&) const = default;
};

// The chart area's origin and size in window pixels, from the last layout pass.
struct ChartBounds {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    bool operator==(const ChartBounds&) const = default;
};

// Treemap cache: tiles laid out for a generation and a whole-pixel size.
struct TileKey {
    uint64_t generation = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const TileKey&) const = default;
};
struct TileCache {
    std::optional<TileKey> key;
    std::vector<layout::Tile> tiles;
};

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
    // The large folders' totals summed so far on this tree: after the first File type legend, a zoom
    // or a step back reads them instead of walking its folder again. Cleared before the tree changes.
    CategoryTotalsMemo totals_memo;
};

class StorageModeState final : public ModeState {
public:
    using Variant = ChartState;
    ChartState chart;

    // Lays out the focus anew: arcs, totals, a new generation, no hover.
    void tree_changing() override;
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
// of the focus's subtree in the File type colouring, less what the memo holds, nothing in the others.
// Every layout calls it.
void refresh_totals(ChartState& chart, const Tree& tree, const Place& place);

}  // namespace qorv
