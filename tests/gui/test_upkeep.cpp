#include "gui/app/upkeep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/clean/sys_state.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/rescan.h"
#include "gui/app/storage/nav.h"
#include "ready_support.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

using namespace testing;

TEST(SunburstParams, MinAngleOverride) {
    const SunburstParams def{0.008726646f, 6};
    struct Case {
        const char* env;
        std::optional<float> degrees;  // none: defaults
    } cases[] = {
        {nullptr, {}}, {"", {}},      {" 2", {}},    {"2 ", {}},   {"2x", {}},     {"0x10", {}},
        {".", {}},     {"1e", {}},    {"+", {}},     {"2", 2.0f},  {"-1", -1.0f},  {"1e-3", 1e-3f},
        {"1.", 1.0f},  {".5", 0.5f},  {"+3", 3.0f},  {"2E+1", 20.0f},
    };
    for (const Case& c : cases) {
        SunburstParams p = sunburst_params(c.env);
        if (!c.degrees) {
            EXPECT_EQ(p, def) << (c.env ? c.env : "(unset)");
        } else {
            EXPECT_EQ(p.depth, 10) << c.env;
            EXPECT_EQ(p.min_angle, *c.degrees * 0.017453292f) << c.env;
        }
    }
    EXPECT_EQ(sunburst_params("2").min_angle, 0.034906585f);
    EXPECT_TRUE(std::isinf(sunburst_params("-Infinity").min_angle));
    EXPECT_TRUE(std::isinf(sunburst_params("INF").min_angle));
    EXPECT_TRUE(std::isnan(sunburst_params("nan").min_angle));
    EXPECT_EQ(sunburst_params("1e60").min_angle, INFINITY);  // out of range rounds, still a number
}

struct EnvGuard {
    explicit EnvGuard(const char* v) {
        if (v)
            setenv("QORV_MIN_ANGLE", v, 1);
        else
            unsetenv("QORV_MIN_ANGLE");
    }
    ~EnvGuard() { unsetenv("QORV_MIN_ANGLE"); }
};

TEST(Relayout, ReadsTheEnvironmentEachTimeAndTakesNewGenerations) {
    // 400 equal files: each 0.9 degrees wide, so a 1-degree minimum merges them all.
    std::vector<Entry> files;
    for (int i = 0; i < 400; ++i) files.push_back(file("f" + std::to_string(1000 + i), 10));
    Ready r = make_ready(build_tree({dir("/r", files)}));
    EXPECT_EQ(chart_of(r).arcs.size(), 401u);
    chart_of(r).hover = Hit::from(chart_of(r).arcs[3]);
    const uint64_t g0 = chart_of(r).generation;
    {
        EnvGuard env("1");
        r.relayout();
    }
    EXPECT_EQ(chart_of(r).arcs.size(), 2u);  // centre disk and one rest segment
    EXPECT_EQ(chart_of(r).arcs[1].target, HIT_REST);
    EXPECT_GT(chart_of(r).generation, g0);
    EXPECT_TRUE(chart_of(r).hover.empty());
    r.relayout();
    EXPECT_EQ(chart_of(r).arcs.size(), 401u);
}

// The file-type totals walk the whole subtree below the focus: only the File type colouring's legend
// reads them, so the other colourings never pay for them, on a zoom or anywhere else.
TEST(Relayout, FileTypeTotalsOnlyWhileTheLegendShowsThem) {
    Ready r =
        make_ready(build_tree({dir("/r", {dir("a", {file("v.mkv", 300), file("b.txt", 20)}), file("c.jpg", 5)})}));
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a");
    struct Step {
        const char* what;
        std::function<void(Ready&)> act;
        std::optional<NodeId> totals_of;  // none: no totals kept
    };
    const Step steps[] = {
        {"a fresh scan in Structure", [](Ready&) {}, std::nullopt},
        {"zoom in, Structure", [&](Ready& x) { zoom_in(x, a); }, std::nullopt},
        {"zoom out, Structure", [](Ready& x) { zoom_out(x); }, std::nullopt},
        {"to File type", [](Ready& x) { set_color_mode(x, ColorMode::FileType); }, r.place.root},
        {"zoom in, File type", [&](Ready& x) { zoom_in(x, a); }, a},
        {"to Findings", [](Ready& x) { set_color_mode(x, ColorMode::Findings); }, std::nullopt},
        {"zoom out, Findings", [](Ready& x) { zoom_out(x); }, std::nullopt},
        {"File type again", [](Ready& x) { set_color_mode(x, ColorMode::FileType); }, r.place.root},
        {"show in chart", [&](Ready& x) { x.show_in_chart(id_of(*x.scan.tree, "a/b.txt")); }, std::nullopt},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(r);
        if (s.totals_of) {
            ASSERT_TRUE(chart_of(r).totals);
            EXPECT_EQ(*chart_of(r).totals, t.category_totals(*s.totals_of));
        } else {
            EXPECT_FALSE(chart_of(r).totals);
        }
    }
}

