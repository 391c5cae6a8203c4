// The Development tab's results without a window: visibility, "Select all safe", pruning, grouping,
// the row budget, ages against the results' time, and the texts of the screen and the confirmation.
#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/clean/dev_results.h"

#include <gtest/gtest.h>

#include "gui/app/clean/dev_texts.h"
#include "gui/app/clean/dev_trash.h"
#include "ready_support.h"

namespace qorv {
namespace {

using namespace testing;

constexpr uint64_t DAY = 86400;
// The fixed time lies 1000 days above zero, so the oldest age used here, 800 days, can be
// subtracted without wrapping the unsigned value.
constexpr uint64_t NOW = 1000 * DAY;

// info is the index into the rule list that results() sets up, so kind and info have to fit
// together: a global cache is passed with 3. An unsafe finding gets NoProject as its single
// reason, which the screen tests read back as a row label.
CleanFinding finding(NodeId node, uint64_t size, std::optional<uint64_t> mtime, bool safe = true,
                     CleanKind kind = CleanKind::Rule, size_t info = 0) {
    CleanFinding f;
    f.node = node;
    f.size = size;
    f.mtime = mtime;
    f.safe = safe;
    if (!safe) f.reasons = {CleanReason::NoProject};
    f.kind = kind;
    f.info = info;
    return f;
}

DevResults results(std::vector<CleanFinding> findings, uint64_t recent_days = 14) {
    CleanReport report;
    // The position in this list is the rule number. The optional string is the regenerate command;
    // the Cargo registry has none, so its row and the confirmation tell of a new download instead.
    report.infos = {CleanRuleInfo{"node-modules", "node_modules", std::string("npm install"), CleanKind::Rule},
                    CleanRuleInfo{"maven-target", "Maven target", std::string("mvn package"), CleanKind::Rule},
                    CleanRuleInfo{"python-pycache", "__pycache__", std::nullopt, CleanKind::Rule},
                    CleanRuleInfo{"cargo-home", "Cargo registry", std::nullopt, CleanKind::GlobalCache}};
    report.findings = std::move(findings);
    report.git_checked = true;
    return DevResults::from_report(std::move(report), recent_days, NOW);
}

// The recent days and the time come from the caller; selection, filter and switches start off. The
// ids of two results differ, which lets start_dev_run tell whether a confirmation still belongs to
// the results on screen.
TEST(DevResults, NewResultsStartPlain) {
    DevResults r = results({finding(1, 10, std::nullopt)}, 7);
    EXPECT_TRUE(r.selected.empty());
    EXPECT_EQ(r.min_age_days, 0u);
    EXPECT_EQ(r.recent_days, 7u);
    EXPECT_EQ(r.now, NOW);
    EXPECT_EQ(r.grouping, Grouping::ByProject);
    EXPECT_FALSE(r.show_unsafe || r.show_global || r.trashing);
    EXPECT_NE(results({}).id, r.id);
}

// Age is the difference in seconds cut down to whole days: one second short of a day is 0, and 30
// days plus one second is 30. A time after NOW must give 0 instead of a huge unsigned difference,
// and a missing time also reads as 0.
TEST(DevResults, AgesAreWholeDaysAgainstTheResultsTime) {
    struct Case {
        std::optional<uint64_t> mtime;
        uint64_t days;
    } cases[] = {
        {std::nullopt, 0},       {NOW, 0},        {NOW + 5 * DAY, 0},  // later than the results: 0
        {NOW - (DAY - 1), 0},    {NOW - DAY, 1},  {NOW - 30 * DAY - 1, 30},
    };
    DevResults r = results({});
    for (const Case& c : cases) EXPECT_EQ(r.age_days(finding(1, 1, c.mtime)), c.days) << c.days;
}

// The conditions add up: an unsafe global cache stays hidden when only the global switch is on.
// The minimum age is inclusive, so 30 days pass a filter of 30 and 29 do not. A finding without a
// time passes even 365 although age_days gives 0 for it, while one dated after NOW has age 0 and
// fails a filter of 30.
TEST(DevResults, Visibility) {
    struct Case {
        CleanFinding f;
        bool unsafe, global;
        uint64_t min_age;
        bool visible;
    } cases[] = {
        {finding(1, 1, std::nullopt), false, false, 365, true},  // no time: every age filter
        {finding(1, 1, NOW - 29 * DAY), false, false, 30, false},
        {finding(1, 1, NOW - 30 * DAY), false, false, 30, true},
        {finding(1, 1, NOW + DAY), false, false, 0, true},
        {finding(1, 1, NOW + DAY), false, false, 30, false},
        {finding(1, 1, std::nullopt, false), false, false, 0, false},
        {finding(1, 1, std::nullopt, false), true, false, 0, true},
        {finding(1, 1, std::nullopt, true, CleanKind::GlobalCache, 3), false, false, 0, false},
        {finding(1, 1, std::nullopt, true, CleanKind::GlobalCache, 3), false, true, 0, true},
        {finding(1, 1, std::nullopt, false, CleanKind::GlobalCache, 3), false, true, 0, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        DevResults r = results({c.f});
        r.show_unsafe = c.unsafe;
        r.show_global = c.global;
        r.min_age_days = c.min_age;
        EXPECT_EQ(r.is_visible(c.f), c.visible) << "case " << i++;
    }
}

// With 14 recent days and a filter of 30 the bound is 30: a folder of 20 days stays out, one of
// exactly 30 is taken. With the filter at 0 the bound is 14, so a visible folder of 10 days is
// still left alone.
TEST(DevResults, SelectSafeTakesMaxOfFilterAndRecentDaysAndNeverAGlobalCache) {
    struct Case {
        CleanFinding f;
        uint64_t recent, min_age;
        bool taken;
    } cases[] = {
        {finding(5, 1, NOW - 10 * DAY), 14, 0, false},  // shown, but an active project
        {finding(5, 1, NOW - 14 * DAY), 14, 0, true},
        {finding(5, 1, NOW - 20 * DAY), 14, 30, false},  // the filter is larger
        {finding(5, 1, NOW - 30 * DAY), 14, 30, true},
        {finding(5, 1, std::nullopt), 14, 365, true},
        {finding(5, 1, NOW + DAY), 0, 0, true},
        {finding(5, 1, NOW + DAY), 1, 0, false},
        {finding(5, 1, std::nullopt, false), 0, 0, false},
        {finding(5, 1, std::nullopt, true, CleanKind::GlobalCache, 3), 0, 0, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        DevResults r = results({c.f}, c.recent);
        r.min_age_days = c.min_age;
        r.show_global = true;  // shown or not, a global cache is never taken
        r.select_safe();
        EXPECT_EQ(r.selected.count(5) == 1, c.taken) << "case " << i++;
    }
}

TEST(DevResults, SelectSafeOnlyAddsAndPruningOnlyRemoves) {
    DevResults r = results({finding(1, 30, std::nullopt, false), finding(2, 20, NOW - 100 * DAY),
                              finding(3, 10, NOW - 40 * DAY)});
    r.show_unsafe = true;
    // The unsafe finding gets in by hand; select_safe then adds 2 and 3, which are 100 and 40 days
    // old and so past the 14 recent days, and leaves 1 ticked.
    r.toggle(1);
    r.select_safe();
    EXPECT_EQ(r.selected, (std::unordered_set<NodeId>{1, 2, 3}));
    r.min_age_days = 90;  // hides 3
    // Raising the filter does not touch the selection by itself; prune_selection has to follow to
    // drop what is no longer visible. Finding 1 stays because it has no time to judge.
    r.prune_selection();
    EXPECT_EQ(r.selected, (std::unordered_set<NodeId>{1, 2}));
    r.min_age_days = 0;
    r.prune_selection();
    EXPECT_EQ(r.selected, (std::unordered_set<NodeId>{1, 2}));  // lowering does not restore
    r.show_unsafe = false;
    r.prune_selection();
    EXPECT_EQ(r.selected, (std::unordered_set<NodeId>{2}));
    r.grouping = Grouping::ByKind;
    EXPECT_EQ(r.selected, (std::unordered_set<NodeId>{2}));
    r.min_age_days = 365;  // nothing visible any more
    r.prune_selection();
    EXPECT_TRUE(r.selected.empty());
}

// /p: two projects and a cache below the chart root.
struct GroupsFixture : ::testing::Test {
    // web holds 500 bytes of findings and api 300 + 200, so the two projects tie on their totals
    // and their order rests on the parent ids.
    Tree tree = build_tree({dir("/p", {dir("web", {dir("node_modules", {file("a", 500)}), file("package.json", 1)}),
                                       dir("api", {dir("target", {file("b", 300)}), dir("node_modules", {file("c", 200)})}),
                                       dir("home", {dir("registry", {file("d", 100)})})})});
    // Members are initialized in the order they are declared: the ids need the tree and the
    // results below need the ids, so this order has to stay.
    NodeId web_nm = id_of(tree, "web/node_modules"), api_t = id_of(tree, "api/target"),
           api_nm = id_of(tree, "api/node_modules"), reg = id_of(tree, "home/registry");
    DevResults r = results({finding(web_nm, 500, NOW - 40 * DAY, true, CleanKind::Rule, 0),
                              finding(api_t, 300, NOW - 3 * DAY, true, CleanKind::Rule, 1),
                              finding(api_nm, 200, std::nullopt, false, CleanKind::Rule, 0),
                              finding(reg, 100, NOW - 800 * DAY, true, CleanKind::GlobalCache, 3)});
};

// Grouped by kind, web's and api's node_modules fall together: 500 + 200 = 700 bytes, ahead of
// Maven's 300. The registry has a group of its own in both groupings.
TEST_F(GroupsFixture, ByProjectByKindAndTheGlobalGroupLast) {
    r.show_unsafe = r.show_global = true;
    auto groups = r.groups(tree);
    ASSERT_EQ(groups.size(), 3u);
    // Both project groups hold 500 bytes: the smaller parent id first.
    ASSERT_LT(id_of(tree, "web"), id_of(tree, "api"));
    EXPECT_EQ(groups[0].key, (GroupKey{GroupKey::Kind::Project, id_of(tree, "web")}));
    EXPECT_EQ(groups[1].key, (GroupKey{GroupKey::Kind::Project, id_of(tree, "api")}));
    EXPECT_EQ(groups[1].total, 500u);
    ASSERT_EQ(groups[1].findings.size(), 2u);
    EXPECT_EQ(groups[1].findings[0]->node, api_t);  // report order inside
    EXPECT_EQ(groups[2].key.kind, GroupKey::Kind::Global);
    r.grouping = Grouping::ByKind;
    groups = r.groups(tree);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].key, (GroupKey{GroupKey::Kind::Rule, 0}));
    EXPECT_EQ(groups[0].total, 700u);
    EXPECT_EQ(groups[1].key, (GroupKey{GroupKey::Kind::Rule, 1}));
    EXPECT_EQ(groups[2].key.kind, GroupKey::Kind::Global);  // not in its rule's group
}

// The report names the Maven target first and each group totals 100 bytes, so neither size nor
// report order can put rule 0 ahead of rule 1; the key has to do it.
TEST_F(GroupsFixture, EqualTotalsKeepKeyOrder) {
    DevResults same = results({finding(api_t, 100, std::nullopt, true, CleanKind::Rule, 1),
                                 finding(web_nm, 100, std::nullopt, true, CleanKind::Rule, 0),
                                 finding(reg, 100, std::nullopt, true, CleanKind::GlobalCache, 3)});
    same.show_global = true;
    same.grouping = Grouping::ByKind;
    auto g = same.groups(tree);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].key.value, 0u);
    EXPECT_EQ(g[1].key.value, 1u);
    EXPECT_EQ(g[2].key.kind, GroupKey::Kind::Global);
}

