/*
 * Lays out hand-built and generated trees as a sunburst and as a treemap and checks the geometry
 * that comes back. build_tree() puts the top folder at id 1, and tests then remove nodes or
 * overwrite sizes to reach states a plain build would not give. The first tests compare with
 * numbers worked out by hand, including limits hit exactly. The property tests at the end instead
 * derive the expected shares from each layout's own output and take the expected child order from
 * sized_children(), so that function's own test comes first.
 */
#include "core/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <ostream>

#include "support/tree_builder.h"

namespace qorv::layout {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of Arc.
// The byte-sized ring is cast to int because a uint8_t would be streamed as a character.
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

// Half a degree in radians, pi / 360.
constexpr float HALF_DEGREE = 0.008726646f;
constexpr float PI_F = std::numbers::pi_v<float>;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Copies keep the output order, but their positions are not indexes into the full list. With the
// centre at 0, the second segment of ring 1 is arcs[2], which matters when comparing with
// sunburst_hit().
std::vector<Arc> on_ring(const std::vector<Arc>& arcs, uint8_t ring) {
    std::vector<Arc> out;
    for (const Arc& a : arcs)
        if (a.ring == ring) out.push_back(a);
    return out;
}

// Returns the first match. A missing name is recorded as a failure without stopping the test, and
// the caller goes on with NO_NODE.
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
    // d now leads with 90, b and c tie at 30 and keep their id order, a is removed, and z is left
    // out for having no bytes.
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
    // The folder has 4 bytes of its own, one empty child and one that is removed next. It still
    // has a size of its own, yet nothing is left to divide it into.
    Tree removed = build_tree({dir("/r", {file("a", 0), file("b", 5)}, 4)});
    removed.remove(child_named(removed, 1, "b"));
    std::vector<Case> cases;
    cases.push_back({"root without bytes", build_tree({dir("/r")}), 6});
    cases.push_back({"depth 0", build_tree({dir("/r", {file("a", 10)})}), 0});
    cases.push_back({"file root", build_tree({file("/f", 10)}), 6});
    cases.push_back({"children empty or removed", std::move(removed), 6});
    cases.push_back({"hard links only",
                     build_tree({dir("/r", {with_flags(file("h", 0), HARDLINK_COUNTED)}, 8)}), 6});
    // Five different reasons for having nothing around the centre, with the same single arc
    // expected from each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node& r = c.tree.node(1);
        auto arcs = layout::sunburst(c.tree, 1, c.depth, HALF_DEGREE);
        ASSERT_EQ(arcs.size(), 1u);
        // The centre spans a full turn on ring 0, names itself as its parent and counts as one
        // node. Its kind is the node's own, so a file as root is shown as a file.
        EXPECT_EQ(arcs[0], (Arc{layout::TARGET_NODE, 1, r.disk_bytes, 1, 0.0f, layout::TAU, 1, r.node_kind(), 0}));
    }
}

TEST(Sunburst, OwnBlocksLeaveGapAtEndOfSpan) {
    Tree t = build_tree({dir("/r", {file("a", 60), file("b", 40)}, 50)});  // 150 = 50 own + 100
    auto arcs = layout::sunburst(t, 1, 6, HALF_DEGREE);
    auto ring1 = on_ring(arcs, 1);
    ASSERT_EQ(ring1.size(), 2u);
    // The scale comes from the folder's full 150 bytes, so its children's 100 bytes cover two
    // thirds of the turn and the 50 own bytes leave the last third open.
    EXPECT_FLOAT_EQ(ring1[1].end, layout::TAU * 100.0f / 150.0f);
    EXPECT_EQ(ring1[0].parent, 1u);
    // 0.8 of a turn lies past the two thirds covered, in the gap.
    EXPECT_FALSE(layout::sunburst_hit(arcs, 1, layout::TAU * 0.8f).has_value());
    // Spans are half-open: the end angle itself already belongs to the gap, while the next smaller
    // float still hits b. Index 2 counts the centre as 0 and a as 1.
    EXPECT_FALSE(layout::sunburst_hit(arcs, 1, ring1[1].end).has_value());
    EXPECT_EQ(layout::sunburst_hit(arcs, 1, std::nextafter(ring1[1].end, 0.0f)), std::optional<size_t>(2));
}

