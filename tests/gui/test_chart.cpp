#include "gui/app/storage/chart.h"
#include "gui/app/storage/chart_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ready_support.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

using namespace testing;
using chart::Hsla;

constexpr float TAU = 6.2831855f;

void expect_hsla(const Hsla& got, const Hsla& want, const std::string& what) {
    EXPECT_NEAR(got.h, want.h, 1e-5) << what;
    EXPECT_NEAR(got.s, want.s, 1e-5) << what;
    EXPECT_NEAR(got.l, want.l, 1e-5) << what;
    EXPECT_EQ(got.a, 1.0f) << what;
}

TEST(SegmentColor, Rules) {
    Tree t = build_tree({dir("/r", {file("photo.JPG", 10), dir("sub", {file("f", 1)})})});
    const NodeId photo = 2, sub = 3;
    auto node = [&](NodeId n, uint8_t ring) {
        return Hit{HIT_NODE, n, 0, 1, 1, t.node(n).node_kind(), ring};
    };
    const Hit rest{HIT_REST, 0, 0, 1, 5, Kind::Other, 3};
    struct Case {
        const char* what;
        Hit hit;
        ColorMode mode;
        bool dark, highlight;
        float hue;
        std::optional<Mark> mark;
        Hsla want;
    } cases[] = {
        {"centre light", node(1, 0), ColorMode::Structure, false, false, 0.3f, {}, {0, 0, 0.9f, 1}},
        {"centre dark", node(1, 0), ColorMode::Findings, true, false, 0.3f, Mark::Folder, {0, 0, 0.22f, 1}},
        {"type file light", node(photo, 1), ColorMode::FileType, false, false, 0.9f, {}, {0.14f, 0.70f, 0.56f, 1}},
        {"type file dark", node(photo, 1), ColorMode::FileType, true, false, 0.9f, {}, {0.14f, 0.70f, 0.5f, 1}},
        {"type folder light", node(sub, 2), ColorMode::FileType, false, false, 0.9f, {}, {0.6f, 0.05f, 0.85f, 1}},
        {"type folder dark", node(sub, 2), ColorMode::FileType, true, false, 0.9f, {}, {0.6f, 0.05f, 0.23f, 1}},
        {"type rest", rest, ColorMode::FileType, false, false, 0.9f, {}, {0.6f, 0.05f, 0.82f, 1}},
        {"structure folder deep", node(sub, 8), ColorMode::Structure, false, false, 0.25f, {}, {0.25f, 0.58f, 0.84f, 1}},
        {"structure folder deep lit", node(sub, 8), ColorMode::Structure, false, true, 0.25f, {}, {0.25f, 0.68f, 0.72f, 1}},
        {"structure file dark", node(photo, 3), ColorMode::Structure, true, false, 0.5f, {}, {0.5f, 0.38f, 0.42f, 1}},
        {"structure rest", rest, ColorMode::Structure, false, false, 0.5f, {}, {0.5f, 0.12f, 0.64f, 1}},
        {"structure dark floor", node(sub, 9), ColorMode::Structure, true, false, 0.5f, {}, {0.5f, 0.58f, 0.28f, 1}},
        {"findings marked light", node(sub, 2), ColorMode::Findings, false, false, 0.5f, Mark::File, {0.13f, 0.85f, 0.57f, 1}},
        {"findings marked dark lit", node(sub, 1), ColorMode::Findings, true, true, 0.5f, Mark::Clean, {0.42f, 0.65f, 0.69f, 1}},
        {"findings unmarked", node(sub, 1), ColorMode::Findings, false, false, 0.5f, {}, {0.6f, 0.05f, 0.88f, 1}},
        {"highlight dark cap", node(1, 0), ColorMode::Structure, true, true, 0, {}, {0, 0.1f, 0.36f, 1}},
        {"hue clamped", node(sub, 1), ColorMode::Structure, false, false, -0.5f, {}, {0, 0.58f, 0.52f, 1}},
    };
    for (const Case& c : cases)
        expect_hsla(chart::segment_color(t, c.hit, c.mode, c.dark, c.highlight, c.hue, c.mark), c.want, c.what);
}

