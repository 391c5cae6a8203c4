/*
 * Checks the list of largest entries beside the chart, from the order of its rows to what the
 * mouse does to them. Each test builds a small tree, wraps it in a Ready and calls the list
 * functions on it. That Ready carries the focus, the hover and the chart settings, so a test
 * steers the list by changing these and then asks for a fresh model. The handler test runs as one
 * sequence in which each step relies on the hover and focus left by the one before.
 */
#include "gui/app/storage/list.h"

#include <gtest/gtest.h>

#include "gui/app/i18n.h"
#include "ready_support.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

using namespace testing;

// Adding i to 100000 gives names of equal length, f100000, f100001 and so on, so their text order
// is also their number order. With the default size all children tie.
Tree many_children(int n, uint64_t size = 10) {
    std::vector<Entry> files;
    for (int i = 0; i < n; ++i) files.push_back(file("f" + std::to_string(100000 + i), size));
    return build_tree({dir("/r", files)});
}

TEST(ListEntries, LiveChildrenLargestFirstStable) {
    Ready r = make_ready(build_tree({dir("/r", {file("b", 5), file("a", 5), file("c", 9), file("d", 1)})}));
    // Scanner order: c, a, b, d. Make the range out of size order, as a graft or removal can.
    Tree& t = r.tree_mut();
    const NodeId a = id_of(t, "a"), b = id_of(t, "b"), c = id_of(t, "c"), d = id_of(t, "d");
    // The sizes are now c 9, d 7, a 5 and b 5. The tie between a and b is settled by their order
    // in the range, hence c, d, a, b.
    t.nodes[d].disk_bytes = 7;
    EXPECT_EQ(list_entries(r), (std::vector<NodeId>{c, d, a, b}));
    t.remove(c);
    EXPECT_EQ(list_entries(r), (std::vector<NodeId>{d, a, b}));
    size_t total = 0;
    // The cut leaves two rows, but the total still counts all three live children.
    EXPECT_EQ(top_entries(r, 2, &total), (std::vector<NodeId>{d, a}));
    EXPECT_EQ(total, 3u);
}

// The formula gives just 13 different sizes, 0 to 12, so about 38 children share each one. Five
// such groups hold at most 195 children and six at least 228, so a cut at 200 falls among equal
// sizes. The short way must therefore break ties just like the full sort.
TEST(ListEntries, TopEntriesMatchTheFullSortAfterReordering) {
    Ready r = make_ready(many_children(500));
    Tree& t = r.tree_mut();
    // Sizes out of range order, with ties.
    for (NodeId c = 2; c < t.size(); ++c) t.nodes[c].disk_bytes = (c * 7919) % 13;
    std::vector<NodeId> all = list_entries(r);
    size_t total = 0;
    std::vector<NodeId> top = top_entries(r, LIST_MAX_ROWS, &total);
    EXPECT_EQ(total, 500u);
    EXPECT_EQ(top, std::vector<NodeId>(all.begin(), all.begin() + LIST_MAX_ROWS));
}

// Exactly 200 children fit and need no closing line; the 201st brings it. Above 999 the count is
// grouped by the language's rule, 1,034 in English and 1.034 in German.
TEST(ListModel, RowCutAndClosingCount) {
    struct Case {
        int children;
        size_t rows, more;
        std::string en, de;
    } cases[] = {{0, 0, 0, "", ""},
                 {200, 200, 0, "", ""},
                 {201, 200, 1, "\xE2\x80\xA6 and 1 more", "\xE2\x80\xA6 und 1 weitere"},
                 {1234, 200, 1034, "\xE2\x80\xA6 and 1,034 more", "\xE2\x80\xA6 und 1.034 weitere"}};
    for (const Case& c : cases) {
        Ready r = make_ready(many_children(c.children));
        ListModel m = list_model(r, TileCache{}, false);
        EXPECT_EQ(m.rows.size(), c.rows) << c.children;
        EXPECT_EQ(m.more(), c.more) << c.children;
        EXPECT_EQ(m.more_text, c.en) << c.children;
        // The language is global, and the text is made while the model is built, so a new model is
        // needed after the switch. English has to be set again, because the next round and later
        // tests expect it.
        i18n::init("de");
        EXPECT_EQ(list_model(r, TileCache{}, false).more_text, c.de) << c.children;
        i18n::init("en");
    }
    // A removed child does not count towards the 200.
    Ready r = make_ready(many_children(201));
    r.tree_mut().remove(2);
    EXPECT_EQ(list_model(r, TileCache{}, false).more(), 0u);
}

