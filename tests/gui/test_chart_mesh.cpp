/*
 * Converts HSL colours to bytes and turns chart outlines and rectangles into triangle meshes, then
 * judges the result by its geometry instead of by fixed vertex lists. The area helper walks the
 * index list, so a lost or doubled triangle shows up as a wrong sum. item_start holds the first
 * vertex of each item plus a closing entry: item k owns the vertices from item_start[k] up to
 * item_start[k + 1]. The checks for empty items and for recolouring rest on that range.
 */
#include "gui/app/storage/chart_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qorv::chart {
namespace {

// Hue is a fraction of a full turn, so 1/3 is green and 2/3 is blue. Channels are rounded, not
// cut: 0.9 * 255 = 229.5 becomes 230.
TEST(Colour, HslToBytesMatchesTheUsualConversion) {
    EXPECT_EQ(to_rgba8({0, 0, 0.9f, 1}), (Rgba8{230, 230, 230, 255}));
    EXPECT_EQ(to_rgba8({0, 1, 0.5f, 1}), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(to_rgba8({1.0f / 3, 1, 0.5f, 1}), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(to_rgba8({2.0f / 3, 1, 0.25f, 1}), (Rgba8{0, 0, 128, 255}));
    // The file-type colour of an image in a light theme.
    EXPECT_EQ(to_rgba8({0.14f, 0.70f, 0.56f, 1}), (Rgba8{221, 196, 64, 255}));
    EXPECT_EQ(premultiplied({0, 0, 1, 0.9f}), (Rgba8{230, 230, 230, 230}));
}

// Sum of the absolute triangle areas.
double area(const Mesh& m) {
    double sum = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const MeshVertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]],
                         &c = m.vertices[m.indices[i + 2]];
        // Half the cross product of two edges. The absolute value makes the winding irrelevant,
        // and overlapping triangles count twice.
        sum += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
    }
    return sum;
}

TEST(SunburstMesh, CoversEachSegmentWithinItsBand) {
    const Outline ring{100, 80, 40, 60, 0.5f, 2.0f, 1};
    const Outline disk{100, 80, 0, 30, 0, 6.2831855f, 4};
    std::vector<std::optional<Outline>> outlines{disk, std::nullopt, ring};
    // Relative to an origin of (10, 20).
    Mesh m = sunburst_mesh(outlines, 10, 20);
    ASSERT_EQ(m.items(), 3u);
    EXPECT_EQ(m.item_start[1], m.item_start[2]) << "no outline, no vertices";

    // A ring sector has half its angle times the difference of the squared radii: 0.5 * (3600 -
    // 1600) * 1.5 = 1500.
    const double ring_area = 0.5 * (60.0 * 60 - 40.0 * 40) * 1.5;
    const double disk_area = std::numbers::pi * 30 * 30;
    EXPECT_NEAR(area(m), ring_area + disk_area, (ring_area + disk_area) * 0.01) << "chords cut a little off";

    for (uint32_t v = m.item_start[2]; v < m.item_start[3]; ++v) {
        // The centre (100, 80) less the origin (10, 20) is (90, 60).
        const float dx = m.vertices[v].x - 90, dy = m.vertices[v].y - 60;
        const float r = std::sqrt(dx * dx + dy * dy);
        EXPECT_TRUE(std::abs(r - 40) < 1e-3f || std::abs(r - 60) < 1e-3f) << r;
        // Swapped arguments with a negated dy measure the angle clockwise from straight up, as y
        // grows downwards.
        float a = std::atan2(dx, -dy);
        EXPECT_GE(a, 0.5f - 1e-5f);
        EXPECT_LE(a, 2.0f + 1e-5f);
    }
    // The fan starts at the disk's centre.
    EXPECT_FLOAT_EQ(m.vertices[0].x, 90);
    EXPECT_FLOAT_EQ(m.vertices[0].y, 60);
}

TEST(SunburstMesh, StepsKeepChordsWithinTheTolerance) {
    for (float r : {5.0f, 50.0f, 400.0f}) {
        const float span = 3.0f;
        const uint32_t n = arc_steps(span, r, 1);
        const float step = span / static_cast<float>(n);
        // This is the largest gap between an arc and its chord, found at the chord's middle.
        EXPECT_LE(r * (1 - std::cos(step / 2)), ARC_TOLERANCE_PX + 1e-4f) << r;
        EXPECT_GT(r * (1 - std::cos(span / static_cast<float>(n - 1) / 2)), ARC_TOLERANCE_PX * 0.5f) << "not wasteful";
    }
    EXPECT_EQ(arc_steps(0.001f, 10, 1), 1u);
    EXPECT_EQ(arc_steps(0.001f, 10, 3), 3u) << "never fewer than the outline's pieces";
    EXPECT_EQ(arc_steps(std::nanf(""), 10, 1), 1u);
}

TEST(Mesh, RecolourTouchesOnlyTheItemsOwnVertices) {
    const layout::Rect rects[] = {{0, 0, 10, 10}, {0, 0, 0, 5}, {10, 0, 5, 5}};
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    Mesh m = rect_mesh(rects, std::vector<Rgba8>{red, red, red}, 0, 0);
    ASSERT_EQ(m.items(), 3u);
    EXPECT_EQ(m.item_start[2] - m.item_start[1], 0u) << "an empty rectangle gets no quad";
    EXPECT_DOUBLE_EQ(area(m), 125.0);
    m.recolor(std::vector<Rgba8>{red, red, blue});
    for (uint32_t v = 0; v < m.vertices.size(); ++v)
        EXPECT_EQ(m.vertices[v].color, v < m.item_start[2] ? red : blue) << v;
}

TEST(Mesh, FrameBarsStayInsideAndDoNotOverlap) {
    // Two bars of 2 px would need 4 px of height, so in this 3 px box they have to be cut: 30 * 3
    // = 90.
    auto bars = frame_rects({10, 20, 30, 3}, 2);
    double sum = 0;
    for (const auto& b : bars) {
        EXPECT_GE(b.x, 10);
        EXPECT_LE(b.x + b.w, 40);
        EXPECT_GE(b.h, 0);
        sum += double(b.w) * b.h;
    }
    EXPECT_DOUBLE_EQ(sum, 90.0) << "a 3 px high box is covered once, not twice";
}

}  // namespace
}  // namespace qorv::chart
