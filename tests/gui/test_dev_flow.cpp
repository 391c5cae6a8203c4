// The Development tab's search and move to the trash on real folders in a temporary home: a real
// search job, then the run that re-checks each folder right before it goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/config.h"
#include "core/scan.h"
#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/clean/dev_trash.h"
#include "gui/app/i18n.h"
#include "gui/app/rescan.h"
#include "ready_support.h"
#include "support/change_time.h"
#include "support/fake_bin.h"
#include "support/trash_home.h"
#include "support/user_child.h"

namespace qorv {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome("clean-flow"));

void write(const fs::path& p, size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'q');
}

// Two projects with dependencies, below a root inside the trash's file system.
struct Projects : ::testing::Test {
    std::string root = TrashHome::base() + "/projects";
    Ready ready;

    void SetUp() override {
        fs::remove_all(root);
        for (const char* p : {"web", "app"}) {
            write(fs::path(root) / p / "package.json", 10);
            write(fs::path(root) / p / "node_modules/left-pad/index.js", std::string(p) == "web" ? 40000 : 20000);
            write(fs::path(root) / p / "node_modules/left-pad/package.json", 100);
            write(fs::path(root) / p / "node_modules/.package-lock.json", 50);
        }
        auto tree = scan_blocking(ScanOptions{{root}, {}, {}});
        ASSERT_TRUE(tree.ok());
        ready = Ready::from_scan(std::make_shared<const Tree>(std::move(tree).value()), {root}, {});
    }
    void TearDown() override { fs::remove_all(root); }

    NodeId node(const std::string& rel) { return id_of(*ready.scan.tree, rel); }