// With unsafe findings hidden, 500 + 300 + 100 bytes make the 900 B of the summary, and the hidden
// one still counts in the label of its switch. The footer counts the selection alone, here api's
// target.
TEST_F(GroupsFixture, ScreenTexts) {
    r.show_global = true;
    r.toggle(api_t);
    DevScreenView s = dev_screen(r, tree, id_of(tree, ""));
    EXPECT_EQ(s.summary, "3 folders · 900 B can be freed");
    EXPECT_EQ(s.unsafe_label, "Show unsafe (1)");
    EXPECT_EQ(s.global_label, "Show global caches (1)");
    EXPECT_EQ(s.footer, "1 folder selected · 300 B freed");
    EXPECT_TRUE(s.more.empty());
    ASSERT_EQ(s.cards.size(), 3u);
    const DevCardView& web = s.cards[0];
    EXPECT_EQ(web.title, "web");
    EXPECT_EQ(web.changed, "last changed 40 days ago");
    ASSERT_EQ(web.rows.size(), 1u);
    EXPECT_EQ(web.rows[0].path, "node_modules");
    EXPECT_EQ(web.rows[0].full_path, "/p/web/node_modules");
    EXPECT_EQ(web.rows[0].badge, "node_modules");
    EXPECT_EQ(web.rows[0].hint, "regenerate: npm install");
    EXPECT_TRUE(web.rows[0].age.empty());  // a project card tells the age once, in its header
    EXPECT_TRUE(web.rows[0].labels.empty());
    const DevRowView& target = s.cards[1].rows[0];
    EXPECT_TRUE(target.selected);
    EXPECT_TRUE(target.labels.empty());  // information, not a reason to look twice
    // api's target changed 3 days ago, which is within the 14 recent days.
    EXPECT_EQ(target.note, "active project");
    const DevCardView& global = s.cards[2];
    EXPECT_EQ(global.title, "Global caches");
    EXPECT_TRUE(global.changed.empty());
    // A project row is named relative to its project; this card belongs to no single project, so
    // its paths start at the chart root.
    EXPECT_EQ(global.rows[0].path, "home/registry");
    EXPECT_EQ(global.rows[0].age, "2 years ago");
    EXPECT_EQ(global.rows[0].hint, "downloaded again when needed");

    r.show_unsafe = true;
    r.selected.clear();
    s = dev_screen(r, tree, id_of(tree, ""));
    EXPECT_EQ(s.cards[1].rows[1].labels, "no project file next to it");  // api: target, node_modules
    // During a run the footer gives way to the progress text; the selection was emptied above, so
    // without the flag it would count 0 folders.
    r.trashing = true;
    EXPECT_EQ(dev_screen(r, tree, 1).footer, "Checking …");
}

