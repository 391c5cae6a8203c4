/*
 * Checks the plain values that storage_screen derives from the application state: the bar with its
 * crumbs, the sunburst's centre, the legend, the chart's spoken description, the list head and the
 * status line. Most tests change a Ready and then ask for the screen again, since each call
 * describes the state as it is at that moment. The displayed language is shared by the whole
 * process, so tests that compare translated words set it first. The last tests cover
 * first_shown_crumb, which works on widths alone and needs no state.
 */
#include "gui/app/storage/screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/i18n.h"
#include "gui/app/marks.h"
#include "gui/app/storage/nav.h"
#include "ready_support.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

using namespace testing;

// GoogleTest builds a new fixture for each test, so changes to the colouring, the view or the
// search states do not leak from one test into the next.
struct ScreenTest : ::testing::Test {
    Ready r = make_ready(sample_tree(), {"/data"});
    ChartBounds bounds{0, 0, 500, 400};

    StorageScreen screen(size_t list_total = 4, bool dark = false) { return storage_screen(r, bounds, {}, list_total, dark); }
};

// Flattens each item to "text|detail" so that whole legends compare as strings. An item without a
// detail still ends in the bar, which is why the expected mark rows below end in one too.
std::vector<std::string> texts(const std::vector<LegendItem>& items) {
    std::vector<std::string> out;
    for (const LegendItem& i : items) out.push_back(i.text + "|" + i.detail);
    return out;
}

// Deep folders: the bar keeps root, "…", parent and focus, and only the named crumbs can be clicked.
TEST(ScreenBar, CrumbsFromTheRootToTheFocus) {
    Ready r = make_ready(build_tree({dir("/d", {dir("a", {dir("b", {dir("c", {dir("e", {file("f", 10)})})})})})}), {"/d"});
    const StorageBar root = storage_screen(r, {}, {}, 0, false).bar;
    EXPECT_FALSE(root.back_enabled);
    ASSERT_EQ(root.crumbs.size(), 1u);
    EXPECT_EQ(root.crumbs[0].text, "/d");
    EXPECT_EQ(root.crumbs[0].node, r.place.root);

    // The focus is now five crumbs deep: /d, a, b, c, e. The first and the last two are kept, and
    // "a" and "b" fold into the single "…".
    zoom_in(r, id_of(*r.scan.tree, "a/b/c/e"));
    const StorageBar deep = storage_screen(r, {}, {}, 0, false).bar;
    EXPECT_TRUE(deep.back_enabled);
    std::vector<std::string> names;
    for (const StorageCrumb& c : deep.crumbs) names.push_back(c.text);
    EXPECT_EQ(names, (std::vector<std::string>{"/d", "\xE2\x80\xA6", "c", "e"}));
    // The ellipsis stands for more than one folder, so it has no node to lead to.
    EXPECT_EQ(deep.crumbs[1].node, std::nullopt);
    EXPECT_EQ(deep.crumbs[3].node, id_of(*r.scan.tree, "a/b/c/e"));
}

TEST_F(ScreenTest, ColourModesInMenuOrderWithTheCurrentOnesLabel) {
    i18n::init("en");
    set_color_mode(r, ColorMode::FileType);
    const StorageBar bar = screen().bar;
    EXPECT_EQ(bar.color_mode, ColorMode::FileType);
    EXPECT_EQ(bar.color_modes, (std::vector<ColorChoice>{{ColorMode::Structure, "Structure"},
                                                         {ColorMode::FileType, "File type"},
                                                         {ColorMode::Findings, "Findings"}}));
    EXPECT_EQ(bar.color_label, "File type");
}

TEST_F(ScreenTest, CentreOnlyInTheSunburst) {
    i18n::init("en");
    StorageCentre c = screen().centre;
    EXPECT_TRUE(c.visible);
    // The title leaves out the leading slash of "/data", while the chart's description further
    // down keeps the full path.
    EXPECT_EQ(c.title, "data");
    EXPECT_EQ(c.size, "9.8 KiB");
    EXPECT_EQ(c.radius, chart::radii(bounds, chart::max_ring(chart_of(r).arcs)).hole);
    set_view_mode(r, ViewMode::Treemap);
    // In the treemap the centre equals a default-built one, so no title or size from the sunburst
    // is left in it.
    EXPECT_EQ(screen().centre, StorageCentre{});
}