TEST(SegmentColor, MarkOfNearestMarkedAncestorEvenAboveTheRoot) {
    Tree t = sample_tree();
    const NodeId a = id_of(t, "a"), deep = id_of(t, "a/a1/deep.bin");
    MarkMap marks{{1, Mark::Folder}, {id_of(t, "a/a1"), Mark::Clean}};
    EXPECT_EQ(chart::mark_of(t, marks, deep), Mark::Clean);
    EXPECT_EQ(chart::mark_of(t, marks, a), Mark::Folder);
    EXPECT_EQ(chart::mark_of(t, MarkMap{}, deep), std::nullopt);
    EXPECT_EQ(chart::mark_of(t, MarkMap{{7777, Mark::File}}, deep), std::nullopt);
}

TEST(SunburstGeometry, RadiiAndBands) {
    chart::Radii small = chart::radii({0, 0, 20, 20}, 1);
    EXPECT_FLOAT_EQ(small.outer, 10);
    EXPECT_FLOAT_EQ(small.hole, 2);
    EXPECT_FLOAT_EQ(chart::ring_band(small, 0).outer, 1);
    chart::Radii wide = chart::radii({10, 20, 40, 30}, 1);
    EXPECT_FLOAT_EQ(wide.outer, 10);
    EXPECT_FLOAT_EQ(wide.cx, 30);
    EXPECT_FLOAT_EQ(wide.cy, 35);

    chart::Radii six = chart::radii({0, 0, 224, 300}, 6);
    EXPECT_FLOAT_EQ(six.outer, 100);
    EXPECT_FLOAT_EQ(six.hole, 20);
    chart::Band r1 = chart::ring_band(six, 1), r2 = chart::ring_band(six, 2);
    EXPECT_FLOAT_EQ(r1.inner, 20.5f);
    EXPECT_NEAR(r1.outer, 32.8333f, 1e-3);
    EXPECT_NEAR(r2.inner - r1.outer, 1.0f, 1e-4);  // rings one pixel apart
}

// Tile label text: black or white by the tile's luminance, never below 4.5:1 for any hue and
// lightness the chart paints; the old lightness threshold put white on yellow and green.
TEST(TileLabel, ColourByLuminance) {
    struct Case {
        chart::Hsla tile;
        chart::Hsla want;
    } cases[] = {
        {{0.14f, 0.70f, 0.56f, 1}, chart::LABEL_DARK},   // image yellow: light though l < 0.6
        {{0.34f, 0.50f, 0.50f, 1}, chart::LABEL_DARK},   // document green
        {{0.53f, 0.60f, 0.56f, 1}, chart::LABEL_DARK},   // archive cyan
        {{0.75f, 0.50f, 0.50f, 1}, chart::LABEL_LIGHT},  // program violet
        {{0.98f, 0.65f, 0.50f, 1}, chart::LABEL_LIGHT},  // video red
        {{0.60f, 0.10f, 0.22f, 1}, chart::LABEL_LIGHT},  // dark-palette grey
        {{0, 0, 0.9f, 1}, chart::LABEL_DARK},            // light-palette grey
        {{0, 0, 1, 1}, chart::LABEL_DARK},
        {{0, 0, 0, 1}, chart::LABEL_LIGHT},
    };
    for (const Case& c : cases) EXPECT_EQ(chart::label_color(c.tile), c.want) << c.tile.h << "," << c.tile.l;
    const float dark = chart::luminance(chart::LABEL_DARK), light = chart::luminance(chart::LABEL_LIGHT);
    float worst = 100;
    for (int h = 0; h < 100; ++h)
        for (int s = 0; s <= 10; ++s)
            for (int l = 15; l <= 90; ++l) {
                const chart::Hsla tile{h / 100.0f, s / 10.0f, l / 100.0f, 1};
                const float y = chart::luminance(tile);
                worst = std::min(worst, std::max(chart::contrast(y, dark), chart::contrast(y, light)));
            }
    EXPECT_GE(worst, 4.5f);
}

// The centre label's lines fit the disk's chord at the block's edges; a block taller than the disk
// gets no room.
TEST(SunburstGeometry, CentreTextWidth) {
    struct Case {
        float hole, half;
        float want;
    } cases[] = {
        {35, 0, 2 * 30},                                  // hole less one pixel, less the margin
        {35, 16, 2 * std::sqrt(30.0f * 30 - 16 * 16)},
        {35, 30, 0},
        {35, 40, 0},
        {68, 16, 2 * std::sqrt(63.0f * 63 - 16 * 16)},
    };
    for (const Case& c : cases) EXPECT_NEAR(chart::centre_text_width(c.hole, c.half), c.want, 1e-3) << c.hole;
}

