/*
 * Drives the context menu, zooming, the rescan of a single folder and the move to the trash on one
 * small tree in memory. The menu tests set the hover or the focus and compare the entries offered.
 * The rescan and trash tests hand over made-up results, so no folder is read and no file is moved.
 * They centre on what happens when the tree changes between the start of an action and its result:
 * a node id may be dead by then, and the sizes must not be counted twice. Each test builds its own
 * Ready.
 */
#include "gui/app/storage/menu.h"

#include <gtest/gtest.h>

#include <thread>

#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/storage/nav.h"
#include "gui/app/rescan.h"
#include "gui/app/trash.h"
#include "gui/app/upkeep.h"
#include "ready_support.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

using namespace testing;

// Turns a menu into plain strings that can be compared in one go. An entry without a key is a
// separator and becomes "-", and a disabled one gets " (off)" added. The expected lists contain a
// bare "-", so separators have to count as enabled.
std::vector<std::string> keys(const ContextMenu& m) {
    std::vector<std::string> out;
    for (const MenuEntry& e : m.entries) {
        std::string k = e.key ? e.key : "-";
        if (!e.enabled) k += " (off)";
        out.push_back(k);
    }
    return out;
}

// The sizes are easy to follow in sums: a holds 4000 + 3000 = 7000 bytes, and c.jpg adds 1000. The
// three empty folders differ only in their flags, which decide whether a rescan is offered.
Tree menu_tree() {
    return build_tree({dir("/data", {
                                        dir("a", {dir("a1", {file("deep.bin", 4000)}), file("x.mp4", 3000)}),
                                        file("c.jpg", 1000),
                                        dir("empty"),
                                        with_flags(dir("mnt"), OTHER_DEVICE),
                                        with_flags(dir("loop"), ALREADY_SEEN),
                                    })});
}

TEST(ContextMenu, EntriesByTarget) {
    using V = std::vector<std::string>;
    const V tail{"menu.reveal_other", "menu.copy_path", "-"};
    // Puts the entries that every target has between those that depend on it. For a folder with
    // entries this gives zoom_in, -, reveal_other, copy_path, -, rescan, trash.
    auto with = [&](V head, V end) {
        V v = head;
        v.insert(v.end(), tail.begin(), tail.end());
        v.insert(v.end(), end.begin(), end.end());
        return v;
    };
    Ready r = make_ready(menu_tree());
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a"), a1 = id_of(t, "a/a1");
    auto hovering = [&](NodeId n) {
        chart_of(r).hover = Hit{HIT_NODE, n, 0, 0, 1, t.node(n).node_kind(), 1};
        return keys(build_context_menu(r));
    };
    // Zooming in needs entries below the node and a node that is not the focus already. A rescan
    // is offered for ordinary folders, even empty ones, but not for files, other file systems or
    // folders already seen elsewhere. The root and node 0 keep the trash entry, switched off.
    struct Case {
        const char* what;
        NodeId node;
        V want;
    } cases[] = {
        {"folder with entries", a, with({"menu.zoom_in", "-"}, {"menu.rescan", "menu.trash"})},
        {"file", id_of(t, "c.jpg"), with({}, {"menu.trash"})},
        {"empty folder", id_of(t, "empty"), with({}, {"menu.rescan", "menu.trash"})},
        {"other file system", id_of(t, "mnt"), with({}, {"menu.trash"})},
        {"already seen", id_of(t, "loop"), with({}, {"menu.trash"})},
        {"the root as focus", 1, with({}, {"menu.rescan", "menu.trash (off)"})},
        {"node 0", 0, with({"menu.zoom_in", "-"}, {"menu.trash (off)"})},
    };
    for (const Case& c : cases) EXPECT_EQ(hovering(c.node), c.want) << c.what;

    // Nothing or a rest item hovered: the target is the focus.
    r.place.focus = a;
    chart_of(r).hover = Hit::none();
    ContextMenu m = build_context_menu(r);
    EXPECT_EQ(m.target, a);
    EXPECT_EQ(m.path, "/data/a");
    EXPECT_EQ(m.path_text, "/data/a");
    EXPECT_EQ(keys(m), with({"menu.zoom_out", "-"}, {"menu.rescan", "menu.trash"}));
    // The rest item carries a1 in its node field, yet the menu must not act on that node.
    chart_of(r).hover = Hit{HIT_REST, a1, 5, a, 3, Kind::Other, 1};
    EXPECT_EQ(build_context_menu(r).target, a);

    // While a rescan runs no folder offers one.
    r.scan.subscan = SubScan{std::nullopt, a1};
    EXPECT_EQ(keys(build_context_menu(r)), with({"menu.zoom_out", "-"}, {"menu.trash"}));
}

