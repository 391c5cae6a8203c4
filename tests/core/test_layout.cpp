#include "core/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>

#include "support/tree_builder.h"

namespace qorv::layout {
void PrintTo(const Arc& a, std::ostream* os) {
    *os << "Arc{t" << a.target << " node " << a.node << " bytes " << a.bytes << " parent " << a.parent << " ["
        << a.start << ", " << a.end << ") count " << a.count << " kind " << int(a.kind) << " ring " << int(a.ring)
        << "}";
}
void PrintTo(const Tile& t, std::ostream* os) {
    *os << "Tile{t" << t.target << " node " << t.node << " bytes " << t.bytes << " parent " << t.parent << " ("
        << t.rect.x << ", " << t.rect.y << ", " << t.rect.w << ", " << t.rect.h << ") count " << t.count
        << " color " << t.color_index << " header " << t.has_header << " kind " << int(t.kind) << " depth "
        << int(t.depth) << "}";
}
}  // namespace qorv::layout

namespace {

using namespace qorv;
using namespace qorv::testing;
using layout::Arc;
using layout::Rect;
using layout::Tile;
using layout::TreemapParams;

constexpr float HALF_DEGREE = 0.008726646f;
constexpr float PI_F = std::numbers::pi_v<float>;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

std::vector<Arc> on_ring(const std::vector<Arc>& arcs, uint8_t ring) {
    std::vector<Arc> out;
    for (const Arc& a : arcs)
        if (a.ring == ring) out.push_back(a);
    return out;
}

NodeId child_named(const Tree& t, NodeId parent, std::string_view name) {
    for (NodeId c : t.children(parent))
        if (t.name(c) == name) return c;
    ADD_FAILURE() << "no child " << name;
    return NO_NODE;
}

// ---------------------------------------------------------------- sized_children

TEST(SizedChildren, SkipsRemovedAndEmptyAndSortsStably) {
    Tree t = build_tree({dir("/r", {file("a", 50), file("b", 30), file("c", 30), file("z", 0), file("d", 10)})});
    // a=2 b=3 c=4 d=5 z=6; make d the largest and drop a, as a graft and a removal could.
    t.remove(2);
    t.nodes[5].disk_bytes = 90;
    auto got = layout::sized_children(t.nodes, 1);
    std::vector<layout::SizedChild> want{{5, 90}, {3, 30}, {4, 30}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(layout::sized_children(t.nodes, 3).empty());  // a file has no child range
}

// ---------------------------------------------------------------- sunburst

TEST(Sunburst, CentreDiskAlone) {
    struct Case {
        const char* name;
        Tree tree;
        uint8_t depth;
    };
    Tree removed = build_tree({dir("/r", {file("a", 0), file("b", 5)}, 4)});
    removed.remove(child_named(removed, 1, "b"));
    std::vector<Case> cases;
    cases.push_back({"root without bytes", build_tree({dir("/r")}), 6});
    cases.push_back({"depth 0", build_tree({dir("/r", {file("a", 10)})}), 0});
    cases.push_back({"file root", build_tree({file("/f", 10)}), 6});
    cases.push_back({"children empty or removed", std::move(removed), 6});
    cases.push_back({"hard links only",
                     build_tree({dir("/r", {with_flags(file("h", 0), HARDLINK_COUNTED)}, 8)}), 6});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node& r = c.tree.node(1);
        auto arcs = layout::sunburst(c.tree, 1, c.depth, HALF_DEGREE);
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_EQ(arcs[0], (Arc{layout::TARGET_NODE, 1, r.disk_bytes, 1, 0.0f, layout::TAU, 1, r.node_kind(), 0}));
    }
}

TEST(Sunburst, OwnBlocksLeaveGapAtEndOfSpan) {
    Tree t = build_tree({dir("/r", {file("a", 60), file("b", 40)}, 50)});  // 150 = 50 own + 100
    auto arcs = layout::sunburst(t, 1, 6, HALF_DEGREE);
    auto ring1 = on_ring(arcs, 1);
    ASSERT_EQ(ring1.size(), 2u);
    EXPECT_FLOAT_EQ(ring1[1].end, layout::TAU * 100.0f / 150.0f);
    EXPECT_EQ(ring1[0].parent, 1u);
    EXPECT_FALSE(layout::sunburst_hit(arcs, 1, layout::TAU * 0.8f).has_value());
    EXPECT_FALSE(layout::sunburst_hit(arcs, 1, ring1[1].end).has_value());
    EXPECT_EQ(layout::sunburst_hit(arcs, 1, std::nextafter(ring1[1].end, 0.0f)), std::optional<size_t>(2));
}

TEST(Sunburst, MinAngleSplitsNodeSegmentsFromRest) {
    Tree t = build_tree({dir("/r", {file("a", 40), file("b", 30), dir("c", {file("x", 20)}), file("d", 6),
                                    file("e", 4)})});
    const NodeId c = child_named(t, 1, "c");
    const double scale = double(layout::TAU) / 100.0;
    const float c_angle = float(20 * scale);

    struct Case {
        const char* name;
        float min_angle;
        size_t nodes;        // node segments on ring 1
        uint32_t rest;       // children in the rest segment
        uint64_t rest_bytes;
    };
    const Case cases[] = {
        {"equal to the third child's angle keeps it", c_angle, 3, 2, 10},
        {"just above it merges it", std::nextafter(c_angle, INF), 2, 3, 30},
        {"zero merges nothing", 0.0f, 5, 0, 0},
        {"negative merges nothing", -1.0f, 5, 0, 0},
        {"NaN merges nothing", NaN, 5, 0, 0},
        {"infinity merges everything", INF, 0, 5, 100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto arcs = layout::sunburst(t, 1, 6, k.min_angle);
        auto ring1 = on_ring(arcs, 1);
        ASSERT_EQ(ring1.size(), k.nodes + (k.rest ? 1 : 0));
        for (size_t i = 0; i < k.nodes; ++i) {
            EXPECT_EQ(ring1[i].target, layout::TARGET_NODE);
            EXPECT_EQ(ring1[i].node, t.children(1)[i]);
            EXPECT_EQ(ring1[i].count, 1u);
        }
        if (k.rest) {
            const Arc& r = ring1.back();
            EXPECT_EQ(r.target, layout::TARGET_REST);
            EXPECT_EQ(r.node, NO_NODE);
            EXPECT_EQ(r.parent, 1u);
            EXPECT_EQ(r.count, k.rest);
            EXPECT_EQ(r.bytes, k.rest_bytes);
            EXPECT_EQ(r.kind, Kind::Other);
            EXPECT_EQ(r.start, k.nodes ? ring1[k.nodes - 1].end : 0.0f);
            EXPECT_NEAR(r.end - r.start, float(double(k.rest_bytes) * scale), 1e-6f);
        }
        // The folder c is divided exactly when it has a segment of its own.
        bool c_divided = !on_ring(arcs, 2).empty();
        EXPECT_EQ(c_divided, k.nodes >= 3);
        if (c_divided) {
            EXPECT_EQ(on_ring(arcs, 2)[0].parent, c);
        }
    }
    // The rest may be narrower than the minimum angle.
    auto ring1 = on_ring(layout::sunburst(t, 1, 6, c_angle), 1);
    EXPECT_LT(ring1.back().end - ring1.back().start, c_angle);
}

TEST(Sunburst, EqualSizesKeepRangeOrderAcrossRings) {
    Tree t = build_tree({dir("/r", {dir("p", {file("1", 5), file("2", 5)}), dir("q", {file("1", 5), file("2", 5)}),
                                    file("s", 10)})});
    auto arcs = layout::sunburst(t, 1, 6, HALF_DEGREE);
    std::vector<NodeId> order;
    for (const Arc& a : arcs) order.push_back(a.node);
    // Ring 1: p, q, s (ids 2, 3, 4); ring 2: p's children 5, 6 then q's 7, 8.
    EXPECT_EQ(order, (std::vector<NodeId>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Out-of-order sizes are sorted, ties still in range order: s grows past the others.
    t.nodes[4].disk_bytes = 30;
    t.nodes[1].disk_bytes = 50;
    order.clear();
    for (const Arc& a : on_ring(layout::sunburst(t, 1, 6, HALF_DEGREE), 1)) order.push_back(a.node);
    EXPECT_EQ(order, (std::vector<NodeId>{4, 2, 3}));
}

TEST(Sunburst, RemovedChildLeavesNoSegmentAndSiblingsResort) {
    // a (100: a1 60, a2 40) before b (80); removing a1 makes a smaller than b.
    Tree t = build_tree({dir("/r", {dir("a", {file("a1", 60), file("a2", 40)}), file("b", 80)})});
    const NodeId a = child_named(t, 1, "a"), b = child_named(t, 1, "b"), a1 = child_named(t, a, "a1");
    t.remove(a1);
    auto arcs = layout::sunburst(t, 1, 6, HALF_DEGREE);
    for (const Arc& x : arcs) EXPECT_NE(x.node, a1);
    auto ring1 = on_ring(arcs, 1);
    ASSERT_EQ(ring1.size(), 2u);
    EXPECT_EQ(ring1[0].node, b);
    EXPECT_EQ(ring1[1].node, a);
    auto ring2 = on_ring(arcs, 2);
    ASSERT_EQ(ring2.size(), 1u);
    EXPECT_EQ(ring2[0].start, ring1[1].start);  // a2 fills all of a's span
    EXPECT_EQ(ring2[0].end, ring1[1].end);
}

TEST(Sunburst, DeepestRingIsDrawnButNotDivided) {
    Tree t = build_tree({dir("/r", {dir("a", {dir("b", {dir("c", {file("f", 10)})})})})});
    for (uint8_t depth : {1, 2, 3}) {
        auto arcs = layout::sunburst(t, 1, depth, HALF_DEGREE);
        ASSERT_EQ(arcs.size(), size_t{depth} + 1u);
        EXPECT_EQ(arcs.back().ring, depth);
        EXPECT_EQ(arcs.back().kind, Kind::Dir);
    }
}

TEST(Sunburst, OneRingHoldsAtMostTwoPiOverMinAngle) {
    // 700 children just above half a degree each, then 3000 far below it.
    std::vector<Entry> kids;
    for (int i = 0; i < 700; ++i) kids.push_back(file("a" + std::to_string(i), 1000));
    for (int i = 0; i < 3000; ++i) kids.push_back(file("b" + std::to_string(i), 1));
    Tree t = build_tree({dir("/r", std::move(kids))});
    auto ring1 = on_ring(layout::sunburst(t, 1, 6, HALF_DEGREE), 1);
    ASSERT_GE(ring1.size(), 2u);
    const Arc& rest = ring1.back();
    ASSERT_EQ(rest.target, layout::TARGET_REST);
    EXPECT_EQ(ring1.size() - 1, 700u);
    uint64_t bytes = rest.bytes;
    for (size_t i = 0; i + 1 < ring1.size(); ++i) {
        EXPECT_GE(ring1[i].end - ring1[i].start, HALF_DEGREE * 0.999f);
        bytes += ring1[i].bytes;
    }
    EXPECT_EQ(rest.count, 3000u);
    EXPECT_EQ(bytes, t.node(1).disk_bytes);
    EXPECT_LE(rest.end, layout::TAU);
}

// ---------------------------------------------------------------- sunburst_hit

TEST(SunburstHit, RingsAnglesAndBorders) {
    // Ring 1: a [0, pi), b [pi, 3pi/2), c [3pi/2, 2pi); ring 2: a's halves.
    Tree t = build_tree({dir("/r", {dir("a", {file("x", 100), file("y", 100)}), file("b", 100), file("c", 100)})});
    auto arcs = layout::sunburst(t, 1, 6, HALF_DEGREE);
    ASSERT_EQ(arcs.size(), 6u);  // centre, a, b, c, x, y
    const size_t A = 1, B = 2, C = 3, X = 4, Y = 5;
    ASSERT_EQ(arcs[B].start, PI_F);
    struct Case {
        uint8_t ring;
        float angle;
        std::optional<size_t> want;
    };
    const Case cases[] = {
        {0, 1.0f, 0},
        {0, -3.0f, 0},
        {1, 0.0f, A},
        {1, layout::TAU, A},                        // a full turn is 0
        {1, -PI_F / 2, C},                          // -pi/2 is 3pi/2
        {1, std::nextafter(PI_F, 0.0f), A},         // just before the border
        {1, PI_F, B},                               // a border belongs to the segment starting there
        {1, arcs[C].start, C},
        {1, -1e-9f, C},                             // wraps to just below a full turn
        {1, layout::TAU + 0.5f, A},
        {1, 3 * layout::TAU + PI_F * 1.25f, B},
        {2, 0.1f, X},
        {2, arcs[Y].start, Y},
        {2, PI_F + 0.1f, std::nullopt},             // nothing on ring 2 over b
        {3, 0.1f, std::nullopt},                    // past the deepest ring
        {255, 0.1f, std::nullopt},
        {1, NaN, std::nullopt},
        {1, INF, std::nullopt},
        {1, -INF, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ring " << int(c.ring) << " angle " << c.angle);
        EXPECT_EQ(layout::sunburst_hit(arcs, c.ring, c.angle), c.want);
    }
    EXPECT_FALSE(layout::sunburst_hit({}, 0, 0.0f).has_value());
}

// ---------------------------------------------------------------- treemap

TreemapParams flat_params(float min_area = 0.0f, uint8_t max_depth = 1) { return {min_area, 16.0f, 0.0f, max_depth}; }

void expect_rect(const Rect& got, Rect want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.w, want.w, 1e-5f);
    EXPECT_NEAR(got.h, want.h, 1e-5f);
}

TEST(Treemap, RootTileAlone) {
    struct Case {
        const char* name;
        Tree tree;
        float w, h;
        uint8_t max_depth;
        Rect rect;
    };
    auto with_files = [] { return build_tree({dir("/r", {file("a", 10), file("b", 5)})}); };
    std::vector<Case> cases;
    cases.push_back({"width 0", with_files(), 0, 50, 6, {0, 0, 0, 50}});
    cases.push_back({"height 0", with_files(), 80, 0, 6, {0, 0, 80, 0}});
    cases.push_back({"negative size", with_files(), -5, -1, 6, {0, 0, 0, 0}});
    cases.push_back({"max depth 0", with_files(), 80, 50, 0, {0, 0, 80, 50}});
    cases.push_back({"file root", build_tree({file("/f", 10)}), 80, 50, 6, {0, 0, 80, 50}});
    cases.push_back({"empty folder", build_tree({dir("/r", {}, 4096)}), 80, 50, 6, {0, 0, 80, 50}});
    cases.push_back({"only empty children", build_tree({dir("/r", {file("z", 0)})}), 80, 50, 6, {0, 0, 80, 50}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreemapParams p;
        p.max_depth = c.max_depth;
        auto tiles = layout::treemap(c.tree, 1, c.w, c.h, p);
        ASSERT_EQ(tiles.size(), 1u);
        const Node& r = c.tree.node(1);
        EXPECT_EQ(tiles[0], (Tile{layout::TARGET_NODE, 1, r.disk_bytes, 1, c.rect, 1, Tile::NO_COLOR, false,
                                  r.node_kind(), 0}));
    }
}

TEST(Treemap, SquarifiesKnownInputs) {
    struct Case {
        const char* name;
        std::vector<uint64_t> sizes;
        float w, h;
        std::vector<Rect> want;
    };
    const float t1 = 7.0f / 3.0f;  // strip height of the second row
    const Case cases[] = {
        {"two equal in a square tie into one column", {50, 50}, 10, 10, {{0, 0, 10, 5}, {0, 5, 10, 5}}},
        {"classic 6 6 4 3 2 2 1 in 6 x 4",
         {6, 6, 4, 3, 2, 2, 1},
         6,
         4,
         {{0, 0, 3, 2},
          {0, 2, 3, 2},
          {3, 0, 4 / t1, t1},
          {3 + 4 / t1, 0, 3 / t1, t1},
          {3, t1, 1.2f, 4 - t1},
          {4.2f, t1, 1.2f, 4 - t1},
          {5.4f, t1, 0.6f, 4 - t1}}},
        {"taller than wide lays strips along the top", {30, 10}, 2, 20, {{0, 0, 2, 15}, {0, 15, 2, 5}}},
        {"one child fills the rectangle", {7}, 3, 9, {{0, 0, 3, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> kids;
        for (size_t i = 0; i < c.sizes.size(); ++i) kids.push_back(file("f" + std::to_string(i), c.sizes[i]));
        Tree t = build_tree({dir("/r", std::move(kids))});
        auto tiles = layout::treemap(t, 1, c.w, c.h, flat_params());
        ASSERT_EQ(tiles.size(), c.want.size() + 1);
        for (size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            expect_rect(tiles[i + 1].rect, c.want[i]);
            EXPECT_EQ(tiles[i + 1].color_index, i);
            EXPECT_EQ(tiles[i + 1].parent, 1u);
            EXPECT_EQ(tiles[i + 1].depth, 1u);
        }
    }
}

TEST(Treemap, MinAreaMergesSmallChildrenIntoLastRestTile) {
    // 10 x 10, scale 1 per byte: a child of 36 bytes has exactly the minimum area.
    Tree t = build_tree({dir("/r", {file("a", 40), dir("b", {file("x", 36)}), file("c", 12), file("d", 8),
                                    file("e", 4)})});
    auto tiles = layout::treemap(t, 1, 10, 10, flat_params(36.0f));
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[1].node, child_named(t, 1, "a"));
    EXPECT_EQ(tiles[2].node, child_named(t, 1, "b"));
    EXPECT_EQ(tiles[2].kind, Kind::Dir);
    const Tile& rest = tiles[3];
    EXPECT_EQ(rest.target, layout::TARGET_REST);
    EXPECT_EQ(rest.node, NO_NODE);
    EXPECT_EQ(rest.parent, 1u);
    EXPECT_EQ(rest.count, 3u);
    EXPECT_EQ(rest.bytes, 24u);
    EXPECT_EQ(rest.kind, Kind::Other);
    EXPECT_EQ(rest.color_index, 2u);  // after the two node tiles
    EXPECT_FALSE(rest.has_header);
    EXPECT_NEAR(rest.rect.w * rest.rect.h, 24.0f, 1e-4f);

    auto all = layout::treemap(t, 1, 10, 10, flat_params(0.0f));
    EXPECT_EQ(all.size(), 6u);  // min area 0: every sized child gets a tile
}

TEST(Treemap, RemovedAndEmptyChildrenGetNoTile) {
    Tree t = build_tree({dir("/r", {file("a", 30), file("b", 20), file("z", 0),
                                    with_flags(file("h", 0), HARDLINK_COUNTED)})});
    t.remove(child_named(t, 1, "b"));
    auto tiles = layout::treemap(t, 1, 10, 10, flat_params());
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[1].node, child_named(t, 1, "a"));
    expect_rect(tiles[1].rect, {0, 0, 10, 10});  // the children fill the rectangle, whatever was removed
}

TEST(Treemap, TitleStripNeedsRoomOnBothAxes) {
    // One folder fills the root's inner area; its own inner area is the chart less 2 pads on each side.
    Tree t = build_tree({dir("/r", {dir("d", {file("f", 10)})})});
    struct Case {
        float w, h;
        bool header;
    };
    const Case cases[] = {
        {108.0f, 48.0f, false},  // inner height exactly 2.5 x 16
        {108.0f, 48.5f, true},
        {48.0f, 100.0f, false},  // inner width exactly 40
        {48.5f, 100.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        auto tiles = layout::treemap(t, 1, c.w, c.h, TreemapParams{});
        ASSERT_EQ(tiles.size(), 3u);
        const Tile& d = tiles[1];
        expect_rect(d.rect, {2, 2, c.w - 4, c.h - 4});
        EXPECT_EQ(d.has_header, c.header);
        const float top = c.header ? 4 + 16 : 4;
        expect_rect(tiles[2].rect, {4, top, c.w - 8, c.h - 4 - top});
        EXPECT_EQ(tiles[2].color_index, 0u);  // inherited from d
    }
}

TEST(Treemap, DepthLimitAndSmallInnerAreaStopDivision) {
    Tree t = build_tree({dir("/r", {dir("a", {dir("b", {dir("c", {file("f", 10)})})})})});
    {
        TreemapParams p;
        p.max_depth = 2;
        auto tiles = layout::treemap(t, 1, 400, 400, p);
        ASSERT_EQ(tiles.size(), 3u);
        EXPECT_EQ(tiles[2].depth, 2u);
        EXPECT_EQ(tiles[2].kind, Kind::Dir);
        EXPECT_FALSE(tiles[2].has_header);  // never divided, so no strip either
        EXPECT_TRUE(tiles[1].has_header);
    }
    {
        // a's inner area is 6 x 6 = 36 (divided); b's inner area is 2 x 2 < 36 (not divided).
        auto tiles = layout::treemap(t, 1, 14, 14, TreemapParams{});
        ASSERT_EQ(tiles.size(), 3u);
        expect_rect(tiles[1].rect, {2, 2, 10, 10});
        expect_rect(tiles[2].rect, {4, 4, 6, 6});
    }
}

TEST(Treemap, PreOrderNestingAndColours) {
    Tree t = build_tree({dir("/r", {dir("a", {dir("a1", {file("x", 300), file("y", 200)}), file("a2", 400)}),
                                    dir("b", {file("b1", 500), file("b2", 300)}), file("c", 600)})});
    auto tiles = layout::treemap(t, 1, 600, 400, TreemapParams{});
    // Each tile follows its parent's tile, lies inside it and takes the colour of its depth-1 ancestor.
    std::vector<size_t> tile_of(t.size(), SIZE_MAX);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const Tile& tile = tiles[i];
        if (tile.target == layout::TARGET_NODE) tile_of[tile.node] = i;
        if (i == 0) continue;
        const size_t p = tile_of[tile.parent];
        ASSERT_LT(p, i);
        const Tile& parent = tiles[p];
        EXPECT_EQ(tile.depth, parent.depth + 1);
        EXPECT_GE(tile.rect.x, parent.rect.x);
        EXPECT_GE(tile.rect.y, parent.rect.y);
        EXPECT_LE(tile.rect.x + tile.rect.w, parent.rect.x + parent.rect.w + 1e-3f);
        EXPECT_LE(tile.rect.y + tile.rect.h, parent.rect.y + parent.rect.h + 1e-3f);
        if (tile.depth > 1) {
            EXPECT_EQ(tile.color_index, parent.color_index);
        }
    }
    EXPECT_EQ(tiles.size(), t.size() - 1);  // every node below the root has a tile
    EXPECT_EQ(tiles[tile_of[child_named(t, 1, "a")]].color_index, 0u);  // 900 bytes
    EXPECT_EQ(tiles[tile_of[child_named(t, 1, "b")]].color_index, 1u);  // 800
    EXPECT_EQ(tiles[tile_of[child_named(t, 1, "c")]].color_index, 2u);  // 600
}

TEST(Treemap, DegenerateRectanglesStayInside) {
    Tree t = build_tree({dir("/r", {file("a", 5), file("b", 3), file("c", 1), file("d", 1)})});
    struct Case {
        float w, h;
    };
    for (Case c : {Case{1000.0f, 0.001f}, Case{0.001f, 1000.0f}, Case{1e-3f, 1e-3f}, Case{3e7f, 3e7f}}) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        auto tiles = layout::treemap(t, 1, c.w, c.h, flat_params());
        const float area = c.w * c.h;
        if (!(area > 0.0f)) {
            EXPECT_EQ(tiles.size(), 1u);
            continue;
        }
        ASSERT_EQ(tiles.size(), 5u);
        for (size_t i = 1; i < tiles.size(); ++i) {
            const Rect& r = tiles[i].rect;
            EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h));
            EXPECT_GE(r.w, 0.0f);
            EXPECT_GE(r.h, 0.0f);
            EXPECT_LE(r.x + r.w, c.w * 1.0001f);
            EXPECT_LE(r.y + r.h, c.h * 1.0001f);
            EXPECT_NEAR(r.w * r.h, area * float(tiles[i].bytes) / 10.0f, area * 1e-4f);
        }
    }
}

// ---------------------------------------------------------------- against a literal reference
//
// The module selects children in one pass and sorts only the ones that get a place; these references sort
// every child range and walk it to the first small child. Both must agree bit for bit.

std::vector<layout::SizedChild> ref_sized(const Tree& t, NodeId parent) {
    std::vector<layout::SizedChild> out;
    const Node& p = t.node(parent);
    for (NodeId c = p.first_child; p.child_count && c < p.first_child + p.child_count; ++c)
        if (!t.node(c).has(REMOVED) && t.node(c).disk_bytes > 0) out.push_back({c, t.node(c).disk_bytes});
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.bytes > b.bytes; });
    return out;
}

void ref_children(const Tree& t, NodeId parent, uint8_t ring, uint8_t max_depth, std::vector<Arc>& out, float start,
                  float end, float min_angle) {
    auto kids = ref_sized(t, parent);
    uint64_t sum = 0;
    for (auto& k : kids) sum += k.bytes;
    if (kids.empty() || sum == 0) return;
    const double scale = double(end - start) / double(std::max(sum, t.node(parent).disk_bytes));
    float cursor = start;
    for (size_t i = 0; i < kids.size(); ++i) {
        const float angle = float(double(kids[i].bytes) * scale);
        if (min_angle > angle) {
            uint64_t rest = 0;
            for (size_t j = i; j < kids.size(); ++j) rest += kids[j].bytes;
            out.push_back({0, NO_NODE, rest, parent, cursor, cursor + std::min(float(double(rest) * scale), end - cursor),
                           uint32_t(kids.size() - i), Kind::Other, ring});
            return;
        }
        const Node& n = t.node(kids[i].node);
        Arc a{1, kids[i].node, kids[i].bytes, parent, cursor, std::min(cursor + angle, end), 1, n.node_kind(), ring};
        out.push_back(a);
        cursor = a.end;
        if (ring < max_depth && n.is_dir() && n.descendants > 0)
            ref_children(t, kids[i].node, uint8_t(ring + 1), max_depth, out, a.start, a.end, min_angle);
    }
}

std::vector<Arc> ref_sunburst(const Tree& t, NodeId root, uint8_t max_depth, float min_angle) {
    const Node& r = t.node(root);
    std::vector<Arc> out{{1, root, r.disk_bytes, root, 0.0f, layout::TAU, 1, r.node_kind(), 0}};
    if (r.disk_bytes != 0 && max_depth != 0) ref_children(t, root, 1, max_depth, out, 0.0f, layout::TAU, min_angle);
    std::stable_sort(out.begin(), out.end(), [](const Arc& a, const Arc& b) {
        if (a.ring != b.ring) return a.ring < b.ring;
        return a.start < b.start;
    });
    return out;
}

struct RefItem {
    uint32_t target;
    NodeId node;
    uint64_t bytes;
    uint32_t count;
    float area;
    Rect rect;
};

void ref_tiles(const Tree& t, NodeId parent, Rect r, uint8_t depth, uint32_t color, const TreemapParams& p,
               std::vector<Tile>& out) {
    auto kids = ref_sized(t, parent);
    uint64_t sum = 0;
    for (auto& k : kids) sum += k.bytes;
    if (kids.empty() || sum == 0) return;
    const float area = r.w * r.h;
    if (!(area > 0.0f)) return;
    const double scale = double(area) / double(sum);
    std::vector<RefItem> items;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (double(p.min_area) > double(kids[i].bytes) * scale) {
            uint64_t rest = 0;
            for (size_t j = i; j < kids.size(); ++j) rest += kids[j].bytes;
            items.push_back({0, NO_NODE, rest, uint32_t(kids.size() - i), 0, {}});
            break;
        }
        items.push_back({1, kids[i].node, kids[i].bytes, 1, 0, {}});
    }
    for (auto& it : items) it.area = float(double(it.bytes) * scale);
    float x = r.x, y = r.y, W = r.w, H = r.h;
    for (size_t i = 0; i < items.size();) {
        const float side = std::max(std::min(W, H), 1.1920929e-7f), s2 = side * side;
        auto worst = [&](float s, float lo, float hi) { return std::max(s * s / (s2 * lo), s2 * hi / (s * s)); };
        float S = items[i].area, lo = S, hi = S, w = worst(S, lo, hi);
        size_t k = i + 1;
        while (k < items.size()) {
            const float a = items[k].area;
            const float w2 = worst(S + a, std::min(lo, a), std::max(hi, a));
            if (w2 > w) break;
            S += a, lo = std::min(lo, a), hi = std::max(hi, a), w = w2, ++k;
        }
        if (W >= H) {
            const float th = H > 0 ? S / H : 0;
            float at = y;
            for (size_t j = i; j < k; ++j) {
                const float len = th > 0 ? items[j].area / th : 0;
                items[j].rect = {x, at, th, len};
                at += len;
            }
            x += th, W = std::max(W - th, 0.0f);
        } else {
            const float th = W > 0 ? S / W : 0;
            float at = x;
            for (size_t j = i; j < k; ++j) {
                const float len = th > 0 ? items[j].area / th : 0;
                items[j].rect = {at, y, len, th};
                at += len;
            }
            y += th, H = std::max(H - th, 0.0f);
        }
        i = k;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const RefItem& it = items[i];
        const uint32_t ci = depth == 1 ? uint32_t(i) : color;
        const bool node = it.target == 1;
        const bool divisible = node && depth < p.max_depth && t.node(it.node).is_dir() && t.node(it.node).descendants > 0;
        Rect in{it.rect.x + p.pad, it.rect.y + p.pad, std::max(it.rect.w - 2 * p.pad, 0.0f),
                std::max(it.rect.h - 2 * p.pad, 0.0f)};
        const bool header = divisible && in.h > 2.5f * p.header && in.w > 40.0f;
        if (header) in.y += p.header, in.h -= p.header;
        out.push_back({it.target, it.node, it.bytes, parent, it.rect, it.count, ci, header,
                       node ? t.node(it.node).node_kind() : Kind::Other, depth});
        if (divisible && in.w * in.h >= p.min_area) ref_tiles(t, it.node, in, uint8_t(depth + 1), ci, p, out);
    }
}