// A failed Git check says why in the row, not only that it failed.
TEST_F(GroupsFixture, GitFailureCarriesGitsMessage) {
    CleanFinding failed = finding(web_nm, 500, std::nullopt, false);
    // The label joins the reasons in this order, while the explanation is the text of git_error.
    // The second finding has NoProject alone and therefore no explanation.
    failed.reasons = {CleanReason::NoProject, CleanReason::GitFailed};
    failed.git_error = "fatal: detected dubious ownership (git exited with status 128)";
    DevResults one = results({failed, finding(api_nm, 200, std::nullopt, false)});
    one.show_unsafe = true;
    DevScreenView s = dev_screen(one, tree, id_of(tree, ""));
    ASSERT_EQ(s.cards.size(), 2u);
    EXPECT_EQ(s.cards[0].rows[0].labels, "no project file next to it · Git check failed");
    EXPECT_EQ(s.cards[0].rows[0].why, failed.git_error);
    EXPECT_TRUE(s.cards[1].rows[0].why.empty());  // no Git failure, nothing to explain
}

// The one finding is unsafe and hidden, so the summary reports nothing found, yet the switch's
// label still counts it and tells the user that there is something to show.
TEST_F(GroupsFixture, NothingVisibleAndGitNotChecked) {
    DevResults none = results({finding(api_nm, 200, std::nullopt, false)});
    none.report.git_checked = false;
    DevScreenView s = dev_screen(none, tree, 1);
    EXPECT_EQ(s.summary, "No matching development data found. · Git not checked");
    EXPECT_EQ(s.unsafe_label, "Show unsafe (1)");
    EXPECT_TRUE(s.cards.empty());
    EXPECT_EQ(s.footer, "0 folders selected · 0 B freed");
}

