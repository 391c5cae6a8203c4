/*
 * Checks the rules of the Duplicates results without a window: which copies may be ticked, which
 * one "All but one" leaves, what the filters show and how many bytes a selection frees. Small
 * helpers build groups from bare node numbers, and results() puts them into a DupeResults as if a
 * search had just ended. A test then sets the state that a rule reads, such as unlock_embedded,
 * disposable, min_size or the checked sets, calls the rule and compares the outcome. The node
 * numbers need no tree behind them, except where ancestors matter or from_report asks for one.
 * Nothing is shared between tests, so they can run in any order.
 */
#include "gui/app/dupes/results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/app/dupes/folders.h"
#include "support/tree_builder.h"

namespace qorv {
namespace {

using testing::build_tree;
using testing::dir;
using testing::file;

// One-letter names keep a table row on one line. An E copy is locked, which means it cannot be
// newly ticked, until unlock_embedded is set.
constexpr CopyClass S = CopyClass::Standalone;
constexpr CopyClass E = CopyClass::Embedded;
constexpr uint64_t MiB = 1ull << 20;

// Standalone is the default, so a row marks only its embedded copies: m(1), m(2), m(3, E).
Member m(NodeId n, CopyClass c = S) { return Member{n, c}; }

// Results over hand-made groups; the view lists every group as the search would show it.
DupeResults results(std::vector<FileGroup> files, std::vector<FolderGroup> folders = {},
                    std::vector<SimilarPair> pairs = {}) {
    DupeResults r;
    r.report.files = std::move(files);
    r.report.folders = std::move(folders);
    r.report.similar = std::move(pairs);
    // The view holds positions in the report's lists, not copies of the groups. Tests that need a
    // nested group or a filtered pair overwrite these lists afterwards and leave the report as it
    // is.
    for (uint32_t i = 0; i < r.report.files.size(); ++i) r.view.files.push_back(i);
    for (uint32_t i = 0; i < r.report.folders.size(); ++i) r.view.folders.push_back(i);
    for (uint32_t i = 0; i < r.report.similar.size(); ++i) r.view.pairs.push_back(i);
    return r;
}

FolderGroup folder(std::vector<Member> members, uint64_t disk) {
    return FolderGroup{.members = std::move(members), .disk_size = disk};
}

// The savings go into min_disk_size, the figure that ranks a pair among the findings. The
// similarity is the same for every pair, so no expected order can come from it.
SimilarPair pair(NodeId a, NodeId b, CopyClass ca, CopyClass cb, uint64_t savings) {
    return SimilarPair{.similarity = 0.9, .min_disk_size = savings, .a = a, .class_a = ca, .b = b, .class_b = cb};
}

// A disk of 0 stands for "as large as size", so this helper cannot make a group that takes no
// space on disk. Tests of freed bytes pass a disk size that differs from size, which shows which
// of the two is counted.
FileGroup group(uint64_t size, std::vector<Member> members, uint64_t disk = 0) {
    return FileGroup{.members = std::move(members), .size = size, .disk_size = disk ? disk : size};
}

// The picks are the copies to tick, not the one that stays, and they are compared as a vector, so
// their order counts too. Unlocked, the first copy stays. Locked, embedded copies cannot go; if
// there is one, it is the copy that stays and every standalone one is picked, otherwise the first
// standalone copy stays.
TEST(KeepOnePick, Table) {
    struct Case {
        std::vector<Member> members;
        bool unlocked;
        std::vector<NodeId> picks;
    };
    const std::vector<Case> cases = {
        {{m(1), m(2), m(3, E)}, true, {2, 3}},   // S1 S2 E1 unlocked: all but the first
        {{m(1), m(2), m(3, E)}, false, {1, 2}},  // locked: E1 stays, standalone copies go
        {{m(1), m(2)}, false, {2}},
        {{m(1, E), m(2, E)}, false, {}},          // nothing may go
        {{m(1, E), m(2, E)}, true, {2}},
        {{m(1), m(2, E), m(3, E)}, false, {1}},  // the first embedded copy is kept
        {{m(7)}, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(keep_one_pick(c.members, c.unlocked), c.picks) << c.members.size();
}

// Ticking in the order given, what can_toggle answers before each step, and what is checked after.
TEST(CanToggle, OneCopyAlwaysStays) {
    struct Step {
        NodeId node;
        bool allowed;
    };
    struct Case {
        const char* name;
        std::vector<Member> members;
        bool unlocked;
        std::vector<Step> steps;
    };
    // In the first row, ticking 1 makes 2 the last copy, so 2 is refused; unticking 1 frees it
    // again. In "embedded locked" 2 is refused both times for its lock, while 1 may go because 2
    // is sure to stay. Unlocked, 2 can be ticked, and then 1 is the last copy.
    const std::vector<Case> cases = {
        {"two standalone", {m(1), m(2)}, false, {{1, true}, {2, false}, {1, true}, {2, true}}},
        {"three standalone", {m(1), m(2), m(3)}, false, {{1, true}, {2, true}, {3, false}}},
        {"embedded locked", {m(1), m(2, E)}, false, {{2, false}, {1, true}, {2, false}}},
        {"embedded unlocked", {m(1), m(2, E)}, true, {{2, true}, {1, false}}},
        // Only the group's own copies count, locked or not.
        {"locked other copy keeps it", {m(1), m(2, E)}, false, {{1, true}}},
    };
    for (const Case& c : cases) {
        DupeResults r = results({group(MiB, c.members)});
        r.unlock_embedded = c.unlocked;
        for (const Step& s : c.steps) {
            // The iterator is used unchecked, so a step may only name a node that is in its row's
            // members.
            const Member& mem = *std::find_if(c.members.begin(), c.members.end(),
                                              [&](const Member& x) { return x.node == s.node; });
            EXPECT_EQ(r.can_toggle(c.members, s.node, mem.cls), s.allowed) << c.name << " node " << s.node;
            // can_toggle only answers and changes nothing, so the test flips the tick itself. A
            // refused step leaves the selection alone, and the next step is judged against the
            // same ticks.
            if (!s.allowed) continue;
            if (r.checked_files.count(s.node))
                r.checked_files.erase(s.node);
            else
                r.checked_files.insert(s.node);
        }
    }
}

// The Files tab's checkbox and "All but one" on two groups: {1, 2, 3 embedded} and {4, 5}.
TEST(FileSelection, ToggleAndKeepOne) {
    struct Case {
        const char* name;
        bool unlocked;
        std::unordered_set<NodeId> before;
        // A plain function pointer is enough because the lambdas capture nothing; they reach the
        // state only through r.
        void (*act)(DupeResults&);
        std::unordered_set<NodeId> after;
    };
    // The lock stops a new tick but not an untick, so 3 can be cleared while locked. "Keep one"
    // replaces the ticks of its own group alone: from {3, 4}, group 0 loses 3 and gains 1 and 2,
    // while 4 in the other group stays. An unknown node or a group index past the end changes
    // nothing.
    const std::vector<Case> cases = {
        {"tick", false, {}, [](DupeResults& r) { toggle_file(r, 1); }, {1}},
        {"toggle off", false, {1, 4}, [](DupeResults& r) { toggle_file(r, 1); }, {4}},
        {"last copy stays", false, {4}, [](DupeResults& r) { toggle_file(r, 5); }, {4}},
        {"an embedded copy counts as the one that stays", false, {1}, [](DupeResults& r) { toggle_file(r, 2); },
         {1, 2}},
        {"locked copy", false, {}, [](DupeResults& r) { toggle_file(r, 3); }, {}},
        {"unlocked copy", true, {}, [](DupeResults& r) { toggle_file(r, 3); }, {3}},
        {"locked last copy unticks", false, {3}, [](DupeResults& r) { toggle_file(r, 3); }, {}},
        {"node in no group", false, {4}, [](DupeResults& r) { toggle_file(r, 99); }, {4}},
        {"keep one locked", false, {3, 4}, [](DupeResults& r) { keep_one_files(r, 0); }, {1, 2, 4}},
        {"keep one unlocked", true, {1}, [](DupeResults& r) { keep_one_files(r, 0); }, {2, 3}},
        {"keep one replaces the group's ticks", false, {4, 5}, [](DupeResults& r) { keep_one_files(r, 1); }, {5}},
        {"keep one out of range", false, {1}, [](DupeResults& r) { keep_one_files(r, 2); }, {1}},
    };
    for (const Case& c : cases) {
        DupeResults r = results({group(MiB, {m(1), m(2), m(3, E)}), group(MiB, {m(4), m(5)})});
        r.unlock_embedded = c.unlocked;
        // Set directly, past can_toggle, so that a row can start from ticks the checkbox would
        // refuse, such as 4 and 5 together or the locked 3.
        r.checked_files = c.before;
        c.act(r);
        EXPECT_EQ(r.checked_files, c.after) << c.name;
    }
}

// Copies in a trash or a cache (D) are never the one kept while a copy outside them exists.
TEST(DisposableCopies, NeverTheCopyThatStays) {
    struct Case {
        const char* name;
        std::vector<Member> members;
        std::unordered_set<NodeId> disposable;
        bool unlocked;
        std::vector<NodeId> picks;
    };
    // A disposable copy gives way even when it comes first: of {1, 2} with 1 disposable, 2 stays.
    // Only when every copy is disposable does the first one stay as usual. A locked copy that is
    // disposable stays as well but does not count as the one kept, so with 3 in the trash 1 is
    // kept beside it and only 2 is picked.
    const std::vector<Case> cases = {
        {"trash copy sorts first", {m(1), m(2)}, {1}, false, {1}},
        {"unlocked", {m(1), m(2), m(3, E)}, {1}, true, {1, 3}},
        {"all disposable: the first stays", {m(1), m(2)}, {1, 2}, false, {2}},
        {"none disposable", {m(1), m(2)}, {}, false, {2}},
        // Locked, the embedded copy would stay, but it lies in the trash: a standalone one stays too.
        {"embedded copy in the trash", {m(1), m(2), m(3, E)}, {3}, false, {2}},
        {"embedded copy outside", {m(1), m(2), m(3, E)}, {1}, false, {1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keep_one_pick(c.members, c.unlocked, c.disposable), c.picks) << c.name;

    // Group {1 in the trash, 2, 3}: the last copy outside may not be ticked; a trash copy may.
    DupeResults r = results({group(MiB, {m(1), m(2), m(3)})}, {folder({m(10), m(11)}, 9)});
    // One set serves both files and folders: 1 is a file copy and 10 a folder.
    r.disposable = {1, 10};
    EXPECT_TRUE(r.can_toggle(r.report.files[0].members, 2, S));
    r.checked_files = {2};
    // With 2 ticked, only the disposable 1 would be left beside 3, and that is not enough. Ticking
    // 1 is still fine, because 3 stays.
    EXPECT_FALSE(r.can_toggle(r.report.files[0].members, 3, S));
    EXPECT_TRUE(r.can_toggle(r.report.files[0].members, 1, S));
    keep_one_files(r, 0);
    EXPECT_EQ(r.checked_files, (std::unordered_set<NodeId>{1, 3}));
    // Refused with no folder ticked at all: without 11, only the disposable 10 would remain.
    EXPECT_FALSE(r.can_toggle_folder(11));
    EXPECT_TRUE(r.can_toggle_folder(10));
    keep_one_folders(r, 0);
    EXPECT_EQ(r.checked_folders, std::unordered_set<NodeId>{10});
}

TEST(VisibleFiles, FiltersInOrder) {
    DupeResults r = results({group(10 * MiB, {m(1), m(2)}), group(5 * MiB, {m(3), m(4)}),
                             group(5 * MiB - 1, {m(5), m(6)}), group(20 * MiB, {m(7, E), m(8, E)}),
                             group(6 * MiB, {m(9), m(10, E)})});
    // A group that is in the report but not in this list counts as nested; it shows up only once
    // hide_nested is off.
    r.view.files = {0, 1, 2, 3};  // group 4 is nested
    r.view.nested = 1;
    // The limit is inclusive: group 1 at exactly 5 MiB is shown, group 2 one byte below it is not.
    r.min_size = 5 * MiB;
    struct Case {
        bool hide_nested, show_software;
        std::vector<uint32_t> shown;
    };
    // show_software concerns groups whose copies are all embedded, here group 3. Group 4 has one
    // standalone copy, so it needs only hide_nested off. The result keeps the order of the report,
    // not of size: 0 (10 MiB) comes before 3 (20 MiB).
    for (const Case& c : std::vector<Case>{{true, false, {0, 1}},
                                           {true, true, {0, 1, 3}},
                                           {false, false, {0, 1, 4}},
                                           {false, true, {0, 1, 3, 4}}}) {
        r.hide_nested = c.hide_nested;
        r.show_software = c.show_software;
        EXPECT_EQ(DupeResults::visible_files(r), c.shown) << c.hide_nested << c.show_software;
    }
}

TEST(VisibleFindings, SoftwareFilterAndOrder) {
    DupeResults r = results({}, {folder({m(1), m(2)}, 5), folder({m(3, E), m(4, E)}, 50)},
                            {pair(5, 6, S, E, 5), pair(7, 8, E, E, 100),
                             pair(9, 10, S, S, 7)});
    using K = Finding::Kind;
    // Folder groups and pairs are merged into one list, largest saving first: 7, then 5 and 5. The
    // pair of 100 and the group of 50 are missing because both their sides are embedded; the pair
    // 5, 6 has a standalone side and stays.
    EXPECT_EQ(DupeResults::visible_findings(r),
              (std::vector<Finding>{{K::Similar, 2}, {K::Folder, 0}, {K::Similar, 0}}));  // tie: group first
    r.show_software = true;
    EXPECT_EQ(DupeResults::visible_findings(r), (std::vector<Finding>{{K::Similar, 1}, {K::Folder, 1},
                                                                      {K::Similar, 2}, {K::Folder, 0},
                                                                      {K::Similar, 0}}));
    // A pair left out of the view disappears whatever it saves, while those that remain keep their
    // index in the report.
    r.view.pairs = {0};
    r.show_software = false;
    EXPECT_EQ(DupeResults::visible_findings(r), (std::vector<Finding>{{K::Folder, 0}, {K::Similar, 0}}));
}

TEST(CanToggleFolder, EveryFindingHoldingItMustKeepACopy) {
    // /r/a and /r/b are identical; /r/b is also similar to /r/c; /r/d lies in no finding.
    Tree t = build_tree({dir("/r", {dir("a", {file("x", 10)}), dir("b", {file("x", 10)}), dir("c"), dir("d")})});
    // Looks among the children of node 1, the root /r, since the test should not rely on how the
    // builder numbers them. An unknown name gives NO_NODE.
    auto id = [&](std::string_view n) {
        NodeId out = NO_NODE;
        t.for_each_child(1, [&](NodeId c) {
            if (t.name(c) == n) out = c;
        });
        return out;
    };
    const NodeId a = id("a"), b = id("b"), c = id("c"), d = id("d");
    DupeResults r = results({}, {folder({m(a), m(b)}, 10)}, {pair(b, c, S, S, 5)});
    // A folder that no finding holds has no known copy, so it can never be ticked.
    EXPECT_FALSE(r.can_toggle_folder(d));
    EXPECT_TRUE(r.can_toggle_folder(b));
    r.checked_folders = {a};
    EXPECT_FALSE(r.can_toggle_folder(b));  // a is the group's only other copy
    EXPECT_TRUE(r.can_toggle_folder(c));
    EXPECT_TRUE(r.can_toggle_folder(a));   // unticking is always allowed
    r.checked_folders = {c};
    EXPECT_FALSE(r.can_toggle_folder(b));  // the pair would lose its other side
    // Only the group's entry for b becomes embedded; the pair still calls it standalone. One
    // finding that locks the folder is enough to refuse it, even with nothing ticked.
    r.report.folders[0].members[1].cls = E;
    r.checked_folders.clear();
    EXPECT_FALSE(r.can_toggle_folder(b));  // locked
    r.unlock_embedded = true;
    EXPECT_TRUE(r.can_toggle_folder(b));

    // A checked folder and one inside it count once.
    r.checked_folders = {1, a, c};
    // Node 1 is the parent of a and c, so it covers them both and they drop out of the result.
    EXPECT_EQ(r.selected_folder_roots(t), std::vector<NodeId>{1});
    r.checked_folders = {c, a};
    // The roots come back in ascending node order, whatever the order in the unordered set; min
    // and max spare the test from knowing which of the two has the lower number.
    EXPECT_EQ(r.selected_folder_roots(t), (std::vector<NodeId>{std::min(a, c), std::max(a, c)}));
    r.checked_folders.clear();
    EXPECT_TRUE(r.selected_folder_roots(t).empty());
}

TEST(SelectedBytes, CountsCheckedCopiesOfAllGroups) {
    DupeResults r = results({group(MiB, {m(1), m(2), m(3)}, 3 * MiB), group(MiB, {m(4), m(5)}, 1)});
    EXPECT_EQ(r.selected_bytes(), 0u);
    r.checked_files = {1, 2};
    // Two copies at 3 MiB on disk each; the logical size of 1 MiB plays no part.
    EXPECT_EQ(r.selected_bytes(), 6 * MiB);
    r.min_size = 2 * MiB;  // hidden groups still count
    EXPECT_EQ(r.selected_bytes(), 6 * MiB);
    r.checked_files.insert(5);
    EXPECT_EQ(r.selected_bytes(), 6 * MiB + 1);
}

// A hard-linked copy (1, also named 9 in the scan) frees its bytes only when every name goes.
TEST(SelectedBytes, ACopyWithOtherNamesFreesNothingAlone) {
    FileGroup g = group(MiB, {m(1), m(2)}, 3 * MiB);
    g.other_names = {{1, 9}};
    DupeResults r = results({g});
    struct Case {
        std::unordered_set<NodeId> checked;
        uint64_t bytes;
    };
    // 9 is a second name of copy 1 and no member of the group. Ticking 1 alone leaves the data in
    // place under 9; ticking both frees the 3 MiB once, not twice.
    for (const Case& c : {Case{{1}, 0}, Case{{2}, 3 * MiB}, Case{{1, 9}, 3 * MiB}}) {
        r.checked_files = c.checked;
        EXPECT_EQ(r.selected_bytes(), c.bytes) << c.checked.size();
    }
    // A copy whose file has a link outside the scan frees nothing at all.
    r.report.files[0].linked_outside = {2};
    r.checked_files = {2};
    EXPECT_EQ(r.selected_bytes(), 0u);
    // Neither copy could free anything by going alone: 1 lives on under its name 9, and 2 under
    // the link outside.
    EXPECT_EQ(r.report.files[0].savings(), 0u);
}

// "All but one" keeps a copy whose file another name keeps anyway (P), so that the move frees what
// the card says; copies outside the trashes and caches (D) still come first.
TEST(KeepOne, KeepsACopyThatFreesNothing) {
    struct Case {
        const char* name;
        std::vector<Member> members;
        std::unordered_set<NodeId> pinned;
        std::unordered_set<NodeId> disposable;
        bool unlocked;
        std::vector<NodeId> picks;
    };
    // The preferences apply in order: first a copy that is not disposable, then a pinned one, then
    // the first in the list. So a pinned copy in the trash still goes. If a locked embedded copy
    // stays anyway, no second copy is spared for being pinned, and 1 and 2 both go.
    const std::vector<Case> cases = {
        {"unlocked", {m(1), m(2), m(3)}, {3}, {}, true, {1, 2}},
        {"locked", {m(1), m(2), m(3)}, {2}, {}, false, {1, 3}},
        {"an embedded copy stays anyway", {m(1), m(2), m(3, E)}, {2}, {}, false, {1, 2}},
        {"every copy pinned: the first stays", {m(1), m(2)}, {1, 2}, {}, false, {2}},
        {"pinned copy in the trash", {m(1), m(2)}, {1}, {1}, false, {1}},
        {"none pinned", {m(1), m(2)}, {}, {}, true, {2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keep_one_pick(c.members, c.unlocked, c.disposable, c.pinned), c.picks) << c.name;
}

// What the summary and the card say a group saves is what "All but one" then frees: the rules that keep
// locked copies and move copies in caches first decide which copy stays, and each copy frees its own
// blocks (a sparse one fewer).
TEST(KeepOneFreed, WhatAllButOneThenFrees) {
    struct Case {
        const char* name;
        FileGroup group;
        std::unordered_set<NodeId> disposable;
        bool unlocked;
        uint64_t freed;
    };
    FileGroup pinned_cache = group(MiB, {m(1), m(2)}, 2 * MiB);
    pinned_cache.linked_outside = {1};
    FileGroup sparse_second = group(MiB, {m(1), m(2)}, 4 * MiB);
    // own_disk overrides the group's disk size for single nodes: here copy 1 takes 4 MiB and copy
    // 2 only 1 MiB.
    sparse_second.own_disk = {{2, MiB}};
    FileGroup sparse_first = group(MiB, {m(1), m(2)}, MiB);
    // The reverse case: copy 1 takes the group's 1 MiB and copy 2 takes 4 MiB. Normally 2 goes and
    // frees 4 MiB; with 1 in a cache, 1 goes instead and frees 1 MiB.
    sparse_first.own_disk = {{2, 4 * MiB}};
    FileGroup sparse_cache = sparse_first;
    FileGroup three = group(MiB, {m(1), m(2), m(3)}, 3 * MiB);
    const std::vector<Case> cases = {
        {"plain", three, {}, false, 6 * MiB},
        {"a cache copy linked outside goes first and frees nothing", pinned_cache, {1}, false, 0},
        {"the copy linked outside stays where it may", pinned_cache, {}, false, 2 * MiB},
        {"the sparse copy goes", sparse_second, {}, false, MiB},
        {"the dense copy goes", sparse_first, {}, false, 4 * MiB},
        {"the sparse copy in a cache goes", sparse_cache, {1}, false, MiB},
        {"a locked copy stays", group(MiB, {m(1), m(2, E)}, MiB), {}, false, MiB},
    };
    for (const Case& c : cases) {
        DupeResults r = results({c.group});
        r.disposable = c.disposable;
        r.unlock_embedded = c.unlocked;
        // The forecast is taken before anything is ticked. The real action then runs on the same
        // state, and the bytes of its selection must match, so a change to the picking rule has to
        // reach both functions.
        EXPECT_EQ(keep_one_freed(r, 0), c.freed) << c.name;
        keep_one_files(r, 0);
        EXPECT_EQ(r.selected_bytes(), c.freed) << c.name;
    }
}

// Each filter change prunes what it hides or locks; undoing it brings nothing back.
TEST(PruneSelection, DropsWhatFiltersHideOrLock) {
    struct Case {
        const char* name;
        void (*change)(DupeResults&);
        void (*undo)(DupeResults&);
        std::unordered_set<NodeId> files_left, folders_left;
    };
    const std::vector<Case> cases = {
        {"min size above group 1", [](DupeResults& r) { r.min_size = 2 * MiB; },
         [](DupeResults& r) { r.min_size = 0; }, {3, 5}, {20, 30}},
        {"hide nested", [](DupeResults& r) { r.hide_nested = true; },
         [](DupeResults& r) { r.hide_nested = false; }, {1, 5}, {20, 30}},
        {"software off", [](DupeResults& r) { r.show_software = false; },
         [](DupeResults& r) { r.show_software = true; }, {1, 3}, {20}},
        {"lock embedded", [](DupeResults& r) { r.unlock_embedded = false; },
         [](DupeResults& r) { r.unlock_embedded = true; }, {1, 3}, {20}},
    };
    for (const Case& c : cases) {
        DupeResults r = results({group(MiB, {m(1), m(2)}), group(4 * MiB, {m(3), m(4)}),
                                 group(8 * MiB, {m(5, E), m(6, E)})},
                                {folder({m(20), m(21)}, 9)}, {pair(30, 31, E, E, 3)});
        r.view.files = {0, 2};  // group 1 is nested
        r.hide_nested = false;
        r.show_software = true;
        r.unlock_embedded = true;
        r.checked_files = {1, 3, 5};
        r.checked_folders = {20, 30};
        // With every filter open, pruning must drop nothing. This shows that the losses checked
        // below come from the change alone.
        DupeResults::prune_selection(r);
        EXPECT_EQ(r.checked_files, (std::unordered_set<NodeId>{1, 3, 5})) << c.name;
        c.change(r);
        DupeResults::prune_selection(r);
        EXPECT_EQ(r.checked_files, c.files_left) << c.name;
        EXPECT_EQ(r.checked_folders, c.folders_left) << c.name;
        c.undo(r);
        // The second prune runs with the filter open again. The ticks must stay gone, so that
        // nothing the user could not see returns to the selection.
        DupeResults::prune_selection(r);
        EXPECT_EQ(r.checked_files, c.files_left) << c.name << " (undone)";
    }
}

TEST(Results, FromReport) {
    Tree t = build_tree({dir("/r", {file("a", 10), file("b", 10)})});
    struct Case {
        uint64_t min_file_size;
        std::vector<uint64_t> choices;
    };
    // The configured minimum is put into the fixed steps at its sorted place: 5 MiB lands between
    // 1 and 10 MiB, and 0 goes to the front. A value that is already a step, such as 1 MiB, is not
    // listed twice.
    for (const Case& c : std::vector<Case>{{MiB, {4096, MiB, 10 * MiB, 100 * MiB}},
                                           {5 * MiB, {4096, MiB, 5 * MiB, 10 * MiB, 100 * MiB}},
                                           {0, {0, 4096, MiB, 10 * MiB, 100 * MiB}}}) {
        DupeResults r = DupeResults::from_report({}, {}, t, 0.9, c.min_file_size);
        EXPECT_EQ(r.size_choices, c.choices);
        EXPECT_EQ(r.min_size, c.min_file_size);
    }
    DupeReport files_only;
    files_only.files = {group(10, {m(2), m(3)})};
    DupeResults r = DupeResults::from_report(files_only, {}, t, 0.9, MiB);
    EXPECT_EQ(r.tab, Tab::Files);
    EXPECT_TRUE(r.hide_nested);
    EXPECT_FALSE(r.show_software || r.unlock_embedded || r.trashing);
    DupeReport with_pair = files_only;
    // A single similar pair is enough to open on the Folders tab, even though the report also has
    // file groups.
    with_pair.similar = {pair(2, 3, S, S, 1)};
    EXPECT_EQ(DupeResults::from_report(with_pair, {}, t, 0.9, MiB).tab, Tab::Folders);
    EXPECT_EQ(DupeResults::from_report(with_pair, {}, t, 0.9, MiB).similarity, 0.9);

    // A cancelled search goes back to the idle state; it is not shown as a failure.
    EXPECT_TRUE(std::holds_alternative<DupeIdle>(state_after_search(Err(JobError::Cancelled), {}, t, 0.9, MiB)));
    DupeState failed = state_after_search(Err(JobError::Panicked), {}, t, 0.9, MiB);
    // ASSERT ends the test here on a mismatch, since std::get on the next line would throw for any
    // other alternative.
    ASSERT_TRUE(std::holds_alternative<DupeFailed>(failed));
    EXPECT_EQ(std::get<DupeFailed>(failed).error, "job thread panicked");
}

}  // namespace
}  // namespace qorv
