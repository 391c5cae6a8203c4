// The rescan and trash flows over real scans of temporary folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "core/scan.h"
#include "gui/app/dupes/folders.h"
#include "gui/app/i18n.h"
#include "gui/app/storage/menu.h"
#include "gui/app/rescan.h"
#include "gui/app/trash.h"
#include "ready_support.h"
#include "support/env.h"
#include "support/trash_home.h"
#include "support/user_child.h"

#include <fstream>

namespace qorv {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// GoogleTest takes ownership of the environment and deletes it, so nothing here does. The variable
// exists so that the registration runs during static initialisation, before the tests start.
const auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome("flow"));

// A fixture folder inside the trash's file system.
struct Fixture {
    std::string root;
    // The folder sits under TrashHome::base(), so each test needs a name of its own: two fixtures
    // with the same name would share, and later delete, the same folder.
    explicit Fixture(const std::string& name) : root(TrashHome::base() + "/" + name) { fs::create_directories(root); }
    // The error_code overload keeps a failed removal from throwing, since an exception leaving a
    // destructor would end the whole test program.
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Returns the full path, which the tests later compare with the path the trash code reports.
    // The parent folders are made first because a stream does not create them, and the temporary
    // stream closes at the end of its statement, so the file has its full size before any scan.
    std::string write(const std::string& rel, size_t bytes) const {
        fs::path p = fs::path(root) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'q');
        return p.string();
    }
};

// Scans on the calling thread and wraps the tree as the application state. Several tests call it a
// second time on the same folder: that fresh scan is the reference which a tree edited in place
// has to match.
Ready scanned(const std::string& root) {
    auto tree = scan_blocking(ScanOptions{{root}, {}, {}});
    EXPECT_TRUE(tree.ok());
    return Ready::from_scan(std::make_shared<const Tree>(std::move(tree).value()), {root}, {});
}