// Each project holds one target folder, so n projects give n findings in n groups, and the limit
// has to be counted across groups. 500 fits exactly, 501 leaves 1 over and 700 leaves 200.
TEST(DevResults, RowBudgetIsFiveHundredFindings) {
    for (size_t n : {size_t(500), size_t(501), size_t(700)}) {
        std::vector<Entry> dirs;
        for (size_t i = 0; i < n; ++i) dirs.push_back(dir("p" + std::to_string(i), {dir("target", {file("x", 10)})}));
        Tree tree = build_tree({dir("/r", std::move(dirs))});
        std::vector<CleanFinding> fs;
        for (NodeId id = 1; id < tree.size(); ++id)
            if (tree.name(id) == "target") fs.push_back(finding(id, 10, std::nullopt));
        DevResults r = results(std::move(fs));
        size_t rows = 0;
        for (const DevGroup& g : r.groups(tree)) rows += g.findings.size();
        EXPECT_EQ(rows, std::min(n, DEV_ROW_LIMIT)) << n;
        DevScreenView s = dev_screen(r, tree, 1);
        EXPECT_EQ(s.more, n == 500 ? "" : n == 501 ? "… and 1 more" : "… and 200 more") << n;
        // The findings are safe and have no time, so each one is taken, including those cut from
        // the screen: with 700 findings, 200 selected folders have no row.
        r.select_safe();
        EXPECT_EQ(r.selected.size(), n);  // not limited to the rows
    }
}