TEST(Sunburst, MinAngleSplitsNodeSegmentsFromRest) {
    Tree t = build_tree({dir("/r", {file("a", 40), file("b", 30), dir("c", {file("x", 20)}), file("d", 6),
                                    file("e", 4)})});
    const NodeId c = child_named(t, 1, "c");
    // The children add up to 40 + 30 + 20 + 6 + 4 = 100 bytes and the folder has none of its own,
    // so one byte is a hundredth of a turn.
    const double scale = double(layout::TAU) / 100.0;
    // The 20 bytes of c make a fifth of a turn, about 1.2566. The first two cases sit exactly on
    // this angle and one float step above it, to pin down which side the limit includes.
    const float c_angle = float(20 * scale);

    struct Case {
        const char* name;
        float min_angle;
        size_t nodes;        // node segments on ring 1
        uint32_t rest;       // children in the rest segment
        uint64_t rest_bytes;
    };
    // On the limit, c stays and d and e merge: 2 children, 6 + 4 = 10 bytes. One step above it c
    // joins them: 3 children, 30 bytes. Zero, negative and NaN limits must leave no rest segment,
    // and infinity must put all five children into it.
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
        // A rest segment adds one entry, and it is absent when nothing was merged.
        ASSERT_EQ(ring1.size(), k.nodes + (k.rest ? 1 : 0));
        for (size_t i = 0; i < k.nodes; ++i) {
            EXPECT_EQ(ring1[i].target, layout::TARGET_NODE);
            // The children were listed from largest to smallest, so segment i belongs to the i-th
            // child in the range.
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
            // The rest follows the last kept segment without a gap, or starts at 0 when none was
            // kept.
            EXPECT_EQ(r.start, k.nodes ? ring1[k.nodes - 1].end : 0.0f);
            EXPECT_NEAR(r.end - r.start, float(double(k.rest_bytes) * scale), 1e-6f);
        }
        // The folder c is divided exactly when it has a segment of its own.
        bool c_divided = !on_ring(arcs, 2).empty();
        // The kept segments are a, b, c and so on by size, so three or more means c is among them.
        EXPECT_EQ(c_divided, k.nodes >= 3);
        if (c_divided) {
            EXPECT_EQ(on_ring(arcs, 2)[0].parent, c);
        }
    }
    // The rest may be narrower than the minimum angle.
    auto ring1 = on_ring(layout::sunburst(t, 1, 6, c_angle), 1);
    // The 10 merged bytes span about 0.628, half the limit. The limit decides which children
    // merge, not whether the merged segment is drawn.
    EXPECT_LT(ring1.back().end - ring1.back().start, c_angle);
}