TEST(SunburstGeometry, Outlines) {
    chart::Radii r = chart::radii({0, 0, 224, 224}, 2);  // R 100, hole 20, ring width 40
    layout::Arc disk{HIT_NODE, 1, 100, 1, 0, TAU, 1, Kind::Dir, 0};
    auto o = chart::segment_outline(disk, r);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->start, 0.0f);  // a full circle is not inset
    EXPECT_EQ(o->end, TAU);
    EXPECT_EQ(o->pieces, 4u);
    EXPECT_FLOAT_EQ(o->outer, 19);
    auto cmds = chart::path_commands(*o);
    ASSERT_EQ(cmds.size(), 7u);  // move, four quarter arcs, line to the centre, close
    EXPECT_EQ(cmds[5].op, chart::PathCmd::Op::LineTo);
    EXPECT_FLOAT_EQ(cmds[5].x, 112);
    EXPECT_FLOAT_EQ(cmds[5].y, 112);
    EXPECT_NEAR(cmds[0].x, 112, 1e-4);
    EXPECT_NEAR(cmds[0].y, 112 - 19, 1e-4);  // 12 o'clock

    layout::Arc seg{HIT_NODE, 2, 50, 1, 1.0f, 2.0f, 1, Kind::File, 1};
    o = chart::segment_outline(seg, r);
    ASSERT_TRUE(o);
    const float inset = 0.6f / 59.5f;  // smaller than a fifth of the span
    EXPECT_FLOAT_EQ(o->start, 1.0f + inset);
    EXPECT_FLOAT_EQ(o->end, 2.0f - inset);
    EXPECT_EQ(o->pieces, 1u);
    cmds = chart::path_commands(*o);
    ASSERT_EQ(cmds.size(), 5u);  // move, outer arc, line in, inner arc back, close
    EXPECT_TRUE(cmds[1].sweep);
    EXPECT_FALSE(cmds[3].sweep);
    EXPECT_FLOAT_EQ(cmds[3].radius, 20.5f);
    EXPECT_NEAR(cmds[3].x, 112 + 20.5f * std::sin(o->start), 1e-4);

    layout::Arc half{HIT_NODE, 2, 50, 1, 0.0f, 3.2f, 1, Kind::File, 1};
    EXPECT_EQ(chart::segment_outline(half, r)->pieces, 3u);

    layout::Arc empty{HIT_NODE, 2, 0, 1, 1.0f, 1.0f, 1, Kind::File, 1};
    EXPECT_FALSE(chart::segment_outline(empty, r));
    // Ring width of one pixel: the band is empty.
    chart::Radii thin = chart::radii({0, 0, 224, 224}, 80);
    EXPECT_FALSE(chart::segment_outline(seg, thin));
}

TEST(PaintCaches, PathsKeyedByExactBoundsAndGeneration) {
    std::vector<layout::Arc> arcs{{HIT_NODE, 1, 10, 1, 0, TAU, 1, Kind::Dir, 0},
                                  {HIT_NODE, 2, 10, 1, 0, 3, 1, Kind::File, 1},
                                  {HIT_NODE, 3, 0, 1, 3, 3, 1, Kind::File, 1}};
    chart::PathCache c;
    EXPECT_TRUE(chart::refresh_path_cache(c, arcs, {0, 0, 300, 300}, 7));
    ASSERT_EQ(c.paths.size(), 3u);
    EXPECT_FALSE(c.paths[2]);
    EXPECT_FALSE(chart::refresh_path_cache(c, arcs, {0, 0, 300, 300}, 7));
    EXPECT_TRUE(chart::refresh_path_cache(c, arcs, {0, 0, 300, 300.25f}, 7));
    EXPECT_TRUE(chart::refresh_path_cache(c, arcs, {0, 0, 300, 300.25f}, 8));
}

TEST(PaintCaches, RoundPx) {
    EXPECT_EQ(chart::round_px(2.5f), 3);
    EXPECT_EQ(chart::round_px(-2.5f), -3);
    EXPECT_EQ(chart::round_px(2.49f), 2);
    EXPECT_EQ(chart::round_px(NAN), 0);
    EXPECT_EQ(chart::round_px(1e20f), INT32_MAX);
    EXPECT_EQ(chart::round_px(-1e20f), INT32_MIN);
}