TEST_F(GroupsFixture, ConfirmationTexts) {
    EXPECT_FALSE(dev_trash_dialog(r));
    r.show_unsafe = r.show_global = true;
    // 500 + 300 + 200 bytes make 1000 B. Two of the folders share npm install, which is named
    // once. The unsafe api folder adds the warning and changes the button text.
    r.selected = {web_nm, api_t, api_nm};
    auto d = dev_trash_dialog(r);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title, "Move 3 folders to the Trash?");
    EXPECT_EQ(d->body,
              "Frees 1000 B. Right before, each folder is checked for changes since the scan.\n\n"
              "Regenerate with: mvn package, npm install\n\n"
              "Warning: 1 folder of them are unsafe. Check them first.");
    EXPECT_EQ(d->ok, "Move to Trash anyway");
    EXPECT_EQ(d->cancel, "Cancel");
    EXPECT_EQ(d->results_id, r.id);
    // A global cache alone has no command to name, so the text tells of the new download, and
    // without an unsafe folder the button is the plain one.
    r.selected = {reg};
    d = dev_trash_dialog(r);
    EXPECT_EQ(d->title, "Move 1 folder to the Trash?");
    EXPECT_EQ(d->body,
              "Frees 100 B. Right before, each folder is checked for changes since the scan.\n\n"
              "Global caches will be downloaded again on the next build.");
    EXPECT_EQ(d->ok, "Move to Trash");
}

// start_dev_run looks at the state at the moment of the call: it gives no run when the id differs
// or when the state no longer holds results. On success it marks the results as trashing and lists
// the selected folders with their full paths.
TEST_F(GroupsFixture, RunIsOnlyForTheResultsTheDialogWasMadeFor) {
    Ready ready = make_ready(tree);
    r.selected = {web_nm};
    const uint64_t id = r.id;
    // The state takes a copy of r with the same id. The run marks that copy, so the check below
    // reads it from the state and not from r.
    ready.modes.state<DevState>() = r;
    EXPECT_FALSE(start_dev_run(ready, id + 1));  // a newer search replaced them
    auto run = start_dev_run(ready, id);
    ASSERT_TRUE(run);
    EXPECT_TRUE(std::get<DevResults>(ready.modes.state<DevState>()).trashing);
    ASSERT_EQ(run->items.size(), 1u);
    EXPECT_EQ(run->items[0].path, "/p/web/node_modules");
    ready.modes.state<DevState>() = DevIdle{};
    EXPECT_FALSE(start_dev_run(ready, id));
}

}  // namespace
}  // namespace qorv