TEST(Sunburst, EqualSizesKeepRangeOrderAcrossRings) {
    Tree t = build_tree({dir("/r", {dir("p", {file("1", 5), file("2", 5)}), dir("q", {file("1", 5), file("2", 5)}),
                                    file("s", 10)})});
    auto arcs = layout::sunburst(t, 1, 6, HALF_DEGREE);
    std::vector<NodeId> order;
    // Arcs come out ring by ring, and ids were given level by level, so here the output order is
    // simply 1 to 8.
    for (const Arc& a : arcs) order.push_back(a.node);
    // Ring 1: p, q, s (ids 2, 3, 4); ring 2: p's children 5, 6 then q's 7, 8.
    EXPECT_EQ(order, (std::vector<NodeId>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Out-of-order sizes are sorted, ties still in range order: s grows past the others.
    t.nodes[4].disk_bytes = 30;
    // Overwriting a node's size does not touch its parent, so the root is set by hand to the new
    // sum, 10 + 10 + 30. Left at 30 it would be smaller than its children together.
    t.nodes[1].disk_bytes = 50;
    order.clear();
    for (const Arc& a : on_ring(layout::sunburst(t, 1, 6, HALF_DEGREE), 1)) order.push_back(a.node);
    EXPECT_EQ(order, (std::vector<NodeId>{4, 2, 3}));
}

TEST(Sunburst, RemovedChildLeavesNoSegmentAndSiblingsResort) {
    // a (100: a1 60, a2 40) before b (80); removing a1 makes a smaller than b.
    Tree t = build_tree({dir("/r", {dir("a", {file("a1", 60), file("a2", 40)}), file("b", 80)})});
    const NodeId a = child_named(t, 1, "a"), b = child_named(t, 1, "b"), a1 = child_named(t, a, "a1");
    // The removal also takes a1's 60 bytes out of a, which falls from 100 to 40, behind b at 80.
    // The order must therefore come from the current sizes and not from the order of the range.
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
        // The tree is a single chain, so there is one arc per ring plus the centre: depth 2 gives
        // r, a and b.
        ASSERT_EQ(arcs.size(), size_t{depth} + 1u);
        EXPECT_EQ(arcs.back().ring, depth);
        // The outermost arc is still a folder with content in all three runs; the depth limit cuts
        // it off there, not a lack of children.
        EXPECT_EQ(arcs.back().kind, Kind::Dir);
    }
}

TEST(Sunburst, OneRingHoldsAtMostTwoPiOverMinAngle) {
    // 700 children just above half a degree each, then 3000 far below it.
    std::vector<Entry> kids;
    for (int i = 0; i < 700; ++i) kids.push_back(file("a" + std::to_string(i), 1000));
    for (int i = 0; i < 3000; ++i) kids.push_back(file("b" + std::to_string(i), 1));
    // The total is 700 x 1000 + 3000 = 703,000 bytes. A large file gets 2 pi x 1000 / 703,000,
    // about 0.00894, just over the limit of 0.00873; a small one gets a thousandth of that. A full
    // turn has room for at most 720 segments of half a degree.
    Tree t = build_tree({dir("/r", std::move(kids))});
    auto ring1 = on_ring(layout::sunburst(t, 1, 6, HALF_DEGREE), 1);
    ASSERT_GE(ring1.size(), 2u);
    const Arc& rest = ring1.back();
    ASSERT_EQ(rest.target, layout::TARGET_REST);
    EXPECT_EQ(ring1.size() - 1, 700u);
    uint64_t bytes = rest.bytes;
    for (size_t i = 0; i + 1 < ring1.size(); ++i) {
        // The slack covers the rounding of two float positions when they are subtracted; the
        // widths themselves are only about 2% above the limit.
        EXPECT_GE(ring1[i].end - ring1[i].start, HALF_DEGREE * 0.999f);
        bytes += ring1[i].bytes;
    }
    EXPECT_EQ(rest.count, 3000u);
    // Kept segments and the rest together account for all the bytes, so merging loses none.
    EXPECT_EQ(bytes, t.node(1).disk_bytes);
    EXPECT_LE(rest.end, layout::TAU);
}

// ---------------------------------------------------------------- sunburst_hit

TEST(SunburstHit, RingsAnglesAndBorders) {
    // Ring 1: a [0, pi), b [pi, 3pi/2), c [3pi/2, 2pi); ring 2: a's halves.
    Tree t = build_tree({dir("/r", {dir("a", {file("x", 100), file("y", 100)}), file("b", 100), file("c", 100)})});
    auto arcs = layout::sunburst(t, 1, 6, HALF_DEGREE);
    ASSERT_EQ(arcs.size(), 6u);  // centre, a, b, c, x, y
    // Positions in the output: ring 1 comes first, then the two children of a on ring 2.
    const size_t A = 1, B = 2, C = 3, X = 4, Y = 5;
    // Several cases below sit exactly on this border or one float beside it, so they need it to be
    // pi to the last bit.
    ASSERT_EQ(arcs[B].start, PI_F);
    struct Case {
        uint8_t ring;
        float angle;
        std::optional<size_t> want;
    };
    // Angles are reduced to one turn before the lookup. Three turns plus 1.25 pi reduces to 1.25
    // pi, inside b's span from pi to 1.5 pi, and a turn plus 0.5 reduces to 0.5, inside a. NaN and
    // infinities have no place on the circle and must give no hit.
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
    // With no arcs there is not even a centre, so ring 0 misses too.
    EXPECT_FALSE(layout::sunburst_hit({}, 0, 0.0f).has_value());
}

// ---------------------------------------------------------------- treemap

TreemapParams flat_params(float min_area = 0.0f, uint8_t max_depth = 1) { return {min_area, 16.0f, 0.0f, max_depth}; }

// The tolerance is absolute, which suits the small charts these hand-worked cases use.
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
    // Each case leaves nothing to divide: no area, no permitted depth, no children, or children
    // without bytes. A negative width or height must come back as 0 in the root's rectangle.
    std::vector<Case> cases;
    cases.push_back({"width 0", with_files(), 0, 50, 6, {0, 0, 0, 50}});
    cases.push_back({"height 0", with_files(), 80, 0, 6, {0, 0, 80, 0}});
    cases.push_back({"negative size", with_files(), -5, -1, 6, {0, 0, 0, 0}});
    cases.push_back({"max depth 0", with_files(), 80, 50, 0, {0, 0, 80, 50}});
    cases.push_back({"file root", build_tree({file("/f", 10)}), 80, 50, 6, {0, 0, 80, 50}});
    // The folder has 4096 bytes of its own but no children; own blocks get no tile.
    cases.push_back({"empty folder", build_tree({dir("/r", {}, 4096)}), 80, 50, 6, {0, 0, 80, 50}});
    cases.push_back({"only empty children", build_tree({dir("/r", {file("z", 0)})}), 80, 50, 6, {0, 0, 80, 50}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreemapParams p;
        p.max_depth = c.max_depth;
        auto tiles = layout::treemap(c.tree, 1, c.w, c.h, p);
        ASSERT_EQ(tiles.size(), 1u);
        const Node& r = c.tree.node(1);
        // The root tile names itself as parent, has no colour and carries no title strip, even
        // where it is a folder.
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
    // The sizes add up to 24, the area of 6 x 4, so a byte is one unit of area. The two sixes fill
    // a column 12 / 4 = 3 wide. In the 3 x 4 left over, 4 and 3 share a strip 7 / 3 high, with
    // widths 4 / t1 and 3 / t1. The last 3 x 5/3 holds 2, 2 and 1, with widths 1.2, 1.2 and 0.6.
    const float t1 = 7.0f / 3.0f;  // strip height of the second row
    // In the square, one 50 alone would be 5 x 10 and two stacked are 10 x 5 each, both with a
    // ratio of 2; on such a tie the row takes the second child. In the 2 x 20 case the strip of 30
    // is 15 high, which leaves 2 x 5 for the 10.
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
        // Sizes are listed from largest to smallest, so file i is expected in tile i + 1, after
        // the root.
        for (size_t i = 0; i < c.sizes.size(); ++i) kids.push_back(file("f" + std::to_string(i), c.sizes[i]));
        Tree t = build_tree({dir("/r", std::move(kids))});
        auto tiles = layout::treemap(t, 1, c.w, c.h, flat_params());
        ASSERT_EQ(tiles.size(), c.want.size() + 1);
        for (size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            expect_rect(tiles[i + 1].rect, c.want[i]);
            // Children directly below the root are numbered in output order, and that number is
            // their colour.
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
    // b is a folder with a file inside, but flat_params() allows one level, so x gets no tile of
    // its own.
    EXPECT_EQ(tiles[2].kind, Kind::Dir);
    const Tile& rest = tiles[3];
    EXPECT_EQ(rest.target, layout::TARGET_REST);
    EXPECT_EQ(rest.node, NO_NODE);
    EXPECT_EQ(rest.parent, 1u);
    EXPECT_EQ(rest.count, 3u);
    // 12 + 8 + 4 = 24 bytes from three children. At one unit of area per byte the merged tile also
    // covers 24, which is less than the minimum that a single child has to reach.
    EXPECT_EQ(rest.bytes, 24u);
    EXPECT_EQ(rest.kind, Kind::Other);
    EXPECT_EQ(rest.color_index, 2u);  // after the two node tiles
    EXPECT_FALSE(rest.has_header);
    EXPECT_NEAR(rest.rect.w * rest.rect.h, 24.0f, 1e-4f);

    auto all = layout::treemap(t, 1, 10, 10, flat_params(0.0f));
    EXPECT_EQ(all.size(), 6u);  // min area 0: every sized child gets a tile
}

TEST(Treemap, RemovedAndEmptyChildrenGetNoTile) {
    // Three reasons to get no tile: b is removed below, z has no bytes, and h is a hard link entry
    // that carries none either.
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
    // The default pad of 2 is taken twice on each side, so the folder's inner size is the chart
    // less 8: 48 leaves exactly 40, and 48.5 leaves 40.5. Reaching 40 is not enough; both axes
    // have to exceed it, and here the other axis has room to spare.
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
        // The folder is the root's sole child and takes all of its inner area, one pad in from
        // each edge.
        expect_rect(d.rect, {2, 2, c.w - 4, c.h - 4});
        EXPECT_EQ(d.has_header, c.header);
        // Two pads from the top, the root's and the folder's, plus the strip of 16 when there is
        // one.
        const float top = c.header ? 4 + 16 : 4;
        // The bottom edge stays two pads above the chart's, so the strip takes its height from the
        // file alone.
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
        // A strip needs content below it. Tile b is large enough for one but sits at the depth
        // limit.
        EXPECT_FALSE(tiles[2].has_header);  // never divided, so no strip either
        EXPECT_TRUE(tiles[1].has_header);
    }
    {
        // a's inner area is 6 x 6 = 36 (divided); b's inner area is 2 x 2 < 36 (not divided).
        auto tiles = layout::treemap(t, 1, 14, 14, TreemapParams{});
        // The limit includes equality: 36 is enough to divide a, which is why b appears at all,
        // while its child c does not.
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
        // Only node tiles are recorded, because a merged tile stands for no single node and cannot
        // be a parent.
        if (tile.target == layout::TARGET_NODE) tile_of[tile.node] = i;
        // The root names itself as its parent, so the comparisons below would be meaningless for
        // it.
        if (i == 0) continue;
        const size_t p = tile_of[tile.parent];
        // Unvisited nodes hold SIZE_MAX, so a tile that comes before its parent stops here instead
        // of indexing out of bounds on the next line.
        ASSERT_LT(p, i);
        const Tile& parent = tiles[p];
        EXPECT_EQ(tile.depth, parent.depth + 1);
        EXPECT_GE(tile.rect.x, parent.rect.x);
        EXPECT_GE(tile.rect.y, parent.rect.y);
        // The far edges are sums of rounded floats, so they get a small allowance that the near
        // edges do not need.
        EXPECT_LE(tile.rect.x + tile.rect.w, parent.rect.x + parent.rect.w + 1e-3f);
        EXPECT_LE(tile.rect.y + tile.rect.h, parent.rect.y + parent.rect.h + 1e-3f);
        if (tile.depth > 1) {
            EXPECT_EQ(tile.color_index, parent.color_index);
        }
    }
    // The size also counts the slot at id 0, which lies before the root: 11 slots, ten nodes, ten
    // tiles.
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
    // Extreme strips in both directions, a chart of a millionth of a unit and one of 9e14, to
    // bring out divisions by tiny sides and overflow in ratios.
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
            // The allowance is relative, since the charts differ in size by ten orders of
            // magnitude and no absolute one would suit them all.
            EXPECT_LE(r.x + r.w, c.w * 1.0001f);
            EXPECT_LE(r.y + r.h, c.h * 1.0001f);
            // The four files add up to 10 bytes, so each must cover a tenth of the chart per byte.
            EXPECT_NEAR(r.w * r.h, area * float(tiles[i].bytes) / 10.0f, area * 1e-4f);
        }
    }
}