// The byte FF is not valid UTF-8. The path keeps it, since a changed name would no longer lead to
// the file, while the text to copy gets the replacement character U+FFFD, EF BF BD, in its place.
TEST(ContextMenu, CopiedPathIsText) {
    Ready r = make_ready(build_tree({dir("/d\xFF", {file("f", 1)})}));
    chart_of(r).hover = Hit{HIT_NODE, 2, 1, 1, 1, Kind::File, 1};
    ContextMenu m = build_context_menu(r);
    EXPECT_EQ(m.path, "/d\xFF/f");
    EXPECT_EQ(m.path_text, "/d\xEF\xBF\xBD/f");
}

// Each call returns whether the focus moved, so zooming to where one already is gives false, as do
// files and empty folders. Zooming in may skip levels, here from the root to a1, while zooming out
// climbs one level at a time.
TEST(Zoom, InAndOutNeverAboveTheRoot) {
    Ready r = make_ready(menu_tree());
    const NodeId a = id_of(*r.scan.tree, "a"), a1 = id_of(*r.scan.tree, "a/a1");
    EXPECT_FALSE(zoom_out(r));
    EXPECT_FALSE(zoom_in(r, id_of(*r.scan.tree, "c.jpg")));
    EXPECT_FALSE(zoom_in(r, id_of(*r.scan.tree, "empty")));
    EXPECT_TRUE(zoom_in(r, a1));
    EXPECT_FALSE(zoom_in(r, a1));
    EXPECT_TRUE(go_to_crumb(r, a));
    EXPECT_FALSE(go_to_crumb(r, a));
    EXPECT_TRUE(zoom_out(r));
    EXPECT_EQ(r.place.focus, 1u);
    EXPECT_FALSE(zoom_out(r));
    // The hover comes from an arc of the current chart. Other colours leave it in place, but
    // another view drops it.
    chart_of(r).hover = Hit::from(chart_of(r).arcs[1]);
    set_color_mode(r, ColorMode::FileType);
    EXPECT_FALSE(chart_of(r).hover.empty());
    set_view_mode(r, ViewMode::Treemap);
    EXPECT_TRUE(chart_of(r).hover.empty());
}

// Gives a job that is already done, so the first poll after it must see the end and the test needs
// no waiting loop. The shared pointer keeps the lambda copyable whatever the result holds, and the
// result is moved out in the one run of the job.
Job<Tree> finished_job(JobResult<Tree> result) {
    auto shared = std::make_shared<JobResult<Tree>>(std::move(result));
    Job<Tree> job = Job<Tree>::spawn("test-rescan", [shared](ProgressSender, CancelFlag) { return std::move(*shared); });
    while (!job.is_finished()) std::this_thread::yield();
    return job;
}

// The job runs until its cancel flag is set, so a reset that forgets to cancel leaves the thread
// spinning. The flag is handed out separately because the job itself is moved into the state and
// replaced there.
Job<DupeReport> idle_dupe_job(CancelFlag* flag) {
    Job<DupeReport> job = Job<DupeReport>::spawn("test-dupes", [](ProgressSender, CancelFlag c) -> JobResult<DupeReport> {
        while (!c->load()) std::this_thread::yield();
        return Err{JobError::Cancelled};
    });
    *flag = job.cancel;
    return job;
}

