/*
 * Checks the wording and row states that the Duplicates mode shows, from elapsed times and
 * progress up to whole group cards. The inputs are small DupesProgress and DupeResults values
 * filled in by hand plus trees from build_tree, so no search runs here. The language set by
 * i18n::init is state shared by the tests, and the fixture sets it around each one. The card tests
 * change one DupeResults between calls to card() and expect the new card to follow its current
 * ticks, locks and flags.
 */
#include "gui/app/dupes/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/app/i18n.h"
#include "support/tree_builder.h"

namespace qorv {
namespace {

using testing::build_tree;
using testing::dir;
using testing::file;

class DupeTexts : public ::testing::Test {
protected:
    void SetUp() override { i18n::init("en"); }
    // CountWords ends with German active; without this reset the language would leak into tests
    // that don't use this fixture.
    void TearDown() override { i18n::init("en"); }
};

// The hour part appears only from 3600 seconds on, and the leading part is not padded: 61 gives
// 1:01, 3599 still gives 59:59.
TEST_F(DupeTexts, Elapsed) {
    struct Case {
        uint64_t seconds;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {0, "0:00"}, {7, "0:07"}, {61, "1:01"}, {3599, "59:59"}, {3600, "1:00:00"}, {36000, "10:00:00"}})
        EXPECT_EQ(elapsed_text(c.seconds), c.text) << c.seconds;
    // One clock reading serves both checks, so the result doesn't depend on how long the test
    // takes.
    const auto t0 = std::chrono::steady_clock::now();
    // An end before the start must give 0; an unsigned difference would otherwise wrap to a huge
    // number.
    EXPECT_EQ(elapsed_seconds(t0, t0 - std::chrono::seconds(5)), 0u);
    // Part seconds are cut, not rounded: 2999 ms is 2.
    EXPECT_EQ(elapsed_seconds(t0, t0 + std::chrono::milliseconds(2999)), 2u);
}

TEST_F(DupeTexts, SearchProgress) {
    using P = DupePhase;
    struct Case {
        DupesProgress p;
        float value;
        bool indeterminate;
        const char* text;
    };
    // The numbers after the phase are items done, items in total, bytes done and bytes in total.
    // Partial and Full take the bar from bytes (512 of 2048 is 25), even when the total is zero: 1
    // of 2 files with 0 of 0 bytes stays at 0. Similar has no bytes and uses the items, 3 of 4
    // being 75. Full at 999 of 1000 bytes keeps its 99.9 but is already indeterminate.
    const std::vector<Case> cases = {
        {{P::Sizes, 0, 0, 0, 0}, 0, true, "running for 0:07"},
        {{P::Partial, 5, 10, 512, 2048}, 25, false, "5 of 10 files · 512 B of 2.0 KiB"},
        {{P::Full, 1234, 2000, 999, 1000}, 99.9f, true, "1,234 of 2,000 files · 999 B of 1000 B"},
        {{P::Full, 1, 2, 0, 0}, 0, false, "1 of 2 files · 0 B of 0 B"},
        {{P::Similar, 3, 4, 0, 0}, 75, false, "3 of 4 folder pairs"},
        {{P::Similar, 0, 0, 0, 0}, 0, true, "running for 0:07"},
        {{P::Analyze, 2, 4, 1, 2}, 50, true, "Grouping and matching folders · running for 0:07"},
    };
    for (const Case& c : cases) {
        SearchBar bar = search_bar(c.p);
        EXPECT_FLOAT_EQ(bar.value, c.value) << c.text;
        EXPECT_EQ(bar.indeterminate, c.indeterminate) << c.text;
        // The 7 is the elapsed seconds; it shows up as 0:07 only in rows whose text has a running
        // time.
        EXPECT_EQ(progress_text(c.p, 7), c.text);
    }
    EXPECT_EQ(translate(phase_key(P::Partial)), "Checking start and end of files");
    EXPECT_EQ(translate(phase_key(P::Analyze)), "Evaluating results");
}

TEST_F(DupeTexts, CountWords) {
    EXPECT_EQ(files_text(0), "0 files");
    EXPECT_EQ(files_text(1), "1 file");
    EXPECT_EQ(files_text(1234), "1,234 files");
    EXPECT_EQ(groups_text(1), "1 group");
    EXPECT_EQ(folders_text(2), "2 folders");
    EXPECT_EQ(findings_text(1), "1 finding");
    // 0.57 is a little below 57 % in binary; 98.765 % must not round up.
    EXPECT_EQ(similarity_percent(0.57), "57.0%");
    // Cut after one decimal; rounding would give 98.8%.
    EXPECT_EQ(similarity_percent(0.98765), "98.7%");
    EXPECT_EQ(similarity_percent(1.0), "100.0%");
    // The count includes the name that is spelled out, so 2 reads "1 more place" and 3 reads "2
    // more places". The row for 2 also pins the singular in both languages.
    struct Names {
        size_t count;
        const char* en;
        const char* de;
    };
    for (const Names& c : std::vector<Names>{
             {1, "The same file is also at y/a: moving this name frees no space",
              "Dieselbe Datei liegt auch unter y/a: Verschieben dieses Namens gibt keinen Platz frei"},
             {2, "The same file is also at y/a and 1 more place: moving this name frees no space",
              "Dieselbe Datei liegt auch unter y/a und an 1 weiteren Ort: Verschieben dieses Namens gibt keinen Platz frei"},
             {3, "The same file is also at y/a and 2 more places: moving this name frees no space",
              "Dieselbe Datei liegt auch unter y/a und an 2 weiteren Orten: Verschieben dieses Namens gibt keinen Platz "
              "frei"}}) {
        i18n::init("en");
        EXPECT_EQ(other_names_text("y/a", c.count), c.en);
        i18n::init("de");
        EXPECT_EQ(other_names_text("y/a", c.count), c.de);
    }
    i18n::init("de");
    // German swaps the separators: a comma for decimals, a dot for thousands, and a space before
    // the percent sign.
    EXPECT_EQ(similarity_percent(0.57), "57,0 %");
    EXPECT_EQ(files_text(1234), "1.234 Dateien");
}

TEST_F(DupeTexts, RelativeTo) {
    struct Case {
        std::string path, base, shown;
    };
    // The base must end at a component border, so /dat is no parent of /data/photos. An empty
    // base, or one equal to the path, leaves the full path. Extra slashes and dots in the base are
    // ignored. Invalid bytes become U+FFFD, while direction marks and newlines are written as
    // escapes, whether or not the path was shortened. The last literal is split because \xA7 would
    // otherwise swallow the following a as a hex digit.
    const std::vector<Case> cases = {
        {"/data/photos/a.jpg", "/data", "photos/a.jpg"},
        {"/data/photos/a.jpg", "/data/", "photos/a.jpg"},
        {"/data/photos/a.jpg", "//data/./", "photos/a.jpg"},
        {"/data/photos/a.jpg", "/dat", "/data/photos/a.jpg"},
        {"/data/photos/a.jpg", "/data/photos/a.jpg", "/data/photos/a.jpg"},
        {"/data/photos/a.jpg", "", "/data/photos/a.jpg"},
        {"/home/u/photos/a.jpg", "/home/u", "photos/a.jpg"},
        {"/other/a.jpg", "/home/u", "/other/a.jpg"},
        {"/data/b\xff.jpg", "/data", "b\xEF\xBF\xBD.jpg"},
        {"/x/b\xff.jpg", "/data", "/x/b\xEF\xBF\xBD.jpg"},
        {"/data/\xE2\x80\xAEgpj.exe", "/data", "\\u{202e}gpj.exe"},  // would read "exe.jpg"
        {"/x/\xE2\x81\xA7" "a\nb", "/data", "/x/\\u{2067}a\\nb"},
    };
    for (const Case& c : cases) EXPECT_EQ(relative_to(c.path, c.base), c.shown) << c.path << " | " << c.base;
}

// A part with a zero count is left out. The 3 software findings are told only while they are
// hidden, so passing true drops them.
TEST_F(DupeTexts, SummaryLine) {
    EXPECT_EQ(summary_line("x", 1, false, 3), "x · 3 findings inside software hidden · 1 file unreadable");
    EXPECT_EQ(summary_line("x", 1, true, 3), "x · 1 file unreadable");
    EXPECT_EQ(summary_line("x", 0, false, 0), "x");
}

constexpr uint64_t MiB = 1ull << 20;

TEST_F(DupeTexts, FilesSummary) {
    DupeResults r;
    // Only the first group is visible: three copies of 2 MiB, of which two can go, give 4.0 MiB.
    // The other two consist of embedded copies alone, but the 4096 byte group lies below min_size
    // and is not counted as hidden, hence "1 finding inside software".
    r.report.files = {FileGroup{.members = {{1}, {2}, {3}}, .size = 2 * MiB, .disk_size = 2 * MiB},
                      FileGroup{.members = {{4, CopyClass::Embedded}, {5, CopyClass::Embedded}}, .size = MiB, .disk_size = MiB},
                      FileGroup{.members = {{6, CopyClass::Embedded}, {7, CopyClass::Embedded}}, .size = 4096, .disk_size = 4096}};
    r.report.unreadable = 2;
    r.view.files = {0, 1, 2};
    r.view.nested = 1;
    r.min_size = MiB;
    std::vector<uint32_t> visible = DupeResults::visible_files(r);
    EXPECT_EQ(files_summary(r, visible),
              "1 group · 4.0 MiB can be freed · 1 group inside folder findings hidden"
              " · 1 finding inside software hidden · 2 files unreadable");
    // With the three reasons for a suffix switched off and no visible group, only the plain
    // sentence is left.
    r.hide_nested = false;
    r.show_software = true;
    r.report.unreadable = 0;
    EXPECT_EQ(files_summary(r, {}), "No duplicates found.");
}

// 300 cards is the limit: at 300 nothing is said, and 100,000 groups leave 99,700 out.
TEST_F(DupeTexts, CardLimit) {
    EXPECT_EQ(more_text(300), "");
    EXPECT_EQ(more_text(301), "1 group not shown");
    EXPECT_EQ(more_text(100000), "99,700 groups not shown");
}

TEST_F(DupeTexts, Card) {
    Tree t = build_tree({dir("/home/u", {dir("photos", {file("a.jpg", 8192)}), file("b.jpg", 8192)})});
    // Node 1 is the scanned folder and node 0 the one above it. The children are looked up by
    // name, so the test doesn't rely on their order in the tree.
    NodeId root = 1, photos = 0, a = 0, b = 0;
    t.for_each_child(root, [&](NodeId c) {
        if (t.name(c) == "photos") photos = c;
        if (t.name(c) == "b.jpg") b = c;
    });
    t.for_each_child(photos, [&](NodeId c) { a = c; });
    DupeResults r;
    // Size and disk size differ on purpose: "each" uses the 8000 bytes (7.8 KiB), "saves" the 8192
    // on disk (8.0 KiB).
    r.report.files = {FileGroup{.members = {{a}, {b, CopyClass::Embedded}}, .size = 8000, .disk_size = 8192}};
    r.checked_files = {a};
    GroupCard c = card(r, t, 0);
    EXPECT_EQ(c.title, "a.jpg");
    EXPECT_EQ(c.copies, "2 copies · 7.8 KiB each");
    EXPECT_EQ(c.saves, "saves 8.0 KiB");
    EXPECT_TRUE(c.keep_enabled);
    // What "All but one" frees: here the copy that must go has a link outside the scan.
    r.report.files[0].linked_outside = {a};
    EXPECT_EQ(card(r, t, 0).saves, "saves 0 B");
    EXPECT_TRUE(files_summary(r, {0}).starts_with("1 group · 0 B can be freed")) << files_summary(r, {0});
    r.report.files[0].linked_outside = {};
    ASSERT_EQ(c.rows.size(), 2u);
    const std::string base = t.path(root);
    EXPECT_EQ(member_path(t, base, c.rows[0].node).shown, "photos/a.jpg");
    EXPECT_EQ(member_path(t, base, c.rows[0].node).full, "/home/u/photos/a.jpg");
    EXPECT_TRUE(c.rows[0].checked && c.rows[0].enabled);
    EXPECT_TRUE(c.rows[1].embedded);
    EXPECT_FALSE(c.rows[1].enabled);                        // locked, and the last unticked copy
    EXPECT_EQ(member_path(t, t.path(0), b).shown, "/home/u/b.jpg");  // several roots: full paths
    // A running move locks the boxes and the keep button, but the ticks stay visible.
    r.trashing = true;
    c = card(r, t, 0);
    EXPECT_FALSE(c.keep_enabled || c.rows[0].enabled);
    EXPECT_TRUE(c.rows[0].checked);

    // The title is a name as the window shows names.
    Tree posing = build_tree({dir("/d", {file("\xE2\x80\xAEgpj.exe", 10), file("x", 10)})});
    NodeId exe = 0, other = 0;
    posing.for_each_child(1, [&](NodeId c) { (posing.name(c) == "x" ? other : exe) = c; });
    // The node ids now belong to the second tree, so card() must be given that tree as well.
    r.report.files = {FileGroup{.members = {{exe}, {other}}, .size = 10, .disk_size = 10}};
    EXPECT_EQ(card(r, posing, 0).title, "\\u{202e}gpj.exe");
}

// A box that cannot be used says why: the run, the lock, or the copy that must stay.
TEST_F(DupeTexts, CardRowsSayWhyTheyAreLocked) {
    Tree t = build_tree({dir("/d", {file("a", 10), file("b", 10), file("c", 10), file("e", 10)})});
    std::vector<NodeId> n;
    t.for_each_child(1, [&](NodeId c) { n.push_back(c); });
    DupeResults r;
    r.report.files = {FileGroup{.members = {{n[0]}, {n[1]}, {n[2]}, {n[3], CopyClass::Embedded}}, .size = 10, .disk_size = 10}};
    struct Case {
        const char* what;
        // `disposable` holds the copies that lie in the Trash or a cache, which don't count as a
        // safe remainder.
        std::unordered_set<NodeId> ticked, disposable;
        bool unlock, trashing;
        size_t copy;
        MemberLock lock;
        // Null skips the wording check and leaves only the lock to compare.
        const char* text;
    };
    const char* last = "Stays: no other copy would be left.";
    // In "only a cached copy would stay", copies 0 and 2 are ticked and 1 is disposable, so
    // ticking 3 would leave nothing but 1. Copy 1 itself may go, because 3 stays. A ticked copy
    // remains free, so that it can be unticked.
    for (const Case& c : std::vector<Case>{
             {"free", {}, {}, false, false, 0, MemberLock::None, ""},
             {"ticked", {n[0]}, {}, false, false, 0, MemberLock::None, ""},
             {"embedded", {}, {}, false, false, 3, MemberLock::Embedded,
              "Locked: this copy is part of software. \u201cUnlock embedded copies\u201d allows selecting it."},
             // Every other copy ticked: the lock is what the user can lift, so it is told first.
             {"embedded and last", {n[0], n[1], n[2]}, {}, false, false, 3, MemberLock::Embedded, nullptr},
             {"unlocked and last", {n[0], n[1], n[2]}, {}, true, false, 3, MemberLock::LastCopy, last},
             {"last standalone", {n[0], n[1], n[3]}, {}, true, false, 2, MemberLock::LastCopy, last},
             {"only a cached copy would stay", {n[0], n[2]}, {n[1]}, true, false, 3, MemberLock::LastOutside,
              "Stays: no other copy outside the Trash and the caches would be left."},
             {"a cached copy may go", {n[0], n[2]}, {n[1]}, true, false, 1, MemberLock::None, ""},
             {"trash run", {n[0]}, {}, false, true, 0, MemberLock::Trashing, "Not while the selection is moved to the Trash."},
         }) {
        // All four fields are set in each pass, since the same results object serves every case.
        r.checked_files = c.ticked;
        r.disposable = c.disposable;
        r.unlock_embedded = c.unlock;
        r.trashing = c.trashing;
        // The row is copied because the card is a temporary that ends with this statement.
        const MemberRow row = card(r, t, 0).rows[c.copy];
        EXPECT_EQ(row.lock, c.lock) << c.what;
        EXPECT_EQ(row.enabled, c.lock == MemberLock::None) << c.what;
        if (c.text) {
            EXPECT_EQ(lock_text(row.lock), c.text) << c.what;
        }
    }
}

// A card judges its rows in one pass; it must agree with the rule asked copy by copy.
TEST_F(DupeTexts, CardRowsAgreeWithTheRule) {
    Tree t = build_tree({dir("/d", {file("a", 10), file("b", 10), file("c", 10), file("e", 10)})});
    std::vector<NodeId> n;
    t.for_each_child(1, [&](NodeId c) { n.push_back(c); });
    DupeResults r;
    r.report.files = {FileGroup{.members = {{n[0]}, {n[1]}, {n[2]}, {n[3], CopyClass::Embedded}}, .size = 10, .disk_size = 10}};
    // Seven selections, three disposable sets and both unlock states give 42 settings with four
    // copies each. Some tick the embedded copy while it is locked, a state the card must still
    // judge like the rule.
    const std::vector<std::unordered_set<NodeId>> selections = {
        {}, {n[0]}, {n[0], n[1]}, {n[0], n[1], n[2]}, {n[3]}, {n[0], n[3]}, {n[1], n[2], n[3]}};
    // Copies in a trash or a cache: the last copy outside them must stay.
    const std::vector<std::unordered_set<NodeId>> disposables = {{}, {n[1]}, {n[1], n[2]}};
    for (const auto& disposable : disposables)
        for (bool unlock : {false, true})
            for (const auto& ticked : selections) {
                r.disposable = disposable;
                r.unlock_embedded = unlock;
                r.checked_files = ticked;
                const GroupCard c = card(r, t, 0);
                const FileGroup& g = r.report.files[0];
                // Comparing by index relies on the card keeping its rows in member order.
                for (size_t i = 0; i < g.members.size(); ++i)
                    EXPECT_EQ(c.rows[i].enabled, r.can_toggle(g.members, g.members[i].node, g.members[i].cls))
                        << "copy " << i << " ticked " << ticked.size() << " unlock " << unlock << " disposable "
                        << disposable.size();
            }
}

}  // namespace
}  // namespace qorv
