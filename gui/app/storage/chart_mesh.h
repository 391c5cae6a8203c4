// Triangle meshes of the chart for the scene graph: sunburst segments and treemap tiles as coloured
// vertices, built once per cache key and recoloured in place on hover, colouring or theme changes.
// Also the colour conversion both render paths share, and the profile lines' duration format.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/app/storage/chart.h"

namespace qorv::chart {

struct Rgba8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    bool operator==(const Rgba8&) const = default;
};

struct Rgb {
    float r = 0;
    float g = 0;
    float b = 0;
};
// The usual HSL to RGB conversion; every channel in [0, 1].
Rgb to_rgb(const Hsla& c);
// Straight (not premultiplied) 8-bit channels, rounded.
Rgba8 to_rgba8(const Hsla& c);
// Premultiplied by alpha, as the scene graph's vertex-colour material blends.
Rgba8 premultiplied(const Hsla& c);

// Relative luminance of an opaque colour (sRGB channels linearised, weighted 0.2126, 0.7152, 0.0722),
// and the contrast ratio of two such luminances, (lighter + 0.05) / (darker + 0.05).
float luminance(const Hsla& c);
float contrast(float luminance_a, float luminance_b);
// Label text on a tile: black or white, whichever stands out more against the tile. Only the pure
// pair reaches 4.5:1 on every tile colour (a near-black and near-white pair leaves about 4:1 at the
// mid-grey luminance where the two meet).
inline constexpr Hsla LABEL_DARK{0, 0, 0, 1};
inline constexpr Hsla LABEL_LIGHT{0, 0, 1, 1};
Hsla label_color(const Hsla& tile);

// Same layout as QSGGeometry::ColoredPoint2D, so a mesh is copied into the geometry as it is.
struct MeshVertex {
    float x = 0;
    float y = 0;
    Rgba8 color;
};
static_assert(sizeof(MeshVertex) == 12);

// Triangles of a list of items. Item i owns the vertices [item_start[i], item_start[i + 1]); an item
// without a shape owns none.
struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> item_start{0};

    size_t items() const { return item_start.size() - 1; }
    // Cost: the item's vertices.
    void set_color(size_t item, Rgba8 c);
    // colors[i] for item i; extra colours are ignored, missing ones leave the item as it was.
    void recolor(std::span<const Rgba8> colors);
};

// Largest distance between a drawn arc and the true circle, in pixels: well under what the 4× layer
// sampling can show.
inline constexpr float ARC_TOLERANCE_PX = 0.15f;

// Angle steps needed for an arc of `span` radians at radius `r` so that no chord strays more than the
// tolerance from the circle; at least `min_steps`.
uint32_t arc_steps(float span, float r, uint32_t min_steps);

// One item per outline (in window pixels), vertices relative to the origin (ox, oy): a ring segment
// as a strip of quads between its inner and outer arc, the centre disk as a fan. Colours start black.
// Cost: linear in the steps of all arcs.
Mesh sunburst_mesh(std::span<const std::optional<Outline>> outlines, float ox, float oy);

// One quad per rectangle (window pixels), relative to (ox, oy), filled with its colour.
Mesh rect_mesh(std::span<const layout::Rect> rects, std::span<const Rgba8> colors, float ox, float oy);

// The hover outline: four bars of `width` just inside the rectangle.
std::vector<layout::Rect> frame_rects(const layout::Rect& r, float width);

}  // namespace qorv::chart