// ---------------------------------------------------------------- properties on generated trees
//
// What every layout must satisfy, whatever the floats round to: a child lies inside its parent's span or
// inner rectangle, its share follows its bytes, siblings do not overlap, and exactly the children under the
// limit are merged into the rest.

struct Lcg {
    // Fixed seeds make the generated numbers repeat from run to run, so a failing shape can be
    // produced again.
    uint64_t s;
    uint64_t next() {
        // The unsigned multiplication wraps modulo 2^64, which is the modulus this kind of
        // generator relies on.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // Drops the low bits, which repeat with short periods in such a generator, and leaves a
        // value below 2^31.
        return s >> 33;
    }
    // n must not be 0. Draws stay below 2^31, so a larger n would not widen the range; a bigger
    // size is made by multiplying two draws.
    uint64_t below(uint64_t n) { return next() % n; }
};

Entry random_entry(Lcg& rng, int depth, int& budget) {
    // One roll decides the entry: 0 to 54 gives a file, 55 to 61 a folder of up to 399 entries,
    // and 62 to 99 a folder of up to 11. Depth 0 or a spent budget forces a file.
    const uint64_t roll = rng.below(100);
    if (depth == 0 || roll < 55 || budget <= 0) {
        uint64_t size = 0;
        // One file in ten is a hard link without bytes, five have up to 100 bytes, three up to
        // 100,000, and the last can reach about 2e12. The wide spread puts slivers next to giants
        // in the same folder.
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
    // The budget is one counter for the whole tree, since nested calls lower it through the
    // reference. It can end below zero: a nested loop stops at 0 and the outer one still subtracts
    // for that child. The tests are therefore > 0 and <= 0, not comparisons with 0 alone.
    for (int i = 0; i < fan && budget > 0; ++i, --budget) kids.push_back(random_entry(rng, depth - 1, budget));
    // About one folder in three gets 4096 bytes of its own, so that gaps in the sunburst are
    // covered too.
    return dir("d" + std::to_string(rng.below(1000)), std::move(kids), rng.below(3) == 0 ? 4096 : 0);
}

// A folder of `n` files whose sizes come from size(i).
template <class Size>
Entry folder_of(std::string name, int n, Size size) {
    std::vector<Entry> kids;
    for (int i = 0; i < n; ++i) kids.push_back(file("f" + std::to_string(i), size(i)));
    return dir(std::move(name), std::move(kids));
}

// Folders nested `depth` deep, each holding a few files beside the next level.
Entry chain(int depth, uint64_t file_bytes, uint64_t own = 0) {
    // The second file is about a third of the first, and the + 1 keeps it above zero: 50,000 gives
    // 16,667.
    Entry e = dir("d" + std::to_string(depth), {file("a", file_bytes), file("b", file_bytes / 3 + 1)}, own);
    // Counts down to 0, so chain(12, ...) makes 13 nested folders.
    if (depth > 0) e.children.push_back(chain(depth - 1, file_bytes, own));
    return e;
}

struct Shape {
    std::string name;
    Tree tree;
};

// The trees are picked for what strains a layout: very many siblings, depth beyond the ring and
// level limits, extreme size ratios, empty entries, and sizes that no longer add up.
std::vector<Shape> shapes() {
    std::vector<Shape> out;
    // 7919 shares no factor with 1000, so each run of 1000 files takes every size from 1 to 1000
    // once in scattered order. The 3000 files hold three of each, which also tests ties.
    out.push_back({"wide", build_tree({dir("/r", {folder_of("w", 3000, [](int i) { return uint64_t(i) * 7919 % 1000 + 1; }),
                                                 folder_of("v", 40, [](int i) { return uint64_t(i + 1) * 1000; })})})});
    // Both chains go deeper than the largest limit the test passes, 10, so the cut at the limit is
    // exercised.
    out.push_back({"deep", build_tree({dir("/r", {chain(12, 50000, 4096), chain(9, 70000), file("top", 10)})})});
    {
        // One huge child beside slivers at every level: the last rows of a squarified rectangle are thin.
        std::vector<Entry> levels{file("huge", 1ull << 40)};
        for (int d = 0; d < 8; ++d) {
            // The shift doubles the sizes from one folder to the next, from 1 to 7 bytes in the
            // first up to 896 in the last, all tiny beside the terabyte file.
            Entry e = folder_of("s" + std::to_string(d), 30, [d](int i) { return uint64_t(i % 7 + 1) << d; });
            e.children.push_back(chain(8, 1ull << 20));
            levels.push_back(std::move(e));
        }
        out.push_back({"skewed", build_tree({dir("/r", std::move(levels))})});
    }
    // In the first folder the index must be a non-zero multiple of 3 to give bytes, so 16 of its
    // 50 files count. The second has none that do and must not be divided.
    out.push_back({"zero-byte children",
                   build_tree({dir("/r", {folder_of("z", 50, [](int i) { return i % 3 ? 0 : uint64_t(i) * 100; }),
                                          folder_of("only-zero", 10, [](int) { return uint64_t{0}; }),
                                          file("empty", 0), file("some", 4096)})})});
    {
        // Six folders of 4000 files with 1 to 3 bytes each. A folder spans about a sixth of the
        // turn and a file at most about 0.0004 of it in radians, so at half a degree all the files
        // merge.
        std::vector<Entry> many;
        for (int k = 0; k < 6; ++k)
            many.push_back(folder_of("t" + std::to_string(k), 4000, [k](int i) { return uint64_t(1 + (i + k) % 3); }));
        out.push_back({"many tiny ones", build_tree({dir("/r", std::move(many))})});
    }
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        Lcg rng{seed};
        // Shared by the five top entries, so an early large one leaves less for those after it.
        int budget = 3000;
        std::vector<Entry> top;
        for (int i = 0; i < 5; ++i) top.push_back(random_entry(rng, 6, budget));
        Tree t = build_tree({dir("/r", std::move(top))});
        // Removals and rewritten sizes leave child ranges out of order and sums unlike their parents'.
        for (int i = 0; i < 6 && t.size() > 2; ++i) {
            // Ids start at 2, which spares the root; the size check in the loop keeps the range
            // from being empty. A node already gone, perhaps along with its folder, is skipped by
            // the check below.
            const NodeId id = NodeId(2 + rng.below(t.size() - 2));
            if (t.is_live(id)) t.remove(id);
        }
        // Sets the size without telling the parent, so children may now exceed their folder or
        // fall short of it, and a size may become 0.
        for (int i = 0; i < 6 && t.size() > 2; ++i) t.nodes[2 + rng.below(t.size() - 2)].disk_bytes = rng.below(1u << 20);
        out.push_back({"random " + std::to_string(seed), std::move(t)});
    }
    return out;
}

