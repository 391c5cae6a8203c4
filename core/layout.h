// Chart geometry: sunburst segments with hit-testing and a nested squarified treemap, computed from a Tree.
// Pure functions: they read the tree and return fresh values; nothing is cached here. No pixels, no colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/tree.h"

namespace qorv::layout {

// A full turn as a 32-bit float. Angles are radians from 12 o'clock, clockwise on screen:
// the point at angle a and radius r is (cx + r*sin a, cy - r*cos a).
inline constexpr float TAU = 6.2831855f;

// `target` of a segment or tile.
inline constexpr uint32_t TARGET_REST = 0;  // the small children of `parent`, merged
inline constexpr uint32_t TARGET_NODE = 1;  // one node

// One sunburst segment. A rest segment has node NO_NODE and kind Other; go by its parent.
struct Arc {
    uint32_t target = TARGET_NODE;
    NodeId node = NO_NODE;
    uint64_t bytes = 0;      // allocated bytes of the node, or the sum of the merged children
    NodeId parent = NO_NODE;  // node whose span this segment divides; the root itself for the centre disk
    float start = 0.0f;      // radians
    float end = 0.0f;        // radians, end >= start
    uint32_t count = 1;      // 1, or the number of merged children
    Kind kind = Kind::Other;
    uint8_t ring = 0;  // 0 = centre disk (the root), 1 = its children, ...

    bool operator==(const Arc&) const = default;
};

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    bool operator==(const Rect&) const = default;
};

// One treemap tile. A rest tile has node NO_NODE and kind Other; go by its parent.
struct Tile {
    uint32_t target = TARGET_NODE;
    NodeId node = NO_NODE;
    uint64_t bytes = 0;
    NodeId parent = NO_NODE;  // node whose rectangle this tile divides; the root itself for the root tile
    Rect rect;                // full rectangle, relative to the chart area's top-left corner
    uint32_t count = 1;
    uint32_t color_index = NO_COLOR;  // position among the depth-1 tiles, inherited below; NO_COLOR for the root
    bool has_header = false;          // a title strip of `header` height at the top; children lie below it
    Kind kind = Kind::Other;
    uint8_t depth = 0;  // 0 = root tile

    bool operator==(const Tile&) const = default;
    static constexpr uint32_t NO_COLOR = 0xFFFFFFFFu;
};

struct TreemapParams {
    float min_area = 36.0f;  // smaller children merge into the rest tile; least inner area to be divided
    float header = 16.0f;    // height of a title strip
    float pad = 2.0f;        // inset of a tile's children from each edge
    uint8_t max_depth = 6;   // deepest tile depth laid out
};

struct SizedChild {
    NodeId node;
    uint64_t bytes;
    bool operator==(const SizedChild&) const = default;
};

// Children of `parent` that are not REMOVED and have allocated bytes, largest first; equal sizes keep their
// child-range order. Cost: O(child_count), plus a stable sort when the range is out of size order.
std::vector<SizedChild> sized_children(std::span<const Node> nodes, NodeId parent);

// Segments of `root` and its descendants down to ring `max_depth`, ordered by ring, then start angle; the
// centre disk comes first. Children narrower than `min_angle` (radians) merge into one rest segment per
// parent; a min_angle of 0 or less merges nothing. Cost: one pass over the children of every node that gets
// a segment and is divided; the output is bounded by 2*pi / min_angle per ring, not by the tree.
std::vector<Arc> sunburst(const Tree& tree, NodeId root, uint8_t max_depth, float min_angle);

// Index of the segment on `ring` that covers `angle` (any finite value; reduced to [0, 2*pi) first), or
// none: uncovered angles, the gap left by a directory's own blocks, rings past the deepest, a non-finite angle.
// `arcs` must be in the order sunburst() returns. Cost: O(log n).
std::optional<std::size_t> sunburst_hit(std::span<const Arc> arcs, uint8_t ring, float angle);

// Root tile over (0, 0, width, height) (negative sizes clamp to 0) followed by the nested tiles in
// pre-order: each tile before its descendants, siblings largest first with the rest tile last. A child tile
// lies inside its parent's rectangle, so searching back to front finds the innermost tile.
// Cost: linear in the children of the nodes that are divided; tile count is bounded by area / min_area.
std::vector<Tile> treemap(const Tree& tree, NodeId root, float width, float height, const TreemapParams& params);

}  // namespace qorv::layout