TEST(PaintCaches, TilesKeptForSubPixelResizeRelaidOnNewGeneration) {
    Tree t = sample_tree();
    TileCache c;
    EXPECT_TRUE(chart::refresh_tile_cache(c, t, 1, 5, 400, 300));
    EXPECT_FALSE(c.tiles.empty());
    EXPECT_FALSE(chart::refresh_tile_cache(c, t, 1, 5, 400.3f, 299.6f));
    EXPECT_TRUE(chart::refresh_tile_cache(c, t, 1, 5, 400.6f, 300));
    EXPECT_TRUE(chart::refresh_tile_cache(c, t, 1, 6, 400.6f, 300));
    EXPECT_EQ(c.key, (TileKey{6, 401, 300}));
}

TEST(TreemapPaint, InsetsLabelsAndOutline) {
    Tree t = build_tree({dir("/r", {dir("d", {file("f", 1)}), file("n\xFF", 1)})});
    // Hand-placed tiles: the root, a folder with a title strip and a child, a leaf, a rest tile.
    std::vector<layout::Tile> tiles{
        {HIT_NODE, 1, 30, 1, {0, 0, 200, 100}, 1, layout::Tile::NO_COLOR, false, Kind::Dir, 0},
        {HIT_NODE, 2, 10, 1, {2, 2, 100, 96}, 1, 0, true, Kind::Dir, 1},
        {HIT_NODE, 4, 10, 2, {4, 20, 96, 76}, 1, 0, false, Kind::File, 2},
        {HIT_NODE, 3, 10, 1, {102, 2, 49, 19}, 1, 1, false, Kind::File, 1},
        {HIT_REST, NO_NODE, 3, 1, {151, 2, 48, 30}, 12, 2, false, Kind::Other, 1},
    };
    Hit hover = Hit::from(tiles[4]);
    chart::TreemapPaint p = chart::treemap_paint(t, tiles, {10, 20, 200, 100}, hover, nullptr,
                                                 ColorMode::Structure, false);
    ASSERT_EQ(p.tiles.size(), 4u);  // the root tile is not painted
    // A parent is painted whole, leaves half a pixel in on every side.
    EXPECT_FLOAT_EQ(p.tiles[0].rect.x, 12);
    EXPECT_FLOAT_EQ(p.tiles[0].rect.w, 100);
    EXPECT_FLOAT_EQ(p.tiles[1].rect.x, 14.5f);
    EXPECT_FLOAT_EQ(p.tiles[1].rect.w, 95);
    // Title strip label at offset 1; a 49 x 19 leaf is labelled at offset 3; a 48-wide one is not.
    ASSERT_TRUE(p.tiles[0].label);
    EXPECT_EQ(p.tiles[0].label->text, "d");
    EXPECT_FLOAT_EQ(p.tiles[0].label->y, 23);
    EXPECT_FLOAT_EQ(p.tiles[0].label->x, 16);
    EXPECT_FLOAT_EQ(p.tiles[0].label->clip.w, 96);
    ASSERT_TRUE(p.tiles[2].label);
    EXPECT_EQ(p.tiles[2].label->text, "n\xEF\xBF\xBD");
    EXPECT_FLOAT_EQ(p.tiles[2].label->y, 25);
    EXPECT_FALSE(p.tiles[3].label);
    EXPECT_EQ(chart::tile_text(t, tiles[4]), "\xE2\x80\xA6 12");
    for (const auto& tile : p.tiles) {
        if (tile.label) {
            EXPECT_EQ(tile.label->color, chart::label_color(tile.color));
        }
    }
    ASSERT_TRUE(p.outline);
    EXPECT_FLOAT_EQ(p.outline->x, 161);
    EXPECT_FLOAT_EQ(p.outline->w, 48);

    // The root tile hovered draws no outline.
    p = chart::treemap_paint(t, tiles, {0, 0, 200, 100}, Hit::from(tiles[0]), nullptr, ColorMode::Structure, true);
    EXPECT_FALSE(p.outline);
}