TEST_F(ScreenTest, LegendByColouringAndFindings) {
    i18n::init("en");
    // One row per mark of the table, in its order ("Identical folders", "Similar folders", ...).
    std::vector<std::string> marks;
    // Built from the same table the legend uses, and only after the language is set, because
    // translate gives the words of the current one.
    for (const MarkEntry& e : MARKS) marks.push_back(translate(e.legend_key) + "|");
    EXPECT_NE(std::find(marks.begin(), marks.end(), "Identical folders|"), marks.end());
    struct Case {
        const char* what;
        ColorMode mode;
        DupeState dupes;
        DevState clean;
        LegendKind kind;
        // The shares are taken of the summed file sizes. The sample tree's four categories hold
        // 3000, 1000, 4000 and 2000 bytes, 10000 in all, so Video shows 3000 / 1024 = 2.9 KiB and
        // 30.0%.
        std::vector<std::string> items;
        // True where the legend has no rows but a sentence in their place: findings are asked for
        // and neither search has results. Results from either of the two are enough to bring up
        // the full list of marks, even when those results are empty.
        bool placeholder;
    } cases[] = {
        {"structure", ColorMode::Structure, DupeResults{}, DevIdle{}, LegendKind::None, {}, false},
        {"file types: shares of the sum", ColorMode::FileType, DupeIdle{}, DevIdle{}, LegendKind::FileTypes,
         {"Video|2.9 KiB \xC2\xB7 30.0%", "Images|1000 B \xC2\xB7 10.0%", "Programs|3.9 KiB \xC2\xB7 40.0%",
          "Documents|2.0 KiB \xC2\xB7 20.0%"},
         false},
        {"no search yet", ColorMode::Findings, DupeIdle{}, DevIdle{}, LegendKind::Findings, {}, true},
        {"running searches", ColorMode::Findings, DupeSearch{}, DevSearch{}, LegendKind::Findings, {}, true},
        {"failed searches", ColorMode::Findings, DupeFailed{}, DevFailed{}, LegendKind::Findings, {}, true},
        {"duplicate results", ColorMode::Findings, DupeResults{}, DevIdle{}, LegendKind::Findings, marks, false},
        {"clean-up results", ColorMode::Findings, DupeIdle{}, DevResults{}, LegendKind::Findings, marks, false},
    };
    // Not const, because the search states are moved out of each row into the application state.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.modes.state<DupeState>() = std::move(c.dupes);
        r.modes.state<DevState>() = std::move(c.clean);
        set_color_mode(r, c.mode);
        const StorageLegend l = screen().legend;
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(texts(l.items), c.items);
        EXPECT_EQ(l.empty.empty(), !c.placeholder);
    }
}

TEST_F(ScreenTest, LegendSwatchesFollowTheTheme) {
    for (bool dark : {false, true}) {
        set_color_mode(r, ColorMode::FileType);
        EXPECT_EQ(screen(4, dark).legend.items.front().color, chart::category_swatch(Category::Video, dark));
        set_color_mode(r, ColorMode::Findings);
        // Without results the findings legend has no rows, and calling front() on an empty list is
        // undefined.
        r.modes.state<DupeState>() = DupeResults{};
        EXPECT_EQ(screen(4, dark).legend.items.front().color, chart::mark_swatch(MARKS[0].mark, dark));
    }
}