TEST(Rescan, GraftMovesAFocusInsideAndResetsFindings) {
    Ready r = make_ready(menu_tree());
    const NodeId a = id_of(*r.scan.tree, "a"), a1 = id_of(*r.scan.tree, "a/a1");
    r.place.focus = a1;
    r.marks = std::make_shared<const MarkMap>(MarkMap{{a1, Mark::Clean}});
    CancelFlag dupe_flag;
    DupeSearch search;
    search.job = idle_dupe_job(&dupe_flag);
    r.modes.state<DupeState>() = std::move(search);
    r.modes.state<DevState>() = DevResults{};
    const uint64_t before = r.scan.tree->node(1).disk_bytes;

    // With no rescan under way, polling reports Absent and there is no text to show.
    EXPECT_EQ(poll_rescan(r).state, RescanPoll::Absent);
    EXPECT_EQ(rescan_running_text(r), "");
    begin_rescan(r, a, finished_job(build_tree({dir("/data/a", {file("new.bin", 500)})})));
    EXPECT_EQ(rescan_running_text(r), "Rescanning a \xE2\x80\xA6");
    RescanStep step = poll_rescan(r);
    ASSERT_EQ(step.state, RescanPoll::Ended);
    EXPECT_TRUE(step.end.grafted);
    EXPECT_FALSE(step.end.error);
    // Just the duplicate search leaves a message; the developer results go back to idle without
    // one.
    EXPECT_EQ(step.end.stale, std::vector<std::string>{"Duplicate results were reset because the folder changed."});
    EXPECT_TRUE(dupe_flag->load());
    EXPECT_FALSE(r.scan.subscan);
    EXPECT_EQ(r.place.focus, a);  // a1 is gone; the rescanned folder takes the focus
    // The ancestors lose the old size of a and gain the new one, so the root changes by -7000 +
    // 500.
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, before - 7000 + 500);
    EXPECT_TRUE(r.marks->empty());
    EXPECT_TRUE(std::holds_alternative<DupeIdle>(r.modes.state<DupeState>()));
    EXPECT_TRUE(std::holds_alternative<DevIdle>(r.modes.state<DevState>()));
    // The chart has been laid out again around the new focus.
    EXPECT_EQ(chart_of(r).arcs[0].node, a);
}

// A failed rescan drops the marks but must leave the tree alone. The unchanged pointer shows that
// it was not replaced, and the unchanged version that it was not edited in place.
TEST(Rescan, FailuresStillResetTheFindings) {
    struct Case {
        const char* what;
        JobResult<Tree> result;
        bool chart_root;  // the rescan of the chart's root, else of a folder below it
        std::string error;
    };
    Tree two_roots = build_tree({dir("/x"), dir("/y")});
    std::vector<Case> cases;
    cases.push_back({"panicked", Err{JobError::Panicked}, false, "job thread panicked"});
    cases.push_back({"two roots", std::move(two_roots), false, "rescan must have exactly one root"});
    // Below it a folder now a file becomes the file; the chart's root stays what the chart shows.
    cases.push_back({"file root", build_tree({file("/data", 5)}), true, "only directories can be rescanned"});
    // Not const, because each result is moved into finish_rescan() and can be used only once.
    for (Case& c : cases) {
        Ready r = make_ready(menu_tree());
        const NodeId a = id_of(*r.scan.tree, "a");
        r.marks = std::make_shared<const MarkMap>(MarkMap{{a, Mark::Clean}});
        r.place.focus = a;
        const Tree* tree_before = r.scan.tree.get();
        const uint64_t version = r.scan.tree_version;
        RescanEnd end = finish_rescan(r, c.chart_root ? r.place.root : a, std::move(c.result));
        EXPECT_EQ(end.error, c.error) << c.what;
        EXPECT_EQ(rescan_failed_text(*end.error), "Rescan failed: " + c.error) << c.what;
        EXPECT_FALSE(end.grafted) << c.what;
        EXPECT_TRUE(end.stale.empty()) << c.what;  // every mode was idle
        EXPECT_TRUE(r.marks->empty()) << c.what;
        EXPECT_EQ(r.scan.tree.get(), tree_before) << c.what;
        EXPECT_EQ(r.scan.tree_version, version) << c.what;
        EXPECT_EQ(r.place.focus, a) << c.what;
    }
}

// The rescan of a1 ends after its parent a has left the tree. The result is dropped without an
// error, and its 99999 bytes must not show up in the root.
TEST(Rescan, FolderTrashedMeanwhileIsNotGrafted) {
    Ready r = make_ready(menu_tree());
    const NodeId a = id_of(*r.scan.tree, "a"), a1 = id_of(*r.scan.tree, "a/a1");
    const uint64_t total = r.scan.tree->node(1).disk_bytes;
    NodeId n = a;
    remove_nodes(r, std::span<const NodeId>(&n, 1));
    RescanEnd end = finish_rescan(r, a1, build_tree({dir("/data/a/a1", {file("z", 99999)})}));
    EXPECT_FALSE(end.grafted);
    EXPECT_FALSE(end.error);
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, total - 7000);
}

const Result<Ok, ActionError> MOVED = Ok{};
const Result<Ok, ActionError> FAILED = Err{ActionError{"/data/c.jpg", ErrorKind::PermissionDenied, ""}};