TEST(SunburstColors, HighlightAndMarksFollowHoverAndAncestors) {
    Tree t = sample_tree();
    const NodeId a = id_of(t, "a"), b = id_of(t, "b");
    std::vector<layout::Arc> arcs{{HIT_NODE, 1, 10, 1, 0, TAU, 1, Kind::Dir, 0},
                                  {HIT_NODE, a, 7, 1, 0, 3, 1, Kind::Dir, 1},
                                  {HIT_NODE, b, 2, 1, 3, 4, 1, Kind::Dir, 1},
                                  {HIT_REST, NO_NODE, 1, 1, 4, 5, 2, Kind::Other, 1}};
    Marks marks = std::make_shared<const MarkMap>(MarkMap{{a, Mark::Similar}});
    Hit rest_hover{HIT_REST, 12345, 1, 1, 2, Kind::Other, 1};
    auto c = chart::sunburst_colors(t, arcs, rest_hover, marks, ColorMode::Findings, false);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_FLOAT_EQ(c[1].h, chart::mark_hue(Mark::Similar).hue);
    EXPECT_FLOAT_EQ(c[2].h, 0.6f);  // unmarked: grey
    EXPECT_FLOAT_EQ(c[3].l, 0.88f - 0.12f);  // the rest segment of the hovered parent is lit
    // Structure colouring: hue from the segment's mid angle.
    c = chart::sunburst_colors(t, arcs, Hit::none(), marks, ColorMode::Structure, false);
    EXPECT_FLOAT_EQ(c[1].h, 1.5f / TAU);
}

// Sunburst of /data laid out in a 224 x 224 area: R 100, hole 20.
struct SunburstHit : ::testing::Test {
    Ready r = make_ready(sample_tree());
    ChartBounds b{0, 0, 224, 224};
    TileCache none;
    std::optional<Hit> at(float dx, float dy) { return chart::hit_test(b, none, r, 112 + dx, 112 + dy); }
};

TEST_F(SunburstHit, RingsAnglesAndMisses) {
    const uint32_t m = chart::max_ring(chart_of(r).arcs);
    ASSERT_EQ(m, 3u);
    const float g = 80.0f / 3;
    auto centre = at(3, 4);
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->ring, 0);
    EXPECT_EQ(centre->node, r.place.focus);
    // Just right of 12 o'clock on ring 1 is the largest child, a.
    auto first = at(1, -(20 + g / 2));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ring, 1);
    EXPECT_EQ(first->node, id_of(*r.scan.tree, "a"));
    // The one-pixel gap between rings belongs to the band outside it.
    auto gap = at(1, -(20 + g + 0.2f));
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->ring, 2);
    // At the outer radius and beyond: nothing.
    EXPECT_FALSE(at(0, -100.5f));
    EXPECT_FALSE(at(150, 0));
    // Ring 3 holds only deep.bin, inside a/a1; elsewhere on that ring nothing.
    EXPECT_FALSE(at(-1, -(20 + 2.5f * g)));
}

TEST(TreemapHit, InnermostTileWinsEdgesHalfOpen) {
    Ready r = make_ready(sample_tree());
    chart_of(r).view_mode = ViewMode::Treemap;
    TileCache tiles;
    tiles.tiles = {
        {HIT_NODE, 1, 30, 1, {0, 0, 200, 100}, 1, layout::Tile::NO_COLOR, false, Kind::Dir, 0},
        {HIT_NODE, 2, 10, 1, {2, 2, 100, 96}, 1, 0, true, Kind::Dir, 1},
        {HIT_NODE, 4, 10, 2, {4, 20, 96, 76}, 1, 0, false, Kind::File, 2},
    };
    ChartBounds b{50, 60, 200, 100};
    auto at = [&](float x, float y) { return chart::hit_test(b, tiles, r, 50 + x, 60 + y); };
    EXPECT_EQ(at(10, 30)->node, 4u);
    EXPECT_EQ(at(10, 10)->node, 2u);    // in the title strip
    EXPECT_EQ(at(1, 1)->node, 1u);      // the margin: the root tile
    EXPECT_EQ(at(4, 20)->node, 4u);     // left and top edges inclusive
    EXPECT_EQ(at(100, 30)->node, 2u);   // right edge exclusive
    EXPECT_EQ(at(10, 30)->ring, 2);     // the depth goes into ring
    EXPECT_FALSE(at(200, 50));
    EXPECT_FALSE(chart::hit_test(b, TileCache{}, r, 60, 70));  // before the first layout
}

}  // namespace
}  // namespace qorv