std::vector<Tile> ref_treemap(const Tree& t, NodeId root, float w, float h, const TreemapParams& p) {
    const Node& r = t.node(root);
    std::vector<Tile> out{{1, root, r.disk_bytes, root, {0, 0, std::max(w, 0.0f), std::max(h, 0.0f)}, 1,
                           Tile::NO_COLOR, false, r.node_kind(), 0}};
    if (p.max_depth != 0 && r.is_dir() && r.descendants > 0)
        ref_tiles(t, root, {p.pad, p.pad, std::max(w - 2 * p.pad, 0.0f), std::max(h - 2 * p.pad, 0.0f)}, 1,
                  Tile::NO_COLOR, p, out);
    return out;
}

struct Lcg {
    uint64_t s;
    uint64_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return s >> 33;
    }
    uint64_t below(uint64_t n) { return next() % n; }
};

Entry random_entry(Lcg& rng, int depth, int& budget) {
    const uint64_t roll = rng.below(100);
    if (depth == 0 || roll < 55 || budget <= 0) {
        uint64_t size = 0;
        const uint64_t kind = rng.below(10);
        if (kind == 0) return with_flags(file("h", 0), HARDLINK_COUNTED);
        if (kind < 6) size = 1 + rng.below(100);
        else if (kind < 9) size = 1 + rng.below(100000);
        else size = 1 + rng.below(1ull << 31) * rng.below(1000);
        return file("f" + std::to_string(rng.below(1000)), size);
    }
    // Mostly small folders, some wide ones so that many children fall under the limits.
    const int fan = roll < 62 ? int(rng.below(400)) : int(rng.below(12));
    std::vector<Entry> kids;
    for (int i = 0; i < fan && budget > 0; ++i, --budget) kids.push_back(random_entry(rng, depth - 1, budget));
    return dir("d" + std::to_string(rng.below(1000)), std::move(kids), rng.below(3) == 0 ? 4096 : 0);
}