// A move confirmed in the dialog applies only to the item the dialog named.
struct Trash : ::testing::Test {
    // Declared first because the members below are initialised from it in order of declaration.
    // Every test gets a fresh fixture, so removals do not carry over.
    Ready r = make_ready(menu_tree());
    NodeId a = id_of(*r.scan.tree, "a"), a1 = id_of(*r.scan.tree, "a/a1"), c = id_of(*r.scan.tree, "c.jpg");
    uint64_t total = r.scan.tree->node(1).disk_bytes;
};

// The focus a1 lies inside the removed folder, so it has to move up to a node that still exists,
// here the root.
TEST_F(Trash, CurrentTicketMovesAndRemoves) {
    r.place.focus = a1;
    TrashTicket t = trash_ticket(r, a);
    EXPECT_EQ(t.name, "a");
    EXPECT_EQ(trash_path(&r, t), "/data/a");
    EXPECT_TRUE(apply_trash(r, t, MOVED).removed);
    EXPECT_EQ(r.place.focus, 1u);
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, total - 7000);
    // A failed move leaves everything as it was.
    TrashTicket tc = trash_ticket(r, c);
    const uint64_t version = r.scan.tree_version;
    EXPECT_FALSE(apply_trash(r, tc, FAILED).removed);
    EXPECT_EQ(r.scan.tree_version, version);
}

// A ticket can be made for these nodes, but it yields no path, so there is nothing to hand to the
// trash.
TEST_F(Trash, RootIsNeverMoved) {
    EXPECT_FALSE(trash_path(&r, trash_ticket(r, 1)));
    EXPECT_FALSE(trash_path(&r, trash_ticket(r, 0)));
}

TEST_F(Trash, ItemAndItsParentBothInFlight) {
    TrashTicket child = trash_ticket(r, a1);
    TrashTicket parent = trash_ticket(r, a);
    EXPECT_TRUE(apply_trash(r, parent, MOVED).removed);
    // The child went with its parent: removing it again would subtract its size twice.
    EXPECT_FALSE(trash_path(&r, child));
    EXPECT_FALSE(apply_trash(r, child, MOVED).removed);
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, total - 7000);
    // What remains below the root is c.jpg, empty, mnt and loop.
    EXPECT_EQ(r.scan.tree->node(1).descendants, 4u);
}

TEST_F(Trash, RescanBetweenDialogAndResultOrphansTheNode) {
    TrashTicket t = trash_ticket(r, a1);
    // The new content has the same names and sizes as the old, so the total can only stay equal if
    // the late result removes nothing. The id of a survives the graft, while its children get new
    // ones.
    finish_rescan(r, a, build_tree({dir("/data/a", {dir("a1", {file("deep.bin", 4000)}), file("x.mp4", 3000)})}));
    // a1's old id is an orphan now; a new node holds its path.
    EXPECT_FALSE(r.scan.tree->is_live(a1));
    EXPECT_FALSE(trash_path(&r, t));
    EXPECT_FALSE(apply_trash(r, t, MOVED).removed);
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, total);
    EXPECT_EQ(r.scan.tree->node(a).disk_bytes, 7000u);
}

// A newer tree version alone does not void a ticket; removing c.jpg leaves a1 live in the same
// tree. Both moves count, 1000 and 4000 bytes.
TEST_F(Trash, ChangeElsewhereKeepsTheTicket) {
    TrashTicket t = trash_ticket(r, a1);
    TrashTicket other = trash_ticket(r, c);
    EXPECT_TRUE(apply_trash(r, other, MOVED).removed);
    EXPECT_NE(r.scan.tree_version, t.tree_version);
    EXPECT_EQ(trash_path(&r, t), "/data/a/a1");
    EXPECT_TRUE(apply_trash(r, t, MOVED).removed);
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, total - 1000 - 4000);
}

TEST_F(Trash, NewFullScanInvalidatesTickets) {
    TrashTicket t = trash_ticket(r, a1);
    // The same folder scanned again: ids may coincide, but this is another tree.
    Ready next = make_ready(menu_tree());
    // Without equal ids the test would prove nothing, since the ticket could then fail merely
    // because its node is not found.
    ASSERT_EQ(id_of(*next.scan.tree, "a/a1"), a1);
    EXPECT_FALSE(trash_path(&next, t));
    EXPECT_FALSE(trash_path(nullptr, t));
    EXPECT_FALSE(apply_trash(next, t, MOVED).removed);
    EXPECT_EQ(next.scan.tree->node(1).disk_bytes, total);
}

}  // namespace
}  // namespace qorv
