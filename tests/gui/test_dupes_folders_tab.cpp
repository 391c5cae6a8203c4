// The Folders tab and the comparison view without a window: card titles and badges, the card
// limit, the threshold label, "All but one", the sections, rows and loss lines of a comparison.
#include <gtest/gtest.h>

#include <thread>

#include "gui/app/dupes/compare.h"
#include "gui/app/dupes/folders.h"
#include "gui/app/i18n.h"
#include "ready_support.h"

namespace qorv {
namespace {

using namespace testing;
constexpr uint64_t MiB = 1ull << 20;

// Most tests write their findings into the report by hand, using the ids of this tree, so sizes
// and similarities there need not follow from its files.
class FoldersTab : public ::testing::Test {
protected:
    void SetUp() override { i18n::init("en"); }
    // /data with folders assets, assets-old, backup/assets and three more.
    Tree tree = build_tree({dir("/data", {dir("assets", {file("t.bin", 5 * MiB)}),
                                          dir("assets-old", {file("t.bin", 4 * MiB)}),
                                          dir("backup", {dir("assets", {file("t.bin", 4 * MiB)})}),
                                          dir("g1", {file("c", MiB)}), dir("g2", {file("c", MiB)}),
                                          dir("g3", {file("c", MiB)})})});
    NodeId at(const char* rel) { return id_of(tree, rel); }
};

TEST_F(FoldersTab, CardTitlesAndBadges) {
    DupeResults r;
    // 0.9999 is cut to 99.9%, not rounded up, so this pair does not read as 100.0%, the badge that
    // a similarity of 1.0 gets.
    r.report.similar = {SimilarPair{.similarity = 0.9999, .min_disk_size = 4 * MiB, .a = at("assets"), .b = at("assets-old")},
                        SimilarPair{.similarity = 0.57, .min_disk_size = 4 * MiB, .a = at("assets"), .b = at("backup/assets")}};
    r.report.folders = {FolderGroup{.members = {{at("g1")}, {at("g2")}, {at("g3")}}, .disk_size = MiB, .entries = 1}};
    // The view holds indices into the report's lists. A finding that is not listed here is hidden
    // and has no say in what may be ticked.
    r.view.pairs = {0, 1};
    r.view.folders = {0};
    const FolderToggles toggles = folder_toggles(r, DupeResults::visible_findings(r));
    FolderCard pair = folder_card(r, tree, {Finding::Kind::Similar, 0}, toggles);
    EXPECT_EQ(pair.title, "assets \u2194 assets-old");
    EXPECT_EQ(pair.badge, "99.9% similar");
    EXPECT_EQ(pair.saves, "saves 4.0 MiB (smaller folder)");
    ASSERT_EQ(pair.rows.size(), 2u);
    EXPECT_EQ(pair.rows[1].size, "4.0 MiB");
    // Both sides are called assets, so the title names them once.
    EXPECT_EQ(folder_card(r, tree, {Finding::Kind::Similar, 1}, toggles).title, "assets");
    EXPECT_EQ(folder_card(r, tree, {Finding::Kind::Similar, 1}, toggles).badge, "57.0% similar");
    FolderCard group = folder_card(r, tree, {Finding::Kind::Folder, 0}, toggles);
    EXPECT_EQ(group.copies, "3 copies · 1.0 MiB each · 1 entry");
    // One of the three copies stays, which saves 2 × 1 MiB. The rows carry no size of their own,
    // since the copies share one.
    EXPECT_EQ(group.saves, "saves 2.0 MiB");
    EXPECT_EQ(group.compare_a, at("g1"));
    EXPECT_EQ(group.compare_b, at("g2"));
    EXPECT_TRUE(group.rows[0].size.empty());
    EXPECT_EQ(similarity_label(0.875), "Similar from 87.5%");
    std::vector<Finding> visible = DupeResults::visible_findings(r);
    // A plain sum of the cards: 4 + 4 MiB from the pairs and 2 MiB from the group.
    EXPECT_EQ(folders_summary(r, visible), "3 findings · up to 10.0 MiB can be freed");
    EXPECT_EQ(folders_summary(DupeResults{}, {}), "No duplicate or similar folders found.");
    EXPECT_EQ(more_text(300, true), "");
    EXPECT_EQ(more_text(301, true), "1 finding not shown");
}

TEST_F(FoldersTab, KeepOneRespectsOtherFindings) {
    DupeResults r;
    const NodeId g1 = at("g1"), g2 = at("g2"), g3 = at("g3");
    r.report.folders = {FolderGroup{.members = {{g1}, {g2}, {g3}}, .disk_size = MiB}};
    r.report.similar = {SimilarPair{.similarity = 0.8, .min_disk_size = 1, .a = g2, .b = at("assets")}};
    r.view.folders = {0};
    // The pair with g2 is in the report but not yet in the view, so it does not hold g2 back: the
    // first member stays and the others are ticked.
    keep_one_folders(r, 0);
    EXPECT_EQ(r.checked_folders, (std::unordered_set<NodeId>{g2, g3}));
    // g2 is also a side of a visible pair whose other side is ticked: only g3 goes.
    r.view.pairs = {0};
    r.checked_folders = {at("assets")};
    keep_one_folders(r, 0);
    EXPECT_EQ(r.checked_folders, (std::unordered_set<NodeId>{at("assets"), g3}));
    keep_one_folders(r, 7);  // out of range: nothing
    EXPECT_EQ(r.checked_folders.size(), 2u);
    toggle_folder(r, g3);
    EXPECT_FALSE(r.checked_folders.count(g3));
    // The footer counts a folder inside a ticked folder once.
    r.checked_folders = {at("backup"), at("backup/assets")};
    EXPECT_EQ(folders_selection_text(r, tree), "1 folder selected · 4.0 MiB freed");
}

// The cards judge every row in one pass; they must agree with the rule asked folder by folder: g2 is
// in the group and in two pairs (one of them embedded on its side), assets in both pairs.
TEST_F(FoldersTab, RowTogglesAgreeWithTheRule) {
    DupeResults r;
    const NodeId g1 = at("g1"), g2 = at("g2"), g3 = at("g3"), assets = at("assets"), old = at("assets-old");
    r.report.folders = {FolderGroup{.members = {{g1}, {g2}, {g3}}, .disk_size = MiB}};
    r.report.similar = {SimilarPair{.similarity = 0.8, .min_disk_size = 2, .a = g2, .b = assets},
                        SimilarPair{.similarity = 0.8, .min_disk_size = 1, .a = assets, .b = old,
                                    .class_b = CopyClass::Embedded}};
    r.view.folders = {0};
    r.view.pairs = {0, 1};
    // backup is in no finding. It has no entry in the toggles, which the check below reads as not
    // tickable, and the rule must give the same answer.
    const std::vector<NodeId> all = {g1, g2, g3, assets, old, at("backup")};
    // The selections are set directly, so they include one that clicking would not reach: the
    // whole group ticked, with no copy left.
    const std::vector<std::unordered_set<NodeId>> selections = {
        {}, {g1}, {g1, g3}, {assets}, {g2}, {old}, {g1, g2, g3}, {assets, g3}};
    // Folders in a trash or a cache: the last copy outside them must stay.
    const std::vector<std::unordered_set<NodeId>> disposables = {{}, {g2}, {g2, g3}, {assets}};
    for (const auto& disposable : disposables)
        for (bool unlock : {false, true})
            for (const auto& ticked : selections) {
                r.disposable = disposable;
                r.unlock_embedded = unlock;
                r.checked_folders = ticked;
                // The map is a snapshot of the selection, the unlock switch and the disposable
                // set, so it is built again for each combination: 4 × 2 × 8 = 64 times, each
                // checked for 6 folders.
                const FolderToggles toggles = folder_toggles(r, DupeResults::visible_findings(r));
                for (NodeId n : all) {
                    auto at_n = toggles.find(n);
                    EXPECT_EQ(at_n != toggles.end() && at_n->second, r.can_toggle_folder(n))
                        << "node " << n << " ticked " << ticked.size() << " unlock " << unlock << " disposable "
                        << disposable.size();
                }
            }
}

// A folder's box that cannot be used says why.
TEST_F(FoldersTab, RowsSayWhyTheyAreLocked) {
    DupeResults r;
    const NodeId g1 = at("g1"), g2 = at("g2"), assets = at("assets"), old = at("assets-old");
    // With two members, ticking g1 makes g2 the last copy and locks its box. The box of g1 stays
    // usable, or the choice could not be taken back.
    r.report.folders = {FolderGroup{.members = {{g1}, {g2}}, .disk_size = MiB}};
    r.report.similar = {SimilarPair{.similarity = 0.8, .min_disk_size = 1, .a = assets, .b = old, .class_b = CopyClass::Embedded}};
    r.view.folders = {0};
    r.view.pairs = {0};
    const Finding group{Finding::Kind::Folder, 0}, pair{Finding::Kind::Similar, 0};
    struct Case {
        const char* what;
        std::unordered_set<NodeId> ticked;
        bool unlock, trashing;
        Finding finding;
        size_t row;
        MemberLock lock;
    };
    // The trash run repeats the third case with trashing on: the same ticked box turns from usable
    // to locked.
    for (const Case& c : std::vector<Case>{
             {"free", {}, false, false, group, 1, MemberLock::None},
             {"the other one is ticked", {g1}, false, false, group, 1, MemberLock::LastCopy},
             {"ticked", {g1}, false, false, group, 0, MemberLock::None},
             {"embedded", {}, false, false, pair, 1, MemberLock::Embedded},
             {"embedded, unlocked", {}, true, false, pair, 1, MemberLock::None},
             {"trash run", {g1}, false, true, group, 0, MemberLock::Trashing},
         }) {
        r.checked_folders = c.ticked;
        r.unlock_embedded = c.unlock;
        r.trashing = c.trashing;
        const FolderToggles toggles = folder_toggles(r, DupeResults::visible_findings(r));
        const MemberRow row = folder_card(r, tree, c.finding, toggles).rows[c.row];
        // The three have to agree: None means a usable box without a text, and the other values
        // mean a disabled box with a reason.
        EXPECT_EQ(row.lock, c.lock) << c.what;
        EXPECT_EQ(row.enabled, c.lock == MemberLock::None) << c.what;
        EXPECT_EQ(lock_text(row.lock).empty(), c.lock == MemberLock::None) << c.what;
    }
}

// The slider passes percent as a float, while the results store a fraction. 90.0f has to count as
// the stored 0.9, or a repeated value would recompute the view for nothing.
TEST_F(FoldersTab, SliderRecomputesOnlyOnARealChange) {
    DupeResults r;
    r.similarity = 0.9;
    // The report is empty, so index 42 cannot come from a recompute. It serves as a marker that
    // survives the repeated value and is gone after the real change.
    r.view.pairs = {42};  // a stale view stays while the value repeats
    EXPECT_FALSE(set_similarity(r, tree, 90.0f));
    EXPECT_EQ(r.view.pairs, std::vector<uint32_t>{42});
    EXPECT_TRUE(set_similarity(r, tree, 87.5f));
    EXPECT_DOUBLE_EQ(r.similarity, 0.875);
    EXPECT_TRUE(r.view.pairs.empty());
}

TEST_F(FoldersTab, ComparisonScreen) {
    const NodeId a = at("assets"), b = at("assets-old");
    Comparison c;
    c.similarity = 0.8;
    c.a = a;
    c.b = b;
    auto diff = std::make_unique<FolderDiff>();
    diff->a = a;
    diff->b = b;
    diff->same_files = 1;
    diff->same_bytes = 10;
    // An entry carries the size on side A and then the one on side B. The section shows 5.0 MiB,
    // the larger one, while the loss lines use 4 for A and 5 for B.
    diff->different = {DiffEntry{at("assets/t.bin"), at("assets-old/t.bin"), 4 * MiB, 5 * MiB}};
    // The same node can stand in 250 times, as the rows and totals need just its name and the
    // given size. 250 goes past the 200 rows that an open section shows.
    for (int i = 0; i < 250; ++i) diff->only_a.push_back(DiffEntry{at("assets/t.bin"), std::nullopt, 2, 0});
    diff->moved = {DiffEntry{at("assets/t.bin"), at("assets-old/t.bin"), 7, 7}};
    diff->unreadable = 1;
    c.state = CompareDone{std::move(diff)};

    CompareScreen s = compare_screen(tree, 1, c);
    EXPECT_EQ(s.body, CompareScreen::Body::Done);
    EXPECT_EQ(s.badge, "80.0% similar");
    EXPECT_EQ(s.a.path, "assets");
    EXPECT_EQ(s.same, "1 file identical");
    ASSERT_EQ(s.sections.size(), 3u);  // OnlyB is empty and not shown
    EXPECT_EQ(s.sections[0].id, "sec-Different");
    EXPECT_EQ(s.sections[0].title, "1 file with different content");
    EXPECT_EQ(s.sections[0].arrow, "\u25B8");
    EXPECT_EQ(s.sections[0].size, "5.0 MiB");
    // A section starts closed: its title and size are there, but its rows are filled in only once
    // it is opened.
    EXPECT_TRUE(s.sections[1].rows.empty());
    EXPECT_EQ(s.errors, "1 file unreadable (counted as different)");
    ASSERT_EQ(s.loss.size(), 2u);
    // 250 files found only in A plus the different one make 251, and 4 MiB plus 250 × 2 bytes
    // still reads as 4.0 MiB. The moved file has its copy in B and is not counted as lost.
    EXPECT_EQ(s.loss[0].text, "Deleting A: 251 files (4.0 MiB) will be lost.");
    EXPECT_TRUE(s.loss[0].danger);
    EXPECT_EQ(s.loss[1].text, "Deleting B: 1 file (5.0 MiB) will be lost.");

    // Which sections are open is kept in the Comparison, so the screen has to be built again
    // before the change shows.
    toggle_section(c, Section::OnlyA);
    toggle_section(c, Section::Moved);
    s = compare_screen(tree, 1, c);
    EXPECT_EQ(s.sections[1].rows.size(), 200u);
    EXPECT_EQ(s.sections[1].rows[0].text, "t.bin");
    EXPECT_EQ(s.sections[1].more, "\u2026 and 50 more");
    EXPECT_EQ(s.sections[1].arrow, "\u25BE");
    EXPECT_EQ(s.sections[2].rows[0].text, "t.bin \u2192 t.bin");
    toggle_section(c, Section::OnlyA);
    EXPECT_TRUE(compare_screen(tree, 1, c).sections[1].rows.empty());

    // Identical folders: only the identical line and two "nothing lost" lines.
    auto same = std::make_unique<FolderDiff>();
    same->a = a;
    same->b = b;
    same->same_files = 2;
    // Replacing the state also frees the first diff. Moved is still open at this point, but a
    // section without entries is left out even then.
    c.state = CompareDone{std::move(same)};
    c.similarity = 1.0;
    s = compare_screen(tree, 1, c);
    EXPECT_EQ(s.badge, "100.0% similar");
    EXPECT_TRUE(s.sections.empty());
    EXPECT_EQ(s.loss[0].text, "Deleting A: nothing will be lost.");
    EXPECT_FALSE(s.loss[1].danger);

    c.state = CompareFailed{"job thread panicked"};
    s = compare_screen(tree, 1, c);
    EXPECT_EQ(s.body, CompareScreen::Body::Failed);
    EXPECT_EQ(s.failed, "job thread panicked");
}

TEST_F(FoldersTab, ComparisonJobLifecycle) {
    auto shared = std::make_shared<const Tree>(tree);
    DupeOptions bad;
    bad.ignore_names = {"["};
    // A pattern that cannot be parsed is found at the start: the comparison comes back as failed,
    // with no job to wait for.
    Comparison failed = start_comparison(shared, DupeReport{}, bad, at("g1"), at("g2"), 1.0);
    ASSERT_TRUE(std::holds_alternative<CompareFailed>(failed.state));
    EXPECT_EQ(std::get<CompareFailed>(failed.state).error.rfind("invalid ignore pattern", 0), 0u);

    std::optional<Comparison> open = start_comparison(shared, DupeReport{}, DupeOptions{}, at("g1"), at("g2"), 1.0);
    ASSERT_TRUE(std::holds_alternative<CompareRunning>(open->state));
    // Closing empties the optional, and the job handle goes with it. The copied flag is shared
    // with the job, so it has to be taken before and can still be read afterwards.
    CancelFlag flag = std::get<CompareRunning>(open->state).job->cancel;
    close_comparison(open);  // back while running: the job is told to stop
    EXPECT_FALSE(open);
    EXPECT_TRUE(flag->load());

    // The state is read only after poll_comparison has returned true, when the result has replaced
    // the running job. Another poll on the finished comparison returns true as well.
    open = start_comparison(shared, DupeReport{}, DupeOptions{}, at("g1"), at("g2"), 1.0);
    while (!poll_comparison(open)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::holds_alternative<CompareDone>(open->state));
    EXPECT_TRUE(poll_comparison(open));
}

}  // namespace
}  // namespace qorv