TEST(LayoutReference, RandomTreesMatchLiteralAlgorithms) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Lcg rng{seed};
        int budget = 3000;
        std::vector<Entry> top;
        for (int i = 0; i < 5; ++i) top.push_back(random_entry(rng, 6, budget));
        Tree t = build_tree({dir("/r", std::move(top))});
        // Removals and rewritten sizes leave child ranges out of order and sums unlike their parents'.
        for (int i = 0; i < 6 && t.size() > 2; ++i) {
            const NodeId id = NodeId(2 + rng.below(t.size() - 2));
            if (t.is_live(id)) t.remove(id);
        }
        for (int i = 0; i < 6 && t.size() > 2; ++i) t.nodes[2 + rng.below(t.size() - 2)].disk_bytes = rng.below(1u << 20);

        std::vector<NodeId> roots_to_try{1};
        for (NodeId id = 2; id < t.size() && roots_to_try.size() < 4; id += 1 + NodeId(rng.below(50)))
            if (t.node(id).is_dir() && t.is_live(id)) roots_to_try.push_back(id);
        for (NodeId root : roots_to_try) {
            for (float min_angle : {HALF_DEGREE, 0.0f, 0.05f, -1.0f, 1e-6f}) {
                for (uint8_t depth : {6, 10, 2}) {
                    auto want = ref_sunburst(t, root, depth, min_angle);
                    ASSERT_EQ(layout::sunburst(t, root, depth, min_angle), want)
                        << "root " << root << " angle " << min_angle << " depth " << int(depth);
                    // Every node segment is found again by its own middle angle.
                    for (size_t i = 0; i < want.size(); ++i) {
                        const Arc& a = want[i];
                        if (a.end - a.start < 1e-5f) continue;
                        auto hit = layout::sunburst_hit(want, a.ring, a.start + (a.end - a.start) * 0.5f);
                        ASSERT_EQ(hit, std::optional<size_t>(i));
                    }
                }
            }
            for (TreemapParams p : {TreemapParams{}, TreemapParams{0.0f, 16, 2, 6}, TreemapParams{500.0f, 10, 1, 10},
                                    TreemapParams{1.0f, 0, 0, 3}}) {
                for (auto [w, h] : {std::pair{1200.0f, 820.0f}, std::pair{300.0f, 200.0f}, std::pair{50.0f, 3000.0f}}) {
                    ASSERT_EQ(layout::treemap(t, root, w, h, p), ref_treemap(t, root, w, h, p))
                        << "root " << root << " size " << w << "x" << h << " min area " << p.min_area;
                }
            }
        }
    }
}

}  // namespace