// Roots to lay out: the top folder and a few folders further down.
std::vector<NodeId> roots_of(const Tree& t) {
    // The step grows with the id (2, 3, 5, 7, 10, 14, ...), so the candidates spread over the
    // levels instead of clustering near the top. At most four roots are kept, and folders without
    // content are passed over.
    std::vector<NodeId> roots{1};
    for (NodeId id = 2; id < t.size() && roots.size() < 4; id += 1 + id / 3)
        if (t.node(id).is_dir() && t.is_live(id) && t.node(id).descendants > 0) roots.push_back(id);
    return roots;
}

// The children that get a place of their own are exactly those the limit admits; the rest tile or segment
// holds the others. `share(bytes)` is a child's extent, `limit` the least extent kept.
template <class Item, class Share>
void expect_split_by_limit(const Tree& t, NodeId parent, const std::vector<const Item*>& items, Share share,
                           double limit) {
    // The reference for both layouts: live children with bytes, largest first.
    std::vector<layout::SizedChild> sized = layout::sized_children(t.nodes, parent);
    uint32_t counted = 0;
    std::vector<NodeId> kept;
    for (const Item* it : items) {
        // A merged item counts all the children it stands for, so the total must equal the number
        // of sized children whatever the limit was.
        counted += it->count;
        if (it->target == layout::TARGET_NODE) kept.push_back(it->node);
    }
    EXPECT_EQ(counted, sized.size()) << "children of " << parent << " lost or counted twice";
    // The loop below runs over the sized children, so surplus items would go unnoticed without
    // this check.
    ASSERT_LE(kept.size(), sized.size());
    // The kept children must be exactly the front of the sized list: position decides who is
    // compared as kept and who as merged, so a skipped or swapped child fails.
    for (size_t i = 0; i < sized.size(); ++i) {
        // The slack on both sides lets a child right on the limit go either way after rounding.
        // With a limit of 0 the merged side cannot pass, as no extent is below zero, so nothing
        // may be merged.
        const double extent = share(sized[i].bytes);
        if (i < kept.size()) {
            EXPECT_EQ(kept[i], sized[i].node) << "kept children of " << parent << " not the largest, in order";
            EXPECT_GE(extent, limit * (1 - 1e-6)) << "child " << sized[i].node << " kept under the limit";
        } else {
            EXPECT_LT(extent, limit * (1 + 1e-6)) << "child " << sized[i].node << " merged over the limit";
        }
    }
}