// Starts a rescan and polls it to its end, for tests that care only about the outcome. Ended is
// the only way out of the loop, so a rescan that was not started must not get this far; the
// message of a failed start is printed with the first check.
RescanEnd run_rescan(Ready& r, NodeId node, const std::vector<std::string>& excludes = {}) {
    RescanStartResult s = start_rescan(r, node, excludes);
    EXPECT_EQ(s.state, RescanStart::Started) << s.error;
    for (;;) {
        RescanStep step = poll_rescan(r);
        if (step.state == RescanPoll::Ended) return step.end;
        EXPECT_EQ(step.state, RescanPoll::Running);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Rescans a folder after one file was added and one deleted in it. The rescanned folder keeps its
// node id, so the focus on it survives, while the nodes below it are replaced by new ones.
TEST(ScanFlow, RescanPicksUpChangesAndKeepsIds) {
    TempDir d;
    d.write("proj/src/main.c", std::string(10000, 'x'));
    d.write("proj/src/util.c", std::string(5000, 'y'));
    d.write("other/big.bin", std::string(50000, 'z'));
    Ready r = scanned(d.str());
    const NodeId src = id_of(*r.scan.tree, "proj/src"), proj = id_of(*r.scan.tree, "proj");
    const NodeId main_c = id_of(*r.scan.tree, "proj/src/main.c");
    ASSERT_NE(src, NO_NODE);
    r.place.focus = src;
    // Node 1 is the scan root, so this is the total before the folder changes.
    const uint64_t before = r.scan.tree->node(1).disk_bytes;

    // The new file outweighs the deleted one by 200000 - 5000 = 195000 bytes, so the root's total
    // has to rise even after rounding to disk blocks.
    d.write("proj/src/new.c", std::string(200000, 'n'));
    fs::remove(d.str("proj/src/util.c"));
    EXPECT_EQ(start_rescan(r, src, {}).state, RescanStart::Started);
    EXPECT_EQ(start_rescan(r, proj, {}).state, RescanStart::Refused);  // one at a time
    // Polled by hand here because the start was already made above, next to the second one that
    // must be refused while the first is still pending.
    RescanStep step;
    while ((step = poll_rescan(r)).state == RescanPoll::Running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(step.state, RescanPoll::Ended);
    EXPECT_TRUE(step.end.grafted);
    EXPECT_EQ(r.place.focus, src);
    EXPECT_NE(id_of(*r.scan.tree, "proj/src/new.c", 1), NO_NODE);
    EXPECT_EQ(id_of(*r.scan.tree, "proj/src/util.c", 1), NO_NODE);
    EXPECT_FALSE(r.scan.tree->is_live(main_c));  // the old contents are orphans now
    EXPECT_GT(r.scan.tree->node(1).disk_bytes, before);
    // The graft must also carry the difference up to the ancestors: the root's total has to equal
    // that of a scan made from scratch.
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, scanned(d.str()).scan.tree->node(1).disk_bytes);
}

// A folder that is missing when its rescan starts is settled by start_rescan itself: the node goes
// at once, no subscan is left behind and there is nothing to poll.
TEST(ScanFlow, RescanOfAVanishedFolderRemovesItsNode) {
    TempDir d;
    d.write("keep/gone/deep/f", std::string(20000, 'x'));
    d.write("keep/stays", "y");
    Ready r = scanned(d.str());
    const NodeId keep = id_of(*r.scan.tree, "keep"), gone = id_of(*r.scan.tree, "keep/gone");
    // The focus lies below the folder that vanishes, so it has to climb past both removed levels
    // to the nearest folder still in the tree, which is "keep".
    r.place.focus = id_of(*r.scan.tree, "keep/gone/deep");
    fs::remove_all(d.str("keep/gone"));
    RescanStartResult s = start_rescan(r, gone, {});
    EXPECT_EQ(s.state, RescanStart::Vanished) << s.error;
    EXPECT_FALSE(r.scan.subscan);
    EXPECT_FALSE(r.scan.tree->is_live(gone));
    EXPECT_EQ(r.place.focus, keep);
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, scanned(d.str()).scan.tree->node(1).disk_bytes);
    EXPECT_EQ(gone_text(s.name), "\xE2\x80\x9C" "gone\xE2\x80\x9D is no longer on the disk and was removed from the view.");
}

// The chart's root is the exception to removal of vanished folders: the start reports Failed
// instead of Vanished and the old tree stays, because without its root the chart would have
// nothing left.
TEST(ScanFlow, RescanOfAVanishedChartRootFailsInWords) {
    TempDir d;
    d.write("top/f", "x");
    Ready r = scanned(d.str("top"));
    fs::remove_all(d.str("top"));
    RescanStartResult s = start_rescan(r, r.place.root, {});
    EXPECT_EQ(s.state, RescanStart::Failed);
    EXPECT_TRUE(r.scan.tree->is_live(r.place.root));  // the chart keeps something to show
    // The error carries the path and the reason; only the leading words are added by
    // rescan_failed_text.
    EXPECT_EQ(rescan_failed_text(s.error), "Rescan failed: cannot read " + d.str("top") + ": Not found");
}

// A folder replaced by a link since the scan is shown as the scan shows a link: the link, not what it leads
// to; a focus inside moves to the folder above.
TEST(ScanFlow, RescanOfAFolderNowALinkShowsTheLink) {
    TempDir d;
    d.write("top/a/f", std::string(100000, 'f'));
    d.write("top/keep", std::string(1000, 'k'));
    // Far larger than everything under "top", so a rescan that followed the link would show up in
    // the root's total.
    d.write("other/big", std::string(400000, 'b'));
    Ready r = scanned(d.str("top"));
    const NodeId a = id_of(*r.scan.tree, "a");
    ASSERT_NE(a, NO_NODE);
    r.place.focus = a;
    fs::remove_all(d.str("top/a"));
    // The link takes the very path of the deleted folder, so the tree still holds a folder where
    // the disk now has a symlink.
    fs::create_directory_symlink(d.str("other"), d.str("top/a"));

    RescanEnd end = run_rescan(r, a);
    EXPECT_TRUE(end.grafted);
    EXPECT_FALSE(end.error) << *end.error;
    // The node id stays the same and only what it stands for changes: a folder with a child
    // becomes a childless symlink.
    EXPECT_EQ(r.scan.tree->node(a).node_kind(), Kind::Symlink);
    EXPECT_EQ(r.scan.tree->node(a).child_count, 0u);
    EXPECT_EQ(r.place.focus, r.place.root);
    const Ready whole = scanned(d.str("top"));
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, whole.scan.tree->node(1).disk_bytes);
    // Comparing the tree's own counters as well shows that the graft moved one entry from the
    // folders to the symlinks, not just that the byte totals agree.
    EXPECT_EQ(r.scan.tree->symlinks, whole.scan.tree->symlinks);
    EXPECT_EQ(r.scan.tree->dirs, whole.scan.tree->dirs);
}