// The File type legend keeps the totals of large folders for the next zoom: a change of the tree must
// not leave the legend with the totals of before.
TEST(Relayout, FileTypeTotalsFollowAChangedTree) {
    constexpr int FILES = 9000;  // two halves of "big": past the size whose totals are kept
    auto half = [](const std::string& name, const std::string& ext) {
        std::vector<Entry> files;
        for (int i = 0; i < FILES; ++i) files.push_back(file("f" + std::to_string(i) + ext, 10));
        return dir(name, std::move(files));
    };
    auto tree = [&] { return build_tree({dir("/r", {dir("big", {half("s0", ".mp4"), half("s1", ".mp4")}), file("c.jpg", 5)})}); };
    struct Case {
        const char* what;
        std::function<void(Ready&)> change;
    };
    const Case cases[] = {
        {"a file removed", [](Ready& r) {
             const NodeId f = id_of(*r.scan.tree, "big/s0/f1.mp4");
             remove_nodes(r, std::span<const NodeId>(&f, 1));
         }},
        // Sizes and counts stay; only the names' categories change.
        {"a half rescanned", [&](Ready& r) {
             const RescanEnd end = finish_rescan(r, id_of(*r.scan.tree, "big/s1"), build_tree({half("/r/big/s1", ".txt")}));
             ASSERT_TRUE(end.grafted);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ready r = make_ready(tree());
        set_color_mode(r, ColorMode::FileType);
        zoom_in(r, id_of(*r.scan.tree, "big"));
        zoom_out(r);
        const CategoryTotals before = *chart_of(r).totals;
        c.change(r);
        ASSERT_TRUE(chart_of(r).totals);
        EXPECT_NE(*chart_of(r).totals, before);
        EXPECT_EQ(*chart_of(r).totals, r.scan.tree->category_totals(r.place.focus));
        zoom_in(r, id_of(*r.scan.tree, "big"));
        EXPECT_EQ(*chart_of(r).totals, r.scan.tree->category_totals(r.place.focus));
    }
}

TEST(ReadyFromScan, InitialValues) {
    Ready r = make_ready(sample_tree(), {"/data"});
    EXPECT_EQ(r.place.root, 1u);
    EXPECT_EQ(r.place.focus, 1u);
    EXPECT_EQ(chart_of(r).view_mode, ViewMode::Sunburst);
    EXPECT_EQ(chart_of(r).color_mode, ColorMode::Structure);
    EXPECT_EQ(r.modes.mode, Mode::Storage);
    EXPECT_EQ(r.modes.get<DevModeState>().tab, CleanTab::System);
    EXPECT_TRUE(std::holds_alternative<DupeIdle>(r.modes.state<DupeState>()));
    EXPECT_TRUE(std::holds_alternative<DevIdle>(r.modes.state<DevState>()));
    EXPECT_TRUE(std::holds_alternative<SysIdle>(r.modes.state<SysState>()));
    EXPECT_TRUE(chart_of(r).hover.empty());
    EXPECT_FALSE(chart_of(r).pointer);
    EXPECT_FALSE(chart_of(r).menu_open);
    EXPECT_FALSE(r.scan.subscan);
    EXPECT_TRUE(r.marks && r.marks->empty());
    EXPECT_FALSE(chart_of(r).arcs.empty());
    EXPECT_EQ(r.scan.elapsed, std::chrono::milliseconds(1500));
    Ready other = make_ready(sample_tree());
    EXPECT_NE(r.id, other.id);
    EXPECT_NE(chart_of(r).generation, chart_of(other).generation);
}

// The views reach their results by type alone: only the mode whose state holds the type now answers.
TEST(ModeStates, FindAnswersOnlyWhileTheStateHoldsTheType) {
    Ready r = make_ready(sample_tree());
    EXPECT_EQ(r.modes.find<DupeResults>(), nullptr);
    EXPECT_EQ(r.modes.find<DevResults>(), nullptr);
    EXPECT_EQ(r.modes.find<SysResults>(), nullptr);
    EXPECT_EQ(r.modes.find<DupeIdle>(), &std::get<DupeIdle>(r.modes.state<DupeState>()));
    r.modes.state<DevState>() = DevResults{};
    EXPECT_EQ(r.modes.find<DevResults>(), &std::get<DevResults>(r.modes.state<DevState>()));
    EXPECT_EQ(r.modes.find<DupeResults>(), nullptr);
    EXPECT_EQ(r.modes.find<DevIdle>(), nullptr);
    EXPECT_TRUE(r.modes.holds_findings());
    Ready moved = std::move(r);
    EXPECT_NE(moved.modes.find<DevResults>(), nullptr);
}

TEST(ReadyTree, CopyOnWriteOnlyWhenShared) {
    Ready r = make_ready(sample_tree());
    const uint64_t v0 = r.scan.tree_version;
    std::shared_ptr<const Tree> held = r.scan.tree;  // a background job's snapshot
    r.tree_mut().remove(id_of(*r.scan.tree, "b"));
    EXPECT_NE(r.scan.tree.get(), held.get());
    EXPECT_FALSE(held->node(id_of(*held, "b")).has(REMOVED));
    EXPECT_NE(r.scan.tree_version, v0);
    held.reset();
    const Tree* before = r.scan.tree.get();
    r.tree_mut();
    EXPECT_EQ(r.scan.tree.get(), before);  // unique: changed in place
}

// Marks: a clean finding, an identical-file group, identical folders and a similar pair that overlap.
struct MarksFixture : ::testing::Test {
    Ready r = make_ready(sample_tree());
    const Tree& t = *r.scan.tree;
    NodeId a = id_of(t, "a"), a1 = id_of(t, "a/a1"), b = id_of(t, "b"), x = id_of(t, "a/x.mp4"),
           y = id_of(t, "b/y.txt"), deep = id_of(t, "a/a1/deep.bin"), c = id_of(t, "c.jpg");

    DupeResults dupes() {
        DupeResults d;
        d.report.files = {FileGroup{.members = {{x}, {y, CopyClass::Embedded}}, .size = 100},
                          FileGroup{.members = {{c}, {deep}}, .size = 100}};
        d.report.folders = {FolderGroup{.members = {{a1}, {b}}, .size = 10}};
        d.report.similar = {SimilarPair{.similarity = 0.8, .a = a, .b = b}};
        d.similarity = 0.5;
        d.view = DupeReport::view(d.report, t, true, d.similarity);
        d.hide_nested = false;  // x and y lie inside the pair's sides: marked only with nested groups shown
        return d;
    }
    DevResults clean() {
        DevResults res;
        res.now = 100 * 86400;
        res.min_age_days = 30;
        auto finding = [](std::optional<uint64_t> mtime, NodeId node, bool safe, CleanKind kind) {
            CleanFinding f;
            f.mtime = mtime;
            f.node = node;
            f.safe = safe;
            f.kind = kind;
            return f;
        };
        res.report.findings = {
            finding(std::nullopt, a1, true, CleanKind::Rule),
            finding(100 * 86400 - (30 * 86400 - 3600), a, true, CleanKind::Rule),  // 29 days 23 hours
            finding(100 * 86400 - 30 * 86400, x, true, CleanKind::Rule),            // exactly 30 days
            finding(std::nullopt, c, false, CleanKind::Rule),                      // unsafe
            finding(std::nullopt, deep, true, CleanKind::GlobalCache),
        };
        return res;
    }
    std::optional<Mark> mark(NodeId n) {
        auto it = r.marks->find(n);
        return it == r.marks->end() ? std::nullopt : std::optional<Mark>(it->second);
    }
};

TEST_F(MarksFixture, CleanFiltersDecide) {
    r.modes.state<DevState>() = clean();
    r.refresh_marks();
    EXPECT_EQ(mark(a1), Mark::Clean);
    EXPECT_EQ(mark(a), std::nullopt);  // not old enough
    EXPECT_EQ(mark(x), Mark::Clean);
    EXPECT_EQ(mark(c), std::nullopt);
    EXPECT_EQ(mark(deep), std::nullopt);
    std::get<DevResults>(r.modes.state<DevState>()).show_unsafe = true;
    std::get<DevResults>(r.modes.state<DevState>()).show_global = true;
    r.refresh_marks();
    EXPECT_EQ(mark(c), Mark::Clean);
    EXPECT_EQ(mark(deep), Mark::Clean);
}

TEST_F(MarksFixture, LargestMarkWins) {
    r.modes.state<DevState>() = clean();
    r.modes.state<DupeState>() = dupes();
    const Marks before = r.marks;
    r.refresh_marks();
    EXPECT_NE(r.marks, before);  // a new map, the old one untouched
    EXPECT_TRUE(before->empty());
    EXPECT_EQ(mark(a1), Mark::Folder);  // clean finding and identical folder
    EXPECT_EQ(mark(b), Mark::Folder);   // similar pair and identical folder
    EXPECT_EQ(mark(a), Mark::Similar);
    EXPECT_EQ(mark(x), Mark::File);     // file copy beats its clean finding
    EXPECT_EQ(mark(y), Mark::File);     // embedded copies are marked too
    // Hidden similar pairs are not marked.
    std::get<DupeResults>(r.modes.state<DupeState>()).view.pairs.clear();
    r.refresh_marks();
    EXPECT_EQ(mark(a), std::nullopt);
    r.modes.state<DupeState>() = DupeIdle{};
    r.modes.state<DevState>() = DevIdle{};
    r.refresh_marks();
    EXPECT_TRUE(r.marks->empty());
}

TEST_F(MarksFixture, ForgetFindingsDropsRemovedNodesAndSelections) {
    DupeResults d = dupes();
    d.compare = Comparison{.similarity = 0.9, .state = CompareRunning{}, .expanded = {}, .a = a1, .b = b};
    r.modes.state<DupeState>() = std::move(d);
    DevResults cr = clean();
    cr.show_unsafe = true;
    cr.selected = {a1, c};
    r.modes.state<DevState>() = std::move(cr);

    // Removing a file outside both compared folders keeps the comparison open.
    std::vector<NodeId> gone = remove_nodes(r, std::vector<NodeId>{x});
    EXPECT_EQ(gone, std::vector<NodeId>{x});
    auto& dr = std::get<DupeResults>(r.modes.state<DupeState>());
    EXPECT_TRUE(dr.compare);
    EXPECT_EQ(dr.report.files.size(), 1u);   // the x/y group fell below two members
    EXPECT_TRUE(dr.report.similar.empty());  // a contained the removed file
    EXPECT_EQ(mark(y), std::nullopt);

    // Removing the folder that holds the first compared folder closes it.
    remove_nodes(r, std::vector<NodeId>{a});
    EXPECT_FALSE(std::get<DupeResults>(r.modes.state<DupeState>()).compare);
    EXPECT_TRUE(std::get<DupeResults>(r.modes.state<DupeState>()).report.files.empty());  // deep.bin went with a
    const auto& cl = std::get<DevResults>(r.modes.state<DevState>());
    EXPECT_EQ(cl.selected, (std::unordered_set<NodeId>{c}));
    ASSERT_EQ(cl.report.findings.size(), 1u);
    EXPECT_EQ(cl.report.findings[0].node, c);
    EXPECT_EQ(mark(a1), std::nullopt);
    EXPECT_EQ(mark(c), Mark::Clean);
}

TEST(ShowInChart, FocusesTheParentInsideTheRoot) {
    Ready r = make_ready(sample_tree());
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a"), a1 = id_of(t, "a/a1"), deep = id_of(t, "a/a1/deep.bin");
    r.show_in_chart(deep);
    EXPECT_EQ(r.place.focus, a1);
    EXPECT_EQ(chart_of(r).color_mode, ColorMode::Findings);
    EXPECT_EQ(r.modes.mode, Mode::Storage);
    EXPECT_TRUE(chart_of(r).hover.is_node(deep));
    EXPECT_EQ(chart_of(r).hover.ring, 1);

    r.show_in_chart(a);  // a direct child of the root
    EXPECT_EQ(r.place.focus, 1u);
    EXPECT_TRUE(chart_of(r).hover.is_node(a));
    r.show_in_chart(1);  // the root itself: its segment is the centre disk
    EXPECT_EQ(r.place.focus, 1u);
    EXPECT_TRUE(chart_of(r).hover.is_node(1));
    EXPECT_EQ(chart_of(r).hover.ring, 0);

    r.place.root = a1;  // a node outside the root's subtree
    r.show_in_chart(id_of(t, "b/y.txt"));
    EXPECT_EQ(r.place.focus, a1);
}

TEST(ShowInChart, NoHoverForASegmentTooSmallToDraw) {
    std::vector<Entry> files{file("big", 1000000)};
    files.push_back(dir("sub", {file("tiny", 1)}));
    Ready r = make_ready(build_tree({dir("/r", {dir("top", files)})}));
    const NodeId tiny = id_of(*r.scan.tree, "top/sub/tiny");
    r.show_in_chart(tiny);
    EXPECT_EQ(r.place.focus, id_of(*r.scan.tree, "top/sub"));
    EXPECT_TRUE(chart_of(r).hover.is_node(tiny));  // alone in its parent it fills the ring
    r.show_in_chart(id_of(*r.scan.tree, "top/sub"));
    EXPECT_EQ(r.place.focus, id_of(*r.scan.tree, "top"));
    EXPECT_TRUE(chart_of(r).hover.empty());  // merged into the rest segment
}

TEST(RemovalFocus, MovesOutOfRemovedNodes) {
    Tree t = build_tree({dir("/r", {dir("a", {dir("b", {dir("c", {dir("d", {file("f", 1)})})})}), file("z", 1)})});
    const NodeId a = id_of(t, "a"), d = id_of(t, "a/b/c/d"), z = id_of(t, "z");
    struct Case {
        const char* what;
        NodeId focus;
        std::vector<NodeId> nodes;
        NodeId want;
    } cases[] = {
        {"three levels below", d, {id_of(t, "a/b")}, a},
        {"the focus itself", a, {a}, 1},
        {"outside", d, {z}, d},
        {"updated focus tested by the next node", d, {id_of(t, "a/b/c"), id_of(t, "a/b")}, a},
        {"node 0 has no parent", d, {0}, d},
    };
    for (const Case& c : cases) EXPECT_EQ(focus_after_removal(t, c.focus, c.nodes), c.want) << c.what;
}

TEST(RemoveNodes, NeverRemovesBelowARemovedNode) {
    Ready r = make_ready(sample_tree());
    const Tree& t0 = *r.scan.tree;
    const NodeId a = id_of(t0, "a"), a1 = id_of(t0, "a/a1"), b = id_of(t0, "b");
    const uint64_t total = t0.node(1).disk_bytes;
    r.place.focus = a1;
    // Parent first, then a child inside it, then a duplicate and node 0: only the parent counts.
    auto gone = remove_nodes(r, std::vector<NodeId>{a, a1, a, 0});
    EXPECT_EQ(gone, std::vector<NodeId>{a});
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, total - 7000);
    EXPECT_EQ(r.place.focus, 1u);
    // A later call for a node below the removed one changes nothing.
    EXPECT_TRUE(remove_nodes(r, std::vector<NodeId>{a1}).empty());
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, total - 7000);
    // Child before parent is sound: the parent's size no longer includes the child.
    gone = remove_nodes(r, std::vector<NodeId>{id_of(*r.scan.tree, "b/y.txt"), b});
    EXPECT_EQ(gone.size(), 2u);
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, 1000u);
    EXPECT_EQ(r.scan.tree->node(1).descendants, 2u);  // c.jpg and empty
}

}  // namespace
}  // namespace qorv