void expect_sunburst_properties(const Tree& t, NodeId root, uint8_t max_depth, float min_angle) {
    const std::vector<Arc> arcs = layout::sunburst(t, root, max_depth, min_angle);
    ASSERT_FALSE(arcs.empty());
    EXPECT_EQ(arcs[0].node, root);
    EXPECT_EQ(arcs[0].start, 0.0f);
    EXPECT_EQ(arcs[0].end, layout::TAU);
    // Parent segment of each (parent node, ring) and the segments dividing it, in output order.
    std::map<std::pair<NodeId, int>, const Arc*> by_node{{{root, 0}, &arcs[0]}};
    // Keyed by the parent's node and ring, the same key under which by_node stores that parent, so
    // the two maps can be matched below.
    std::map<std::pair<NodeId, int>, std::vector<const Arc*>> kids;
    for (size_t i = 1; i < arcs.size(); ++i) {
        const Arc& a = arcs[i];
        ASSERT_GE(a.ring, 1);
        ASSERT_LE(a.ring, max_depth);
        ASSERT_TRUE(std::isfinite(a.start) && std::isfinite(a.end));
        if (i > 1) {
            // The start angle may go back only when the ring goes up.
            EXPECT_TRUE(arcs[i - 1].ring < a.ring || arcs[i - 1].start <= a.start) << "order at " << i;
        }
        // Rest segments are left out: they stand for no single node, and a segment that claimed
        // one as its parent would then fail the lookup below.
        if (a.target == layout::TARGET_NODE) by_node[{a.node, a.ring}] = &a;
        kids[{a.parent, a.ring - 1}].push_back(&a);
    }
    constexpr double EPS = 1e-5;
    for (const auto& [key, list] : kids) {
        const auto found = by_node.find(key);
        ASSERT_NE(found, by_node.end()) << "segment of " << key.first << " divides no segment of its parent";
        const Arc& p = *found->second;
        const double span = double(p.end) - double(p.start);
        uint64_t sum = 0;
        for (const Arc* a : list) sum += a->bytes;
        // The larger of the two totals sets the scale. A folder of 150 bytes with children of 100
        // keeps a gap for the rest; one whose size was rewritten to 50 under children of 100 is
        // scaled by 100, so they still fit its span.
        const double per_byte = span / double(std::max(sum, t.node(key.first).disk_bytes));
        double cursor = p.start, angles = 0;
        for (const Arc* a : list) {
            SCOPED_TRACE(::testing::Message() << "segment of " << a->node << " on ring " << int(a->ring));
            // Compared with the previous segment's actual end and not with a computed position, so
            // rounding errors do not pile up along a long list of siblings.
            EXPECT_NEAR(a->start, cursor, EPS) << "gap or overlap between siblings";
            EXPECT_GE(a->end, a->start);
            EXPECT_LE(a->end, p.end + EPS) << "outside the parent's span";
            EXPECT_NEAR(double(a->end) - double(a->start), double(a->bytes) * per_byte, EPS);
            cursor = a->end;
            angles += double(a->end) - double(a->start);
        }
        // The parent's own blocks leave the only gap: with none, the angles sum to the parent's.
        EXPECT_NEAR(angles, double(sum) * per_byte, EPS * double(list.size()));
        // True when the folder has no bytes beyond its children's, so they must fill its whole
        // span.
        if (sum >= t.node(key.first).disk_bytes) {
            EXPECT_NEAR(angles, span, EPS * double(list.size()));
        }
        // A negative minimum angle means the same as 0, so it is raised to 0 before it serves as
        // the limit.
        expect_split_by_limit(t, key.first, list, [&](uint64_t b) { return double(b) * per_byte; },
                              std::max(double(min_angle), 0.0));
    }
    // Every segment is found again by its own middle angle.
    for (size_t i = 0; i < arcs.size(); ++i) {
        const Arc& a = arcs[i];
        // The middle of a narrower segment may round onto one of its borders, where a neighbour
        // could be the right answer.
        if (a.end - a.start < 1e-5f) continue;
        EXPECT_EQ(layout::sunburst_hit(arcs, a.ring, a.start + (a.end - a.start) * 0.5f), std::optional<size_t>(i));
    }
}