// The Folders tab's footer frees a file linked from a folder left unticked with none of the ticked ones.
TEST(ScanFlow, FolderSelectionFreesNoFileLinkedFromOutsideIt) {
    TempDir d;
    d.write("a/big", std::string(400000, 'b'));
    d.write("b/own", std::string(1000, 'o'));
    // Two names for one file: its blocks come free only when both names are deleted.
    fs::create_hard_link(d.str("a/big"), d.str("b/big-link"));
    Ready r = scanned(d.str());
    DupeResults results;
    results.checked_folders = {id_of(*r.scan.tree, "a")};
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a"), b = id_of(t, "b");
    // st_blocks counts units of 512 bytes whatever the file system's block size is, hence the
    // factor in the expected text.
    struct stat folder;
    ASSERT_EQ(::lstat(d.str("a").c_str(), &folder), 0);
    // The folder's own blocks alone: b/big-link keeps the file.
    EXPECT_EQ(folders_selection_text(results, t),
              "1 folder selected · " + i18n::bytes(static_cast<uint64_t>(folder.st_blocks) * 512) + " freed");
    // With both folders ticked every name of the shared file lies inside the selection, so its
    // blocks now count as freed and the footer shows the sum of both nodes.
    results.checked_folders.insert(b);
    EXPECT_EQ(folders_selection_text(results, t),
              "2 folders selected · " + i18n::bytes(t.node(a).disk_bytes + t.node(b).disk_bytes) + " freed");
}

TEST(ScanFlow, RescanHonoursTheExcludes) {
    TempDir d;
    d.write("p/keep.txt", std::string(4096, 'k'));
    d.write("p/cache/drop.bin", std::string(40960, 'd'));
    Ready r = scanned(d.str());
    // The first scan ran without excludes, so "p/cache" was in the tree until now. The folder is
    // still on the disk; its node goes only because the rescan skips that name.
    RescanEnd end = run_rescan(r, id_of(*r.scan.tree, "p"), {"cache"});
    EXPECT_TRUE(end.grafted);
    EXPECT_EQ(id_of(*r.scan.tree, "p/cache"), NO_NODE);
}

// The whole order of a successful move: take a ticket for the node, resolve it to a path and an
// item, move the item, then hand the result to apply_trash, which alone edits the tree.
TEST(ScanFlow, TrashMovesTheFileAndRemovesItsNode) {
    Fixture d("trash-ok");
    const std::string doomed = d.write("keep/doomed.bin", 100000);
    d.write("keep/stays.txt", 10);
    Ready r = scanned(d.root);
    const NodeId keep = id_of(*r.scan.tree, "keep"), node = id_of(*r.scan.tree, "keep/doomed.bin");
    r.place.focus = keep;
    TrashTicket t = trash_ticket(r, node);
    auto path = trash_path(&r, t);
    // Stops the test if the ticket does not resolve, before the next line dereferences the item
    // made from the same ticket.
    ASSERT_EQ(path, doomed);
    Result<Ok, ActionError> moved = move_to_trash({*trash_item(&r, t)});
    ASSERT_TRUE(moved.ok());
    EXPECT_FALSE(fs::exists(doomed));
    EXPECT_TRUE(apply_trash(r, t, moved).removed);
    EXPECT_EQ(r.place.focus, keep);
    EXPECT_EQ(id_of(*r.scan.tree, "keep/doomed.bin"), NO_NODE);
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, scanned(d.root).scan.tree->node(1).disk_bytes);
    // The literal is split after the escape because a hex escape takes in every hex digit that
    // follows: the "d" of "doomed" would otherwise become part of it.
    EXPECT_EQ(trash_done_text(t), "\xE2\x80\x9C" "doomed.bin\xE2\x80\x9D is now in the Trash.");
}