// The focus holds 10000 bytes, shown as 9.8 KiB. Of these a has 7000, which gives 6.8 KiB and a
// share of 0.7. Folder names end in a slash, files have none.
TEST(ListModel, RowsNamesSharesAndHover) {
    Ready r = make_ready(sample_tree());
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a"), a1 = id_of(t, "a/a1");
    chart_of(r).hover = Hit{HIT_NODE, a, 7000, 1, 1, Kind::Dir, 1};
    ListModel m = list_model(r, TileCache{}, false);
    ASSERT_EQ(m.rows.size(), 4u);
    EXPECT_EQ(m.subtitle, "data \xC2\xB7 9.8 KiB");
    EXPECT_EQ(m.rows[0].name, "a/");
    EXPECT_EQ(m.rows[0].size, "6.8 KiB");
    EXPECT_EQ(m.rows[2].name, "c.jpg");
    EXPECT_EQ(m.rows[3].name, "empty/");
    EXPECT_FLOAT_EQ(m.rows[0].share, 0.7f);
    EXPECT_FLOAT_EQ(m.rows[3].share, 0.0f);
    EXPECT_TRUE(m.rows[0].hovered);
    EXPECT_FALSE(m.rows[1].hovered);
    // A hover on a grandchild or on a rest item highlights no row.
    chart_of(r).hover = Hit{HIT_NODE, a1, 4000, a, 1, Kind::Dir, 2};
    for (const ListRow& row : list_model(r, TileCache{}, false).rows) EXPECT_FALSE(row.hovered);

    // A focus of 0 bytes: every share is empty.
    r.place.focus = id_of(t, "empty");
    EXPECT_TRUE(list_model(r, TileCache{}, false).rows.empty());

    // Several roots: rows are the roots, named by their paths.
    Ready two = make_ready(build_tree({dir("/srv/a", {file("x", 10)}), file("/srv/b", 5)}), {"/srv/a", "/srv/b"});
    m = list_model(two, TileCache{}, false);
    ASSERT_EQ(m.rows.size(), 2u);
    EXPECT_EQ(m.rows[0].name, "/srv/a/");
    EXPECT_EQ(m.rows[1].name, "/srv/b");
}

// The row's colour is compared with what segment_color() gives for the same node and settings, not
// with fixed numbers, so the list has to follow the chart when its colours change.
TEST(ListModel, SwatchMatchesTheChartSegment) {
    Ready r = make_ready(sample_tree());
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a"), empty = id_of(t, "empty");
    const layout::Arc* arc = nullptr;
    for (const auto& x : chart_of(r).arcs)
        if (x.target == HIT_NODE && x.node == a) arc = &x;
    ASSERT_TRUE(arc);
    chart::Hsla want = chart::segment_color(t, Hit::from(*arc), ColorMode::Structure, true, false,
                                            chart::arc_hue(*arc), std::nullopt);
    EXPECT_EQ(swatch_color(r, TileCache{}, a, true), want);
    // No segment of its own (0 bytes): the rest colour.
    Hit rest{HIT_REST, 0, 0, r.place.focus, 1, Kind::Dir, 1};
    EXPECT_EQ(swatch_color(r, TileCache{}, empty, false),
              chart::segment_color(t, rest, ColorMode::Structure, false, false, 0, std::nullopt));
    // Treemap view: hue by the tile's colour index; a cache without the node falls back to rest.
    chart_of(r).view_mode = ViewMode::Treemap;
    TileCache tiles;
    tiles.tiles = {layout::Tile{HIT_NODE, a, 7000, 1, {0, 0, 10, 10}, 1, 3, false, Kind::Dir, 1}};
    EXPECT_FLOAT_EQ(swatch_color(r, tiles, a, false).h, chart::tile_hue(tiles.tiles[0]));
    EXPECT_FLOAT_EQ(swatch_color(r, TileCache{}, a, false).s, 0.12f);
    // Findings colouring uses the nearest marked ancestor.
    chart_of(r).color_mode = ColorMode::Findings;
    // The mark sits on node 1, not on a itself, so the expected colour shows only if the lookup
    // climbs to the parent.
    r.marks = std::make_shared<const MarkMap>(MarkMap{{1, Mark::Folder}});
    EXPECT_FLOAT_EQ(swatch_color(r, tiles, a, false).s, 0.72f);
}

// The handlers return whether a repaint is needed. Hovering the same row twice says no the second
// time, while pressing it says yes. Hovering a row also clears the chart's pointer but leaves the
// menu open.
TEST(ListHandlers, HoverPressOpenLeave) {
    Ready r = make_ready(sample_tree());
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a"), c = id_of(t, "c.jpg"), empty = id_of(t, "empty");
    chart_of(r).pointer = PointF{3, 4};
    chart_of(r).menu_open = true;
    EXPECT_TRUE(hover_row(r, a));
    EXPECT_EQ(chart_of(r).hover, (Hit{HIT_NODE, a, 7000, 1, 1, Kind::Dir, 1}));
    EXPECT_FALSE(chart_of(r).pointer);
    EXPECT_TRUE(chart_of(r).menu_open);
    EXPECT_FALSE(hover_row(r, a));  // within the same row: no repaint
    EXPECT_TRUE(press_row(r, a));
    EXPECT_TRUE(hover_row(r, c));

    EXPECT_TRUE(open_row(r, c));  // a file: only a repaint
    EXPECT_EQ(r.place.focus, 1u);
    EXPECT_TRUE(open_row(r, empty));
    EXPECT_EQ(r.place.focus, 1u);
    EXPECT_TRUE(open_row(r, a));
    EXPECT_EQ(r.place.focus, a);
    EXPECT_TRUE(chart_of(r).hover.empty());

    // Opening a has already emptied the hover, so leaving changes nothing until a row is hovered
    // again.
    EXPECT_FALSE(leave_list(r));
    hover_row(r, id_of(t, "a/a1"));
    EXPECT_TRUE(leave_list(r));
    EXPECT_TRUE(chart_of(r).hover.empty());
}

}  // namespace
}  // namespace qorv