// Works out the space a tile offers its children: one pad in from each side, held at zero for
// tiles narrower than two pads, then less the title strip.
Rect inner_of(const Tile& t, const TreemapParams& p) {
    Rect in{t.rect.x + p.pad, t.rect.y + p.pad, std::max(t.rect.w - 2 * p.pad, 0.0f),
            std::max(t.rect.h - 2 * p.pad, 0.0f)};
    // Needs no clamp of its own, because a strip is given only to tiles with room well beyond its
    // height, as the title strip test checks.
    if (t.has_header) in.y += p.header, in.h -= p.header;
    return in;
}

void expect_treemap_properties(const Tree& t, NodeId root, float w, float h, const TreemapParams& p) {
    const std::vector<Tile> tiles = layout::treemap(t, root, w, h, p);
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(tiles[0].node, root);
    // The node alone is enough as a key here, as a node has at most one tile. The root is entered
    // up front because the loop starts at 1.
    std::map<NodeId, size_t> by_node{{root, 0}};
    std::map<NodeId, std::vector<const Tile*>> kids;
    for (size_t i = 1; i < tiles.size(); ++i) {
        const Tile& tile = tiles[i];
        const auto parent = by_node.find(tile.parent);
        // Tiles are registered while the list is walked, so the lookup fails unless the parent
        // came earlier. Drawing in list order then puts children on top of their folder.
        ASSERT_NE(parent, by_node.end()) << "tile " << i << " before its parent";
        EXPECT_EQ(tile.depth, tiles[parent->second].depth + 1);
        ASSERT_LE(tile.depth, p.max_depth);
        if (tile.target == layout::TARGET_NODE) by_node[tile.node] = i;
        kids[tile.parent].push_back(&tile);
    }
    // Within a millipixel: the float rounding of a few additions, far below what a pixel shows.
    constexpr float EPS = 1e-3f;
    for (const auto& [parent, list] : kids) {
        const Tile& pt = tiles[by_node.at(parent)];
        // The root's inner area is computed from the chart size and has no title strip, unlike
        // that of the folders below it.
        const Rect in = parent == root ? Rect{p.pad, p.pad, std::max(w - 2 * p.pad, 0.0f), std::max(h - 2 * p.pad, 0.0f)}
                                       : inner_of(pt, p);
        const double area = double(in.w) * double(in.h);
        // The root is exempt: it is divided even in a chart smaller than the minimum area.
        if (parent != root) {
            EXPECT_GE(area, double(p.min_area)) << "a parent too small was divided";
        }
        uint64_t sum = 0;
        for (const Tile* c : list) sum += c->bytes;
        // Guards the division on the next line.
        ASSERT_GT(sum, 0u);
        // Scaled by the children's sum alone. Unlike in the sunburst, a folder's own blocks take
        // no room: children of 100 bytes fill the inner area of a folder of 150.
        const double per_byte = area / double(sum);
        double covered = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const Rect& r = list[i]->rect;
            SCOPED_TRACE(::testing::Message() << "tile of " << list[i]->node << " at depth " << int(list[i]->depth)
                                              << " (" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ") in ("
                                              << in.x << ", " << in.y << ", " << in.w << ", " << in.h << ")");
            ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h));
            EXPECT_GE(r.w, 0.0f);
            EXPECT_GE(r.h, 0.0f);
            EXPECT_GE(r.x, in.x - EPS) << "outside the parent";
            EXPECT_GE(r.y, in.y - EPS) << "outside the parent";
            EXPECT_LE(r.x + r.w, in.x + in.w + EPS) << "outside the parent";
            EXPECT_LE(r.y + r.h, in.y + in.h + EPS) << "outside the parent";
            // Mostly relative to the parent's area, with a small fixed part so that very small
            // parents do not demand more than float precision gives.
            EXPECT_NEAR(double(r.w) * double(r.h), double(list[i]->bytes) * per_byte, 1e-4 * area + 1e-4)
                << "area not proportional to bytes";
            covered += double(r.w) * double(r.h);
            // Compares each pair of siblings once. The work grows with the square of their number,
            // which counts for the wide shapes when the minimum area is 0.
            for (size_t j = 0; j < i; ++j) {
                const Rect& o = list[j]->rect;
                const float across = std::min(r.x + r.w, o.x + o.w) - std::max(r.x, o.x);
                const float down = std::min(r.y + r.h, o.y + o.h) - std::max(r.y, o.y);
                // Touching edges give 0 across or down and rounding gives a little more, so tiles
                // overlap only when both extents exceed the tolerance.
                EXPECT_FALSE(across > EPS && down > EPS) << "overlaps the tile of " << list[j]->node;
            }
        }
        // Together with the checks for staying inside and not overlapping, this means the siblings
        // tile the parent's inner area completely.
        EXPECT_NEAR(covered, area, 1e-4 * area + 1e-3) << "children leave part of the parent empty";
        expect_split_by_limit(t, parent, list, [&](uint64_t b) { return double(b) * per_byte; }, p.min_area);
    }
}

