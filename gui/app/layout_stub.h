// Chart geometry records, used until the engine's layout module is on this branch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/tree.h"

namespace qorv::layout {

inline constexpr float TAU = 6.2831855f;
inline constexpr uint32_t TARGET_REST = 0;
inline constexpr uint32_t TARGET_NODE = 1;

// Nodes are referred to by id, and bytes and kind are stored by value, so an arc does not follow
// later changes of the tree.
struct Arc {
    uint32_t target = TARGET_NODE;
    NodeId node = NO_NODE;
    uint64_t bytes = 0;
    NodeId parent = NO_NODE;
    float start = 0.0f;
    float end = 0.0f;
    uint32_t count = 1;
    Kind kind = Kind::Other;
    uint8_t ring = 0;
};

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

struct Tile {
    uint32_t target = TARGET_NODE;
    NodeId node = NO_NODE;
    uint64_t bytes = 0;
    NodeId parent = NO_NODE;
    Rect rect;
    uint32_t count = 1;
    // NO_COLOR may be declared further down, because default member initializers see the complete
    // class.
    uint32_t color_index = NO_COLOR;
    bool has_header = false;
    Kind kind = Kind::Other;
    uint8_t depth = 0;

    // All bits set, which leaves index 0 usable as a real colour.
    static constexpr uint32_t NO_COLOR = 0xFFFFFFFFu;
};

struct TreemapParams {
    float min_area = 36.0f;
    float header = 16.0f;
    float pad = 2.0f;
    uint8_t max_depth = 6;
};

std::vector<Arc> sunburst(const Tree& tree, NodeId root, uint8_t max_depth, float min_angle);
// The hit is a position in `arcs`, not a node id; it is optional because 0 is a valid position.
std::optional<std::size_t> sunburst_hit(std::span<const Arc> arcs, uint8_t ring, float angle);
std::vector<Tile> treemap(const Tree& tree, NodeId root, float width, float height, const TreemapParams& params);

}  // namespace qorv::layout