// A file a program writes stays with its node, and the failure names the program, in either language.
TEST(ScanFlow, TrashOfAFileInUseKeepsItsNodeAndNamesTheProgram) {
    Fixture d("trash-in-use");
    const std::string log = d.write("server.log", 5000);
    Ready r = scanned(d.root);
    TrashTicket t = trash_ticket(r, id_of(*r.scan.tree, "server.log"));
    const uint64_t version = r.scan.tree_version;
    // Declared outside the block and given a placeholder value, because the result is needed after
    // the child process is gone.
    Result<Ok, ActionError> moved = Ok{};
    {
        // The child opens the log for writing and never closes it, so the file stays in use for as
        // long as this object lives. The move therefore has to happen inside the same block.
        UserChild server("qorv-server", [log] { ::open(log.c_str(), O_WRONLY | O_APPEND); });
        moved = move_to_trash({*trash_item(&r, t)});
    }
    ASSERT_FALSE(moved.ok());
    EXPECT_TRUE(fs::exists(log));
    EXPECT_FALSE(apply_trash(r, t, moved).removed);
    // An unchanged version shows that the refused move did not touch the tree at all.
    EXPECT_EQ(r.scan.tree_version, version);
    EXPECT_EQ(trash_failed_text(t, moved.error()),
              "Could not move \xE2\x80\x9C" "server.log\xE2\x80\x9D to the Trash: in use by qorv-server");
    // The same error object is worded again after the switch, so it has to carry the facts and not
    // a finished sentence.
    i18n::init("de");
    EXPECT_EQ(trash_failed_text(t, moved.error()),
              "\xE2\x80\x9E" "server.log\xE2\x80\x9C konnte nicht in den Papierkorb gelegt werden: in Gebrauch durch qorv-server");
    // The language is shared by the whole process, and later tests compare English texts.
    i18n::init("en");
}

TEST(ScanFlow, TrashOfAFileRemovedOutsideRemovesItsNode) {
    Fixture d("trash-gone");
    const std::string gone = d.write("gone.bin", 5000);
    d.write("stays.bin", 7000);
    Ready r = scanned(d.root);
    TrashTicket t = trash_ticket(r, id_of(*r.scan.tree, "gone.bin"));
    // Deleted after the ticket was taken, so the tree still has the node while the move finds no
    // file.
    fs::remove(gone);
    Result<Ok, ActionError> moved = move_to_trash({*trash_item(&r, t)});
    ASSERT_FALSE(moved.ok());
    // The move failed, yet the node is removed, because the file is gone all the same. The
    // vanished flag tells this case from a real move to the Trash.
    const TrashApplied applied = apply_trash(r, t, moved);
    EXPECT_TRUE(applied.removed);
    EXPECT_TRUE(applied.vanished);
    EXPECT_EQ(id_of(*r.scan.tree, "gone.bin"), NO_NODE);
    EXPECT_EQ(r.scan.tree->node(1).disk_bytes, scanned(d.root).scan.tree->node(1).disk_bytes);
}

TEST(ScanFlow, TrashRefusedForAnotherReasonKeepsTheNode) {
    Fixture d("trash-refused");
    d.write("f.bin", 5000);
    Ready r = scanned(d.root);
    TrashTicket t = trash_ticket(r, id_of(*r.scan.tree, "f.bin"));
    const uint64_t version = r.scan.tree_version;
    // None of these reasons means that the file is gone, so the node must stay for each of them.
    // The results are built by hand, which needs no real refusal from the file system.
    for (ErrorKind kind : {ErrorKind::PermissionDenied, ErrorKind::Changed, ErrorKind::Other}) {
        const Result<Ok, ActionError> refused = Err{ActionError{t.path, kind, "no"}};
        const TrashApplied applied = apply_trash(r, t, refused);
        EXPECT_FALSE(applied.removed);
        EXPECT_FALSE(applied.vanished);
    }
    EXPECT_EQ(r.scan.tree_version, version);
    const ActionError not_found{t.path, ErrorKind::NotFound, {}};
    EXPECT_EQ(trash_failed_text(t, not_found), "Could not move \xE2\x80\x9C" "f.bin\xE2\x80\x9D to the Trash: Not found");
}

// The rescan replaces the nodes inside "dir", so a ticket taken earlier points at an orphan. It no
// longer resolves to a path, although the same file still lies at the same place.
TEST(ScanFlow, TicketFromBeforeARescanMovesNothing) {
    Fixture d("trash-stale");
    const std::string file = d.write("dir/file.bin", 5000);
    Ready r = scanned(d.root);
    TrashTicket t = trash_ticket(r, id_of(*r.scan.tree, "dir/file.bin"));
    run_rescan(r, id_of(*r.scan.tree, "dir"));
    EXPECT_FALSE(trash_path(&r, t));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(trash_stale_text(t),
              "Could not move \xE2\x80\x9C" "file.bin\xE2\x80\x9D to the Trash: Changed since the scan");
}

}  // namespace
}  // namespace qorv