TEST(LayoutProperties, GeneratedTrees) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        for (NodeId root : roots_of(shape.tree)) {
            SCOPED_TRACE(::testing::Message() << "root " << root);
            // Half a degree and 0.05 merge many children, 0 and -1 merge none, and 1e-6 is so
            // small that the comparison with the limit works close to rounding error.
            for (float min_angle : {HALF_DEGREE, 0.0f, 0.05f, -1.0f, 1e-6f}) {
                for (uint8_t depth : {6, 10, 2}) {
                    SCOPED_TRACE(::testing::Message() << "sunburst, min angle " << min_angle << ", " << int(depth) << " rings");
                    expect_sunburst_properties(shape.tree, root, depth, min_angle);
                }
            }
            // The fields are minimum area, strip height, pad and depth. The sets include no
            // merging at all, a limit large enough to stop most division, and a layout with
            // neither pads nor strips.
            for (TreemapParams p : {TreemapParams{}, TreemapParams{0.0f, 16, 2, 8}, TreemapParams{500.0f, 10, 1, 10},
                                    TreemapParams{1.0f, 0, 0, 3}, TreemapParams{0.01f, 4, 0.5f, 9}}) {
                // The last two sizes are the awkward ones: a tall narrow strip, and a chart of 7 x
                // 5 where the default pad of 2 leaves the root's children just 3 x 1.
                for (auto [w, h] : {std::pair{1200.0f, 820.0f}, std::pair{300.0f, 200.0f}, std::pair{50.0f, 3000.0f},
                                    std::pair{7.0f, 5.0f}}) {
                    SCOPED_TRACE(::testing::Message() << "treemap " << w << " x " << h << ", min area " << p.min_area
                                                      << ", depth " << int(p.max_depth));
                    expect_treemap_properties(shape.tree, root, w, h, p);
                }
            }
        }
    }
}

}  // namespace
