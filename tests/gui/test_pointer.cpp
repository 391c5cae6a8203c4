#include "gui/app/storage/pointer.h"

#include <gtest/gtest.h>

#include "gui/app/storage/chart.h"
#include "ready_support.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

using namespace testing;

// Sunburst of /data in a 224 x 224 chart area at (100, 50): centre (212, 162), R 100, hole 20.
struct Pointer : ::testing::Test {
    Ready r = make_ready(sample_tree());
    ChartBounds b{100, 50, 224, 224};
    TileCache tiles;
    const float cx = 212, cy = 162;
    const float g = 80.0f / 3;
    NodeId a = id_of(*r.scan.tree, "a"), a1 = id_of(*r.scan.tree, "a/a1");

    bool move(float dx, float dy) { return pointer_move(r, b, tiles, cx + dx, cy + dy); }
    bool click(float dx, float dy) { return left_press(r, b, tiles, cx + dx, cy + dy); }
    float ring(int k) const { return 20 + (static_cast<float>(k) - 0.5f) * g; }
};

TEST_F(Pointer, MoveUpdatesHoverPointerAndMenuFlag) {
    EXPECT_FALSE(move(150, 0));  // nothing hit, nothing hovered: no repaint
    EXPECT_TRUE(move(1, -ring(1)));
    EXPECT_TRUE(chart_of(r).hover.is_node(a));
    ASSERT_TRUE(chart_of(r).pointer);
    EXPECT_FLOAT_EQ(chart_of(r).pointer->x, 113);
    EXPECT_FLOAT_EQ(chart_of(r).pointer->y, 112 - ring(1));
    EXPECT_FALSE(move(1, -ring(1)));  // same target, same place

    EXPECT_TRUE(right_press(r));
    EXPECT_TRUE(chart_of(r).menu_open);
    EXPECT_TRUE(move(2, -ring(1)));  // moved within the segment: the menu flag stays
    EXPECT_TRUE(chart_of(r).menu_open);
    EXPECT_TRUE(move(1, -ring(2)));  // onto another segment: cleared
    EXPECT_FALSE(chart_of(r).menu_open);
    EXPECT_TRUE(chart_of(r).hover.is_node(a1));

    EXPECT_TRUE(move(150, 0));  // off the chart: hover emptied
    EXPECT_TRUE(chart_of(r).hover.empty());
    EXPECT_TRUE(chart_of(r).pointer);

    move(1, -ring(1));
    EXPECT_TRUE(pointer_leave(r));
    EXPECT_TRUE(chart_of(r).hover.empty());
    EXPECT_FALSE(pointer_leave(r));
}

TEST_F(Pointer, SunburstClicks) {
    EXPECT_FALSE(click(150, 0));            // no hit: nothing, no repaint
    EXPECT_TRUE(click(0, 0));               // centre at the root: nothing changes
    EXPECT_EQ(r.place.focus, r.place.root);
    EXPECT_TRUE(click(1, -ring(1)));        // folder with entries: zoom in
    EXPECT_EQ(r.place.focus, a);
    EXPECT_TRUE(chart_of(r).hover.empty());
    // Now a1 fills the first ring from 12 o'clock, x.mp4 follows.
    EXPECT_TRUE(click(-ring(1), 0));        // x.mp4 (a file) at 9 o'clock: no change
    EXPECT_EQ(r.place.focus, a);
    EXPECT_TRUE(click(0, 0));               // centre: one level out
    EXPECT_EQ(r.place.focus, r.place.root);

}

TEST(PointerTreemap, ClicksOpenTheContainingFolder) {
    Ready r = make_ready(sample_tree());
    chart_of(r).view_mode = ViewMode::Treemap;
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a"), a1 = id_of(t, "a/a1"), deep = id_of(t, "a/a1/deep.bin"),
                 c = id_of(t, "c.jpg"), x = id_of(t, "a/x.mp4");
    TileCache tiles;
    auto tile = [&](NodeId n, NodeId parent, uint8_t depth, float x0) {
        return layout::Tile{HIT_NODE, n, 1, parent, {x0, 0, 10, 10}, 1, 0, false, t.node(n).node_kind(), depth};
    };
    tiles.tiles = {tile(1, 1, 0, 0), tile(c, 1, 1, 10), tile(x, a, 2, 20), tile(deep, a1, 3, 30), tile(a1, a, 2, 40)};
    ChartBounds b{0, 0, 100, 100};
    auto click = [&](float x0) { return left_press(r, b, tiles, x0 + 5, 5); };
    EXPECT_TRUE(click(10));  // a file at depth 1: its parent is the focus
    EXPECT_EQ(r.place.focus, 1u);
    EXPECT_TRUE(click(0));  // the root tile: the focus itself
    EXPECT_EQ(r.place.focus, 1u);
    EXPECT_TRUE(click(20));  // a file at depth 2: its folder opens
    EXPECT_EQ(r.place.focus, a);
    r.place.focus = 1;
    EXPECT_TRUE(click(40));  // a folder with entries opens itself
    EXPECT_EQ(r.place.focus, a1);
    EXPECT_TRUE(click(30));  // deep.bin's parent is already the focus
    EXPECT_EQ(r.place.focus, a1);
    EXPECT_FALSE(click(80));
}

TEST(TooltipPlace, FlipsWhenTheBoxDoesNotFit) {
    struct Case {
        PointF p;
        float w, h;
        TooltipPlace want;
    } cases[] = {
        {{10, 10}, 500, 400, {26, 26}},
        {{490, 10}, 500, 400, {194, 26}},
        {{100, 10}, 300, 400, {0, 26}},
        {{10, 350}, 500, 400, {26, 260}},
        {{10, 50}, 500, 100, {26, 0}},
        {{0, 0}, 200, 50, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(tooltip_place(c.p, c.w, c.h), c.want) << c.p.x << "," << c.p.y;
}

// A measured box flips by its own size: a 100 px box beside a pointer 150 px from the right edge
// stays on the right, and flipped left it ends 16 px before the pointer, not 280 px away.
TEST(TooltipPlace, MeasuredBoxFlipsByItsSize) {
    struct Case {
        PointF p;
        TooltipSize box;
        TooltipPlace want;
    } cases[] = {
        {{350, 10}, {100, 50}, {366, 26}},
        {{450, 10}, {100, 50}, {334, 26}},
        {{450, 10}, {280, 90}, {154, 26}},
        {{10, 360}, {100, 50}, {26, 310}},
        {{10, 320}, {100, 50}, {26, 336}},
        {{50, 10}, {100, 50}, {66, 26}},
    };
    for (const Case& c : cases) EXPECT_EQ(tooltip_place(c.p, 500, 400, c.box), c.want) << c.p.x << "," << c.p.y;
}

}  // namespace
}  // namespace qorv