    // The real search, to its end, started when the folders read as older than it.
    void search() {
        wait_past_changes_so_far(TrashHome::base());
        auto job = start_clean_search(ready.scan.tree, Config().clean_options());
        ASSERT_TRUE(job.ok()) << job.error().text();
        ready.modes.state<DevState>() = dev_state_after(std::move(job).value().wait(), *ready.scan.tree, 14, 2'000'000'000);
    }
};

TEST_F(Projects, SearchFindsBothProjectsDependencies) {
    search();
    auto* r = std::get_if<DevResults>(&ready.modes.state<DevState>());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->report.findings.size(), 2u);
    EXPECT_EQ(r->report.findings[0].node, node("web/node_modules"));  // largest first
    EXPECT_EQ(r->report.findings[1].node, node("app/node_modules"));
    EXPECT_EQ(r->recent_days, 14u);
    EXPECT_EQ(r->now, 2'000'000'000u);
}

TEST_F(Projects, CancelledSearchIsIdleAndAFolderRemovedMeanwhileIsNoFinding) {
    auto job = start_clean_search(ready.scan.tree, Config().clean_options());
    ASSERT_TRUE(job.ok());
    Job<CleanReport> j = std::move(job).value();
    j.request_cancel();
    auto outcome = std::move(j).wait();
    if (!outcome.ok()) {
        EXPECT_TRUE(std::holds_alternative<DevIdle>(dev_state_after(std::move(outcome), *ready.scan.tree, 14, 0)));
    }
    // A finished report whose folder left the tree while the search ran (the storage view's trash).
    auto again = start_clean_search(ready.scan.tree, Config().clean_options());
    ASSERT_TRUE(again.ok());
    NodeId gone = node("web/node_modules");
    ready.tree_mut().remove(gone);
    DevState s = dev_state_after(std::move(again).value().wait(), *ready.scan.tree, 14, 0);
    ASSERT_TRUE(std::holds_alternative<DevResults>(s));
    for (const CleanFinding& f : std::get<DevResults>(s).report.findings) EXPECT_NE(f.node, gone);
    EXPECT_TRUE(std::holds_alternative<DevFailed>(dev_state_after(Err{JobError::Panicked}, *ready.scan.tree, 14, 0)));
    EXPECT_EQ(std::get<DevFailed>(dev_state_after(Err{JobError::Panicked}, *ready.scan.tree, 14, 0)).error,
              "job thread panicked");
}

TEST_F(Projects, ChangedFolderIsSkippedAndStaysSelectedUnchangedOneGoes) {
    search();
    const NodeId web = node("web/node_modules"), app = node("app/node_modules");
    auto& r = std::get<DevResults>(ready.modes.state<DevState>());
    r.selected = {web, app};
    ready.place.focus = node("web/node_modules/left-pad");
    ready.relayout();
    ready.refresh_marks();
    ASSERT_TRUE(ready.marks->count(web));
    write(fs::path(root) / "app/node_modules/left-pad/new.js", 5);  // changed since the scan

    const std::string web_bytes = i18n::bytes(ready.scan.tree->node(web).disk_bytes);
    auto run = start_dev_run(ready, r.id);
    ASSERT_TRUE(run);
    const std::vector<DevOutcome> outcomes = run_dev_trash(*run);
    ASSERT_EQ(outcomes.size(), 2u);
    const DevApplied told = apply_dev_trash(ready, *run, outcomes);

    EXPECT_EQ(told.done.text, "1 folder moved to the Trash, " + web_bytes + " freed.");
    EXPECT_EQ(told.skipped.text, "1 folder skipped: Changed since the scan (node_modules)");
    EXPECT_FALSE(fs::exists(fs::path(root) / "web/node_modules"));
    EXPECT_TRUE(fs::exists(TrashHome::base() + "/data/Trash/files/node_modules"));
    EXPECT_TRUE(fs::exists(fs::path(root) / "app/node_modules"));
    EXPECT_FALSE(ready.scan.tree->is_live(web));
    EXPECT_EQ(ready.place.focus, node("web"));  // the parent of the trashed folder
    const auto& after = std::get<DevResults>(ready.modes.state<DevState>());
    EXPECT_FALSE(after.trashing);
    EXPECT_EQ(after.selected, (std::unordered_set<NodeId>{app}));
    ASSERT_EQ(after.report.findings.size(), 1u);
    EXPECT_FALSE(ready.marks->count(web));
    EXPECT_TRUE(ready.marks->count(app));
}

// A dev server running in app's dependencies keeps them where they are, and the note names it; web's go.
TEST_F(Projects, FolderAProgramRunsInStaysAndTheNoteNamesIt) {
    search();
    const NodeId web = node("web/node_modules"), app = node("app/node_modules");
    auto& r = std::get<DevResults>(ready.modes.state<DevState>());
    r.selected = {web, app};
    const std::string cwd = root + "/app/node_modules/left-pad";
    UserChild server("qorv-devserver", [cwd] { (void)::chdir(cwd.c_str()); });
    auto run = start_dev_run(ready, r.id);
    ASSERT_TRUE(run);
    const DevApplied told = apply_dev_trash(ready, *run, run_dev_trash(*run));
    EXPECT_EQ(told.skipped.text, "1 folder skipped: in use by qorv-devserver (node_modules)");
    EXPECT_FALSE(fs::exists(fs::path(root) / "web/node_modules"));
    EXPECT_TRUE(fs::exists(cwd));
    EXPECT_TRUE(ready.scan.tree->is_live(app));
}

// After the search, web's dependencies change in a way the comparison with the scan cannot see, or
// Git comes to track files in them: they stay, told why; the other project's go.
TEST_F(Projects, FolderChangedOrTrackedSinceTheSearchStays) {
    struct Case {
        const char* name;
        const char* shell;  // run in web after the search
        bool failing_git;
        const char* reason;
        bool unsafe;  // the finding now shows as unsafe
    };
    const Case cases[] = {
        {"rewritten with the same size", "printf %40000s x > node_modules/left-pad/index.js", false,
         "Changed since the search", false},
        {"added to a repository with -f", "git init -q && git add -f node_modules/left-pad/index.js", false,
         "Now contains files tracked by Git", true},
        {"Git fails", "git init -q && git config qorvtest.key 1", true, "Git check failed: fatal: no answer (git exited with status 128)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        search();
        const NodeId web = node("web/node_modules"), app = node("app/node_modules");
        auto& r = std::get<DevResults>(ready.modes.state<DevState>());
        r.show_unsafe = true;
        r.selected = {web, app};
        ASSERT_EQ(std::system(("cd '" + root + "/web' && " + c.shell).c_str()), 0);
        std::optional<FakeBin> bin;
        if (c.failing_git)
            bin.emplace().add("git", "for a in \"$@\"; do [ \"$a\" = --version ] && exit 0; done; "
                                     "echo 'fatal: no answer' >&2; exit 128");

        auto run = start_dev_run(ready, r.id);
        ASSERT_TRUE(run);
        const DevApplied told = apply_dev_trash(ready, *run, run_dev_trash(*run));
        EXPECT_EQ(told.skipped.text, "1 folder skipped: " + std::string(c.reason) + " (node_modules)");
        EXPECT_FALSE(told.done.text.empty());
        EXPECT_TRUE(fs::exists(fs::path(root) / "web/node_modules/left-pad/index.js"));
        EXPECT_FALSE(fs::exists(fs::path(root) / "app/node_modules"));
        const auto& after = std::get<DevResults>(ready.modes.state<DevState>());
        EXPECT_EQ(after.selected, (std::unordered_set<NodeId>{web}));
        ASSERT_EQ(after.report.findings.size(), 1u);
        EXPECT_EQ(after.report.findings[0].safe, !c.unsafe);
    }
    // Told in German too.
    i18n::init("de");
    cleaner::DevRefusal why{cleaner::DevRefusal::Why::ChangedSinceSearch, {}};
    EXPECT_EQ(dev_refusal_text(why), "Seit der Suche verändert");
    why.why = cleaner::DevRefusal::Why::NowTracked;
    EXPECT_EQ(dev_refusal_text(why), "Enthält jetzt von Git verwaltete Dateien");
    i18n::init("en");
}

// A folder that turned unsafe leaves a selection whose unsafe findings are hidden, so that the next
// move does not take it along unseen; a "select safe" leaves it out too.
TEST_F(Projects, FolderNowTrackedLeavesTheSelectionWhereUnsafeOnesAreHidden) {
    search();
    const NodeId web = node("web/node_modules");
    auto& r = std::get<DevResults>(ready.modes.state<DevState>());
    r.selected = {web};
    ASSERT_EQ(std::system(("cd '" + root + "/web' && git init -q && git add -f node_modules/left-pad/index.js").c_str()), 0);
    auto run = start_dev_run(ready, r.id);
    ASSERT_TRUE(run);
    apply_dev_trash(ready, *run, run_dev_trash(*run));
    auto& after = std::get<DevResults>(ready.modes.state<DevState>());
    EXPECT_TRUE(after.selected.empty());
    after.min_age_days = 0;
    after.recent_days = 0;
    after.select_safe();
    EXPECT_FALSE(after.selected.count(web));
    EXPECT_TRUE(fs::exists(fs::path(root) / "web/node_modules"));
}

TEST_F(Projects, OutcomeOfAnotherScanIsDroppedAndAGoneNodeIsNotRemovedTwice) {
    search();
    const NodeId web = node("web/node_modules");
    auto& r = std::get<DevResults>(ready.modes.state<DevState>());
    r.selected = {web};
    auto run = start_dev_run(ready, r.id);
    ASSERT_TRUE(run);
    const std::vector<DevOutcome> moved = {DevOutcome(Ok{})};  // as if moved

    // A new full scan: nothing is applied and nothing is told.
    Ready fresh = Ready::from_scan(ready.scan.tree, {root}, {});
    const DevApplied none = apply_dev_trash(fresh, *run, moved);
    EXPECT_TRUE(none.done.text.empty() && none.skipped.text.empty());
    EXPECT_TRUE(fresh.scan.tree->is_live(web));

    // The same ready state after the node left the tree some other way: told, removed only once.
    Tree& t = ready.tree_mut();
    t.remove(web);
    ASSERT_FALSE(ready.scan.tree->is_live(web));
    const DevApplied told = apply_dev_trash(ready, *run, moved);
    EXPECT_FALSE(told.done.text.empty());
    EXPECT_TRUE(ready.scan.tree->is_live(node("app/node_modules")));
}

}  // namespace
}  // namespace qorv
