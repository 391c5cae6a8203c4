// Chart decisions without a toolkit: colours, sunburst radii and segment outlines, the treemap's
// tile cache, paint lists and labels, and the pointer hit test. The painter only draws what these give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/category.h"
#include "gui/app/state.h"
#include "gui/app/storage/mode_state.h"

namespace qorv::chart {

struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 1;
    bool operator==(const Hsla&) const = default;
};

struct HueSat {
    float hue = 0;
    float sat = 0;
};
HueSat category_hue(Category c);
HueSat mark_hue(Mark m);

// Colour of one chart item (ring or tile depth in hit.ring; target 0 or 1). `hue` is used by the
// structure colouring only. Pure.
Hsla segment_color(const Tree& tree, const Hit& hit, ColorMode mode, bool dark, bool highlight, float hue,
                   std::optional<Mark> mark);

// Fixed-lightness swatches of the two legends.
Hsla category_swatch(Category c, bool dark);
Hsla mark_swatch(Mark m, bool dark);

// Mark of the nearest marked node from `start` upwards (itself included, past the chart root up
// to node 0). An empty map gives none without walking. Cost: O(depth) lookups.
std::optional<Mark> mark_of(const Tree& tree, const MarkMap& marks, NodeId start);

// Hue of a sunburst segment from its own (not inset) angles, and of a treemap tile by colour index.
float arc_hue(const layout::Arc& a);
float tile_hue(const layout::Tile& t);

// Whether `hover` highlights the item: a node by node, a rest item by its parent.
bool highlights(const Hit& hover, uint32_t target, NodeId node, NodeId parent);

// ---- Sunburst geometry, shared by the painter and the hit test ----------------------------------

// Largest ring among the arcs, at least 1.
uint32_t max_ring(const std::vector<layout::Arc>& arcs);

struct Radii {
    float cx = 0;
    float cy = 0;
    float outer = 0;  // R
    float hole = 0;   // t
    float ring_width = 0;
};
Radii radii(const ChartBounds& b, uint32_t max_ring);

struct Band {
    float inner = 0;
    float outer = 0;
};
// Ring 0 is the centre disk; other rings are one pixel apart.
Band ring_band(const Radii& r, uint8_t ring);

// The widest a line of the centre label may be: the chord of the centre disk (less a margin of
// CENTRE_MARGIN) at half_height above and below the centre, where the label block's outer edges lie.
// 0 when the block does not fit at all.
inline constexpr float CENTRE_MARGIN = 4;
float centre_text_width(float hole, float half_height);

// A segment's filled outline: the outer arc from `start` to `end` (already inset) in `pieces`
// pieces of at most a quarter turn, back along the inner arc, or to the centre when inner is 0.
struct Outline {
    float cx = 0;
    float cy = 0;
    float inner = 0;
    float outer = 0;
    float start = 0;
    float end = 0;
    uint32_t pieces = 1;
    bool operator==(const Outline&) const = default;
};
// None when the inset leaves nothing or the band is empty.
std::optional<Outline> segment_outline(const layout::Arc& arc, const Radii& r);

// The outline as path commands: ArcTo is an SVG-style elliptical arc to (x, y) with equal radii,
// no rotation, small arc, and the given sweep (true = clockwise on screen).
struct PathCmd {
    enum class Op : uint8_t { MoveTo, ArcTo, LineTo, Close };
    Op op = Op::MoveTo;
    float x = 0;
    float y = 0;
    float radius = 0;
    bool sweep = false;
    bool operator==(const PathCmd&) const = default;
};
std::vector<PathCmd> path_commands(const Outline& o);

// ---- Paint caches --------------------------------------------------------------------------------

// Sunburst outlines for one layout generation and bounds (compared exactly).
struct PathKey {
    ChartBounds bounds;
    uint64_t generation = 0;
    bool operator==(const PathKey&) const = default;
};
struct PathCache {
    std::optional<PathKey> key;
    std::vector<std::optional<Outline>> paths;
};
// Rebuilds the outlines unless the key matches. Returns whether it rebuilt.
bool refresh_path_cache(PathCache& cache, const std::vector<layout::Arc>& arcs, const ChartBounds& b,
                        uint64_t generation);

inline constexpr layout::TreemapParams TREEMAP_PARAMS{36.0f, 16.0f, 2.0f, 6};

// Size rounded half away from zero and saturated to i32; not-a-number gives 0.
int32_t round_px(float v);
// Stores nothing but lays out again unless (generation, rounded size) matches. Returns whether it did.
bool refresh_tile_cache(TileCache& cache, const Tree& tree, NodeId focus, uint64_t generation, float w, float h);

// ---- Paint lists ---------------------------------------------------------------------------------

// Colour of every arc in list order, for the current colouring, hover and marks.
std::vector<Hsla> sunburst_colors(const Tree& tree, const std::vector<layout::Arc>& arcs, const Hit& hover,
                                  const Marks& marks, ColorMode mode, bool dark);

struct TileLabel {
    std::string text;
    float x = 0;  // baseline box origin, window pixels
    float y = 0;
    layout::Rect clip;  // window pixels
    Hsla color;
};
inline constexpr float TILE_FONT_PX = 11;
inline constexpr float TILE_LINE_PX = 14;

struct TilePaint {
    layout::Rect rect;  // window pixels, leaves inset by half a pixel
    Hsla color;
    std::optional<TileLabel> label;
};
struct TreemapPaint {
    std::vector<TilePaint> tiles;           // every tile but the root, in list order
    std::optional<layout::Rect> outline;    // hover outline, 2 px border in OUTLINE_COLOR
};
inline constexpr Hsla OUTLINE_COLOR{0, 0, 1, 0.9f};
inline constexpr float OUTLINE_WIDTH = 2;

TreemapPaint treemap_paint(const Tree& tree, const std::vector<layout::Tile>& tiles, const ChartBounds& b,
                           const Hit& hover, const Marks& marks, ColorMode mode, bool dark);

// Text of a tile: the node's name decoded, or "… {count}" for a rest tile.
std::string tile_text(const Tree& tree, const layout::Tile& t);

// ---- Hit test ------------------------------------------------------------------------------------

// The chart item under the window point (x, y), or none. Pure.
std::optional<Hit> hit_test(const ChartBounds& b, const TileCache& tiles, const Ready& ready, float x, float y);

}  // namespace qorv::chart