// What a screen reader is told of the chart: the hovered item, else the focus, each with its size.
TEST_F(ScreenTest, ChartTellsTheHoveredItemElseTheFocus) {
    i18n::init("en");
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a"), c = id_of(t, "c.jpg");
    struct Case {
        const char* what;
        // The size told for a hovered item comes from the hit: 7000 bytes give 7000 / 1024 = 6.8
        // KiB. The hit for small items names no single node, so its text uses the count of 5
        // instead of a name.
        Hit hover;
        std::string description;
    };
    for (const Case& k : std::vector<Case>{
             {"nothing hovered", Hit::none(), "/data, 9.8 KiB"},
             {"a folder", Hit{HIT_NODE, a, 7000, r.place.root, 0, Kind::Dir, 1}, "a, 6.8 KiB \xC2\xB7 Folder"},
             {"a file", Hit{HIT_NODE, c, 1000, r.place.root, 0, Kind::File, 1}, "c.jpg, 1000 B \xC2\xB7 Images"},
             {"small items", Hit{HIT_REST, 0, 3000, r.place.root, 5, Kind::Other, 1},
              "Small items: 5 entries, 2.9 KiB \xC2\xB7 Other"},
         }) {
        chart_of(r).hover = k.hover;
        const StorageChart chart = screen().chart;
        EXPECT_EQ(chart.name, "Sunburst") << k.what;
        EXPECT_EQ(chart.description, k.description) << k.what;
    }
    // Zoomed in, the focus is told; the treemap is named as such.
    chart_of(r).hover = Hit::none();
    // The hover was cleared first, since a hovered item would be described in place of the new
    // focus.
    zoom_in(r, a);
    set_view_mode(r, ViewMode::Treemap);
    EXPECT_EQ(screen().chart, (StorageChart{"Treemap", "a, 6.8 KiB"}));
}

TEST_F(ScreenTest, ListHeadSaysHowManyRowsWereLeftOut) {
    i18n::init("en");
    EXPECT_EQ(screen().list.header, "data \xC2\xB7 9.8 KiB");
    // The list shows at most 200 rows: a total of 200 leaves nothing out, and 201 leaves out one.
    EXPECT_EQ(screen(200).list.more, "");
    EXPECT_EQ(screen(201).list.more, "\xE2\x80\xA6 and 1 more");
}

TEST_F(ScreenTest, StatusCountsErrorsAndNamesTheRescan) {
    i18n::init("en");
    EXPECT_EQ(screen().status.summary, "9.8 KiB used \xC2\xB7 9 entries \xC2\xB7 scanned in 1.50 s");
    EXPECT_EQ(status_summary(r), screen().status.summary);
    EXPECT_EQ(screen().status.right, "Click to zoom in, right-click for the menu.");
    // Set by hand, without a running job: the status line needs only the node to name the folder
    // being rescanned.
    r.scan.subscan = SubScan{std::nullopt, id_of(*r.scan.tree, "a")};
    EXPECT_EQ(screen().status.right, "Rescanning a \xE2\x80\xA6");

    Tree t = sample_tree();
    add_error(t, id_of(t, "b"), ErrorKind::PermissionDenied);
    Ready with_error = make_ready(std::move(t), {"/data"});
    // The unreadable folder is still one of the 9 entries; the error only adds its own count at
    // the end.
    EXPECT_EQ(status_summary(with_error), "9.8 KiB used \xC2\xB7 9 entries \xC2\xB7 scanned in 1.50 s \xC2\xB7 1 unreadable");

    // An empty folder is one entry.
    Ready empty = make_ready(build_tree({dir("/e")}), {"/e"});
    // The root counts as an entry itself, and a count of one takes the singular.
    EXPECT_EQ(status_summary(empty), "0 B used \xC2\xB7 1 entry \xC2\xB7 scanned in 1.50 s");
}

// A scan root that cannot be listed leaves the chart empty: the chart says it cannot be read and why.
TEST(ScreenCentre, AnUnreadableFocusSaysWhy) {
    struct Case {
        const char* what;
        const char* lang;
        Tree tree;
        ErrorKind kind;
        std::string text;
    } cases[] = {
        {"root without permission", "en", build_tree({dir("/locked")}), ErrorKind::PermissionDenied,
         "\u201C/locked\u201D cannot be read: Permission denied"},
        {"in German", "de", build_tree({dir("/locked")}), ErrorKind::PermissionDenied,
         "\u201E/locked\u201C kann nicht gelesen werden: Zugriff verweigert"},
        {"listing broke off: what was read is charted", "en", build_tree({dir("/half", {file("a", 10)})}),
         ErrorKind::Other, ""},
        // A file or a FIFO given as the scan root: nothing to chart, and nothing was wrong.
        {"a file as root", "en", build_tree({file("/notes.txt", 4096)}), ErrorKind::Other,
         "\u201C/notes.txt\u201D is not a folder: there is nothing in it to show"},
        {"a FIFO as root, in German", "de", build_tree({leaf("/pipe", Kind::Other)}), ErrorKind::Other,
         "\u201E/pipe\u201C ist kein Ordner: Darin ist nichts zu zeigen"},
    };
    for (Case& c : cases) {
        i18n::init(c.lang);
        // Only a folder can fail to be listed. For a file or FIFO as root no error is recorded and
        // the row's error kind goes unused: the text follows from the kind of the root node alone.
        if (c.tree.node(1).is_dir()) add_error(c.tree, 1, c.kind);
        Ready r = make_ready(std::move(c.tree), {"/x"});
        // The text depends on the chart being empty as well as on the error: "/half" has an error
        // too, but one file was read, so it gets no text.
        EXPECT_EQ(storage_screen(r, {0, 0, 500, 400}, {}, 0, false).centre.unreadable, c.text) << c.what;
    }
    Ready readable = make_ready(sample_tree(), {"/data"});
    EXPECT_EQ(storage_screen(readable, {0, 0, 500, 400}, {}, 0, false).centre.unreadable, "");
    i18n::init("en");
}

// When the crumbs do not all fit, the lead of 10 is taken off the width and crumbs are added from
// the right. At 149 that leaves 139: 50 + 30 + 30 = 110 fits, but 40 more does not, so the first
// shown is 1. At 90 the remaining 80 holds exactly 50 + 30, which gives 2.
TEST(FirstShownCrumb, ElidesFromTheLeft) {
    const std::vector<double> four{40, 30, 30, 50};  // 150 with the spacing of 0 between them
    const std::vector<bool> plain(4, false);
    struct Case {
        const char* what;
        std::vector<double> natural;
        // A row may not start with an ellipsis unless it is the last crumb. With widths 40, 10,
        // 30, 50 and a width of 120, the 110 after the lead would hold the last three, 90 in all,
        // but the start moves on from the ellipsis at 1 to the crumb at 2.
        std::vector<bool> ellipsis;
        double width;
        size_t first;
    } cases[] = {
        {"nothing", {}, {}, 0, 0},
        {"everything fits", four, plain, 150, 0},
        {"the first gives way", four, plain, 149, 1},
        {"the last two fit after the lead", four, plain, 90, 2},
        {"only the last, however narrow", four, plain, 20, 3},
        {"a single crumb never hides", {200}, {false}, 50, 0},
        {"a hidden ellipsis", {40, 10, 30, 50}, {false, true, false, false}, 120, 2},
        {"the ellipsis and the crumb after it give way", {40, 10, 30, 50}, {false, true, false, false}, 70, 3},
        {"an ellipsis as the last crumb stays", {40, 10}, {false, true}, 45, 1},
        {"widths not all measured", four, {false}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last crumb is kept even when it does not fit, so the result stays a valid index for
        // any non-empty row. If the two lists differ in length, nothing is hidden and the result
        // is 0.
        EXPECT_EQ(first_shown_crumb(c.natural, c.ellipsis, 0, c.width, 10), c.first);
    }
}

// The lead and its gap cost width only once something is hidden, which is why one unit less than
// an exact fit drops a whole crumb.
TEST(FirstShownCrumb, SpacingCountsBetweenCrumbsAndAfterTheLead) {
    // 40 + 30 + 50 and two gaps of 5: 130 fits exactly.
    EXPECT_EQ(first_shown_crumb({40, 30, 50}, {false, false, false}, 5, 130, 10), 0u);
    // Room after the lead and its gap: 129 - 10 - 5 = 114 holds 50 + 5 and 30 + 5, not 40 + 5 more.
    EXPECT_EQ(first_shown_crumb({40, 30, 50}, {false, false, false}, 5, 129, 10), 1u);
    // 85 - 15 = 70 holds only 50 + 5.
    EXPECT_EQ(first_shown_crumb({40, 30, 50}, {false, false, false}, 5, 85, 10), 2u);
}

}  // namespace
}  // namespace qorv
