// Both trash flows of the Duplicates mode over real files: plans from the selection, the re-checks
// right before each move, the loss estimate, and the end of a run on the tree and the notes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>

#include "core/clean/disposable.h"
#include "core/dupes/search.h"
#include "core/scan.h"
#include "gui/app/dupes/folders.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/dupes/texts.h"
#include "gui/app/dupes/trash.h"
#include "gui/app/i18n.h"
#include "gui/app/upkeep.h"
#include "ready_support.h"
#include "support/change_time.h"
#include "support/trash_home.h"
#include "support/user_child.h"

namespace qorv {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The variable exists for its initializer: the environment must be registered before the tests
// start, and GoogleTest then owns and deletes it.
const auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome("dupes-trash"));

// Equal size and seed give equal files, while two seeds differ at every position. The i / 251 term
// keeps the pattern from simply repeating every 256 bytes. The sum wraps to one byte: for seed 'p'
// (112), position 251 holds 112 + 1757 + 1 = 1870, which is 78 modulo 256.
std::string content(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

// One test's folder of real files below the trash home. It also sets English, since the tests
// compare the wording of notes and dialogs.
struct Fixture {
    std::string root;
    explicit Fixture(const std::string& name) : root(TrashHome::base() + "/" + name) {
        i18n::init("en");
        // Files left by an aborted run would join the scan and change the groups, so the folder
        // starts empty.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Fixture() {
        // The error code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    // Writing an existing path truncates and refills it, which tests use to change a file after
    // the scan.
    void write(const std::string& rel, size_t bytes, char seed) const {
        fs::path p = path(rel);
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a scan can read the file.
        std::ofstream(p, std::ios::binary) << content(bytes, seed);
    }
};

bool in_trash(const std::string& name) {
    return fs::exists(TrashHome::base() + "/data/Trash/files/" + name);
}

// Scans to the end before returning, so the node ids and sizes describe the files as they are at
// this moment. Whatever a test changes later is unknown to this state.
Ready scanned(const std::string& root) {
    auto tree = scan_blocking(ScanOptions{{root}, {}, {}});
    EXPECT_TRUE(tree.ok());
    return Ready::from_scan(std::make_shared<const Tree>(std::move(tree).value()), {root}, {});
}

// The folder limit is lowered to one byte so that the tiny test folders are not too small to
// count. The loss estimates use the same options as the search.
DupeOptions options() {
    DupeOptions o;
    o.min_folder_size = 1;
    return o;
}

// The real search's file groups, with folder findings given by hand and every finding visible.
DupeResults results(const Ready& r, std::vector<FolderGroup> folders = {}, std::vector<SimilarPair> pairs = {},
                    const DisposablePlaces& places = {}) {
    auto job = start_dupe_search(r.scan.tree, options());
    EXPECT_TRUE(job.ok());
    auto report = std::move(job).value().wait();
    EXPECT_TRUE(report.ok());
    DupeResults d = DupeResults::from_report(std::move(report).value(), options(), *r.scan.tree, 0.5, 4096, places);
    // The folder findings of the search are replaced, so each test decides which folders belong
    // together.
    d.report.folders = std::move(folders);
    d.report.similar = std::move(pairs);
    // A fresh slice drops the selection made by from_report; the loops then list each index of the
    // three finding lists.
    d.view = DupeSlice{};
    for (uint32_t i = 0; i < d.report.files.size(); ++i) d.view.files.push_back(i);
    for (uint32_t i = 0; i < d.report.folders.size(); ++i) d.view.folders.push_back(i);
    for (uint32_t i = 0; i < d.report.similar.size(); ++i) d.view.pairs.push_back(i);
    return d;
}

// Needs at least one node. Size and entry count come from the first, which stands for the rest
// because the members are taken to be identical.
FolderGroup group_of(const Tree& t, std::vector<NodeId> nodes) {
    FolderGroup g;
    for (NodeId n : nodes) g.members.push_back(Member{n, CopyClass::Standalone});
    g.disk_size = t.node(nodes[0]).disk_bytes;
    g.entries = t.node(nodes[0]).descendants;
    return g;
}

// The similarity is a fixed 0.8, not measured. What differs between the two folders has to come
// out of the comparison in estimate_loss.
SimilarPair pair_of(const Tree& t, NodeId a, NodeId b) {
    return SimilarPair{.similarity = 0.8,
                       .min_disk_size = std::min(t.node(a).disk_bytes, t.node(b).disk_bytes),
                       .a = a,
                       .b = b};
}

// Keeps the order of the run, so a test can check which item was handled first.
std::vector<NodeId> nodes_of(const TrashOutcomes& o) {
    std::vector<NodeId> out;
    for (const auto& i : o.items) out.push_back(i.node);
    return out;
}

// ---- Files --------------------------------------------------------------------------------------

TEST(FileTrash, FirstAndThirdOfThreeCopiesGoTheSecondStays) {
    Fixture f("three");
    for (const char* p : {"a/x.bin", "b/x.bin", "c/x.bin"}) f.write(p, 50000, 'x');
    Ready r = scanned(f.root);
    DupeResults d = results(r);
    ASSERT_EQ(d.report.files.size(), 1u);
    // A copy, because `d` is moved into the mode state below while the members are still needed.
    const std::vector<Member> m = d.report.files[0].members;
    d.checked_files = {m[0].node, m[2].node};
    EXPECT_EQ(file_trash_dialog(d).title, "Move 2 files to the Trash?");
    FileTrashPlans plans = plan_file_trash(r, d);
    ASSERT_EQ(plans.plans.size(), 1u);
    // The one unticked member is the kept copy that the run compares the others with.
    EXPECT_EQ(plans.plans[0].kept, r.scan.tree->path(m[1].node));
    // finish_dupe_trash must clear this flag; it is checked at the end.
    d.trashing = true;
    r.modes.state<DupeState>() = std::move(d);
    TrashOutcomes out = run_file_plans(plans);
    EXPECT_EQ(nodes_of(out), (std::vector<NodeId>{m[0].node, m[2].node}));
    // Read before finishing, since finish_dupe_trash takes the moved nodes out of the tree.
    const uint64_t freed = r.scan.tree->node(m[0].node).disk_bytes + r.scan.tree->node(m[2].node).disk_bytes;
    std::vector<MoveNote> notes = finish_dupe_trash(&r, std::move(out));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "2 files moved to the Trash, " + i18n::bytes(freed) + " freed.");
    EXPECT_TRUE(fs::exists(f.path("b/x.bin")));
    EXPECT_FALSE(fs::exists(f.path("a/x.bin")));
    EXPECT_FALSE(fs::exists(f.path("c/x.bin")));
    EXPECT_FALSE(r.scan.tree->is_live(m[0].node));
    EXPECT_TRUE(r.scan.tree->is_live(m[1].node));
    const auto& after = std::get<DupeResults>(r.modes.state<DupeState>());
    EXPECT_FALSE(after.trashing);
    EXPECT_TRUE(after.checked_files.empty());
    EXPECT_TRUE(after.report.files.empty());  // one copy left is no group
}

// A copy a program holds open stays, and the run's note names the program, in either language; the copy no
// program holds still goes.
TEST(FileTrash, ACopyInUseStaysAndTheNoteNamesItsProgram) {
    Fixture f("in-use");
    for (const char* p : {"a/x.db", "b/x.db", "c/x.db"}) f.write(p, 50000, 'x');
    Ready r = scanned(f.root);
    DupeResults d = results(r);
    ASSERT_EQ(d.report.files.size(), 1u);
    const std::vector<Member> m = d.report.files[0].members;
    d.checked_files = {m[0].node, m[2].node};
    FileTrashPlans plans = plan_file_trash(r, d);
    // The held copy is the second victim, so the first shows that the run moves what is free.
    const std::string held = r.scan.tree->path(m[2].node);
    // The child opens the file and doesn't close it, and it is started before the run so that the
    // run finds the file in use. The path is captured by value.
    UserChild db("qorv-db", [held] { ::open(held.c_str(), O_RDWR); });
    TrashOutcomes out = run_file_plans(plans);
    ASSERT_EQ(out.items.size(), 2u);
    EXPECT_TRUE(out.items[0].result.ok());
    ASSERT_FALSE(out.items[1].result.ok());
    EXPECT_EQ(out.items[1].result.error().cause, TrashCause::InUse);
    EXPECT_TRUE(fs::exists(held));
    for (const auto& [lang, want] : {std::pair{"en", "1 file skipped: in use by qorv-db (x.db)"},
                                     std::pair{"de", "1 Datei übersprungen: in Gebrauch durch qorv-db (x.db)"}}) {
        i18n::init(lang);
        // Only the failed item is passed on, copied from `out` in each pass, so both languages
        // tell the same failure and no success note joins it.
        TrashOutcomes told{out.stamp, false, {out.items[1]}};
        std::vector<MoveNote> notes = finish_dupe_trash(&r, std::move(told));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].kind, MoveNote::Kind::Error);
        EXPECT_EQ(notes[0].text, want);
    }
    // Not every later test builds a Fixture, and FinishDupeTrash compares English text.
    i18n::init("en");
}

// A scan of the home holds its trash and its cache, which sort before the user's folders.
struct HomeWithTrash {
    Fixture f{"userhome"};
    HomeWithTrash() {
        f.write("Documents/report.pdf", 50000, 'r');
        f.write(".local/share/Trash/files/report.pdf", 50000, 'r');
        f.write("Videos/clip.mp4", 40000, 'c');
        f.write(".cache/thumbnails/clip.mp4", 40000, 'c');
        f.write("Pictures/album/a.jpg", 30000, 'a');
        f.write(".local/share/Trash/files/album/a.jpg", 30000, 'a');
    }
    // The home, temporary and download paths all point into the fixture, so the result doesn't
    // depend on the real home of whoever runs the test.
    DisposablePlaces places() const {
        SysPaths p{f.root, f.path("tmp"), f.path("Downloads"), {}};
        return DisposablePlaces::of({f.path(".local/share/Trash")}, default_system_targets(p, 0, 0), ::geteuid());
    }
};

TEST(FileTrash, AllButOneKeepsTheCopyOutsideTrashAndCache) {
    HomeWithTrash h;
    Ready r = scanned(h.f.root);
    const Tree& t = *r.scan.tree;
    const NodeId album = id_of(t, "Pictures/album"), trashed = id_of(t, ".local/share/Trash/files/album");
    // The folder in the Trash is listed first, so a rule that simply kept the first member would
    // fail here.
    DupeResults d = results(r, {group_of(t, {trashed, album})}, {}, h.places());
    // Three groups: the report, the clip and the picture inside the album.
    ASSERT_EQ(d.report.files.size(), 3u);
    for (uint32_t g = 0; g < d.report.files.size(); ++g) keep_one_files(d, g);
    FileTrashPlans plans = plan_file_trash(r, d);
    ASSERT_EQ(plans.plans.size(), 3u);
    for (const TrashPlan& p : plans.plans) {
        // A "/." in the path marks .local or .cache. The kept path must have none and each victim
        // must have one.
        EXPECT_EQ(p.kept.find("/."), std::string::npos) << p.kept;
        for (const TrashVictim& v : p.victims) EXPECT_NE(v.item.path.find("/."), std::string::npos) << v.item.path;
    }
    keep_one_folders(d, 0);
    EXPECT_EQ(d.checked_folders, std::unordered_set<NodeId>{trashed});

    // Ticked by hand around the rules, the live copies are refused by the run and stay.
    d.checked_files = {id_of(t, "Documents/report.pdf"), id_of(t, "Videos/clip.mp4")};
    d.checked_folders = {album};
    FileTrashPlans files = plan_file_trash(r, d);
    FolderTrashPlans folders = plan_folder_trash(r, d);
    ASSERT_EQ(folders.plans.size(), 1u);
    EXPECT_EQ(folders.plans[0].partner, trashed);
    r.modes.state<DupeState>() = std::move(d);
    // Both runs are done before the first pass, because the list is built first; each outcome is
    // then finished on its own.
    for (TrashOutcomes out : {run_file_plans(files), run_folder_plans(folders)}) {
        ASSERT_FALSE(out.items.empty());
        for (const TrashOutcome& o : out.items) EXPECT_FALSE(o.result.ok()) << o.path;
        std::vector<MoveNote> notes = finish_dupe_trash(&r, std::move(out));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].text.find("no other copy outside the Trash and the caches would stay"), std::string::npos)
            << notes[0].text;
    }
    for (const char* p : {"Documents/report.pdf", "Videos/clip.mp4", "Pictures/album/a.jpg"})
        EXPECT_TRUE(fs::exists(h.f.path(p))) << p;
}

// Whatever happened to the kept copy after the scan, its victims stay; another plan still runs.
TEST(FileTrash, KeptCopyChangedProtectsItsVictims) {
    // `change` runs between planning and the move, the gap that the check before each move has to
    // cover.
    struct Case {
        const char* name;
        void (*change)(const Fixture&);
        ErrorKind kind;
    };
    // "rewritten" keeps the size at 50000, so only time or content gives it away. In "link to the
    // victim", following the link would compare the victim with itself and find a match, and
    // moving it would then lose the last copy.
    const std::vector<Case> cases = {
        {"deleted", [](const Fixture& f) { fs::remove(f.path("a/k.bin")); }, ErrorKind::NotFound},
        {"grown", [](const Fixture& f) { f.write("a/k.bin", 50001, 'k'); }, ErrorKind::Changed},
        {"rewritten", [](const Fixture& f) { f.write("a/k.bin", 50000, 'z'); }, ErrorKind::Changed},
        {"link to the victim",
         [](const Fixture& f) {
             fs::remove(f.path("a/k.bin"));
             fs::create_symlink(f.path("b/k.bin"), f.path("a/k.bin"));
         },
         ErrorKind::Changed},
    };
    for (const Case& c : cases) {
        Fixture f(std::string("kept-") + c.name);
        f.write("a/k.bin", 50000, 'k');
        f.write("b/k.bin", 50000, 'k');
        // The second pair stays untouched and shows that one refused plan doesn't stop the next.
        f.write("a/o.bin", 60000, 'o');
        f.write("b/o.bin", 60000, 'o');
        Ready r = scanned(f.root);
        DupeResults d = results(r);
        ASSERT_EQ(d.report.files.size(), 2u) << c.name;
        for (const FileGroup& g : d.report.files) d.checked_files.insert(g.members[1].node);  // b/...
        FileTrashPlans plans = plan_file_trash(r, d);
        r.modes.state<DupeState>() = std::move(d);
        c.change(f);
        TrashOutcomes out = run_file_plans(plans);
        ASSERT_EQ(out.items.size(), 2u);
        // Told apart by path, so the order of the two plans doesn't matter.
        for (const TrashOutcome& o : out.items) {
            if (o.path == f.path("b/k.bin")) {
                ASSERT_FALSE(o.result.ok()) << c.name;
                EXPECT_EQ(o.result.error().kind, c.kind) << c.name;
            } else {
                EXPECT_TRUE(o.result.ok()) << c.name;
            }
        }
        EXPECT_TRUE(fs::exists(f.path("b/k.bin"))) << c.name;
        EXPECT_FALSE(fs::exists(f.path("b/o.bin"))) << c.name;
        std::vector<MoveNote> notes = finish_dupe_trash(&r, std::move(out));
        // One note for what moved, then one for what was skipped.
        ASSERT_EQ(notes.size(), 2u) << c.name;
        EXPECT_EQ(notes[0].kind, MoveNote::Kind::Success);
        EXPECT_EQ(notes[1].kind, MoveNote::Kind::Error);
        // rfind with position 0 tests whether the text starts with the phrase.
        EXPECT_EQ(notes[1].text.rfind("1 file skipped: ", 0), 0u) << notes[1].text;
        // A refused item must remain in the tree, since its file is still there.
        EXPECT_TRUE(r.scan.tree->is_live(id_of(*r.scan.tree, "b/k.bin")));
    }
}

TEST(FileTrash, VictimDeletedOutsideFailsAndTheNextStillGoes) {
    Fixture f("victim-gone");
    for (const char* p : {"a/v.bin", "b/v.bin", "c/v.bin"}) f.write(p, 40000, 'v');
    Ready r = scanned(f.root);
    DupeResults d = results(r);
    // A reference into `d` is enough here, as `d` is not moved away in this test.
    const auto& m = d.report.files[0].members;
    d.checked_files = {m[0].node, m[1].node};
    FileTrashPlans plans = plan_file_trash(r, d);
    // The first victim vanishes after planning. The kept copy is intact, so the second victim may
    // still go.
    fs::remove(r.scan.tree->path(m[0].node));
    TrashOutcomes out = run_file_plans(plans);
    ASSERT_EQ(out.items.size(), 2u);
    ASSERT_FALSE(out.items[0].result.ok());
    EXPECT_EQ(out.items[0].result.error().kind, ErrorKind::NotFound);
    EXPECT_TRUE(out.items[1].result.ok());
    EXPECT_TRUE(fs::exists(r.scan.tree->path(m[2].node)));
}

// What emptying the trash would give back of the entries not in `before`: the blocks of each file
// whose last link it holds.
uint64_t trash_frees(const std::set<std::string>& before) {
    uint64_t bytes = 0;
    for (const auto& e : fs::directory_iterator(TrashHome::base() + "/data/Trash/files")) {
        struct stat st;
        // Entries of earlier cases are passed over, as is one that can't be read. lstat keeps a
        // link from being counted with the size of its target.
        if (before.count(e.path()) || ::lstat(e.path().c_str(), &st) != 0) continue;
        // A link count above one means another name still holds the blocks. st_blocks counts units
        // of 512 bytes, whatever the block size of the file system.
        if (st.st_nlink == 1) bytes += uint64_t(st.st_blocks) * 512;
    }
    return bytes;
}

std::set<std::string> trash_entries() {
    std::set<std::string> out;
    std::error_code ec;
    // Before the first move the folder may not exist; with the error code the loop then runs zero
    // times instead of throwing.
    for (const auto& e : fs::directory_iterator(TrashHome::base() + "/data/Trash/files", ec)) out.insert(e.path());
    return out;
}

// Copies whose files have other links: the summary, the card, the selection after "All but one",
// the dialog and the notification all say what the move gives back, which is what emptying the
// trash frees afterwards.
TEST(FileTrash, EveryFigureIsWhatTheMoveFrees) {
    struct Case {
        const char* name;
        std::vector<const char*> copies;                      // same content
        std::vector<std::pair<const char*, const char*>> links;  // (new name, existing copy)
        // Relative to the fixture; empty means all of it. With "x" the links below y exist on disk
        // but are unknown to the tree.
        const char* scanned;                                  // the folder scanned
        // Counted in copies rather than bytes, because the space one copy takes depends on the
        // file system.
        uint64_t copies_freed;                                // in disk sizes of one copy
    };
    // Three plain copies free two. When each copy has a link in y, moving a name frees nothing,
    // whichever stays. With only x/c linked, two are still freed, which needs x/c to be the one
    // that stays. In "two copies linked to each other", x/b and x/c are one file, so only the
    // blocks of x/a or of that file can be won. The last two rows repeat this with links the scan
    // didn't see.
    const std::vector<Case> cases = {
        {"plain", {"x/a", "x/b", "x/c"}, {}, "", 2},
        {"each linked elsewhere", {"x/big_a", "x/big_b"}, {{"y/big_a_link", "x/big_a"}, {"y/big_b_link", "x/big_b"}}, "", 0},
        {"one linked elsewhere", {"x/a", "x/b", "x/c"}, {{"y/c_link", "x/c"}}, "", 2},
        {"two copies linked to each other", {"x/a", "x/b"}, {{"x/c", "x/b"}}, "", 1},
        {"linked outside the scan", {"x/a", "x/b"}, {{"y/b_link", "x/b"}}, "x", 1},
        {"all linked outside the scan", {"x/a", "x/b"}, {{"y/a_link", "x/a"}, {"y/b_link", "x/b"}}, "x", 0},
    };
    for (const Case& c : cases) {
        Fixture f(std::string("freed-") + c.name);
        for (const char* p : c.copies) f.write(p, 50000, 'l');
        for (const auto& [name, target] : c.links) {
            fs::create_directories(fs::path(f.path(name)).parent_path());
            fs::create_hard_link(f.path(target), f.path(name));
        }
        Ready r = scanned(f.path(c.scanned));
        DupeResults d = results(r);
        ASSERT_EQ(d.report.files.size(), 1u) << c.name;
        const uint64_t disk = d.report.files[0].disk_size;
        // With a disk size of zero every figure would be zero and the checks below would prove
        // nothing.
        ASSERT_GT(disk, 0u);
        const std::string freed = i18n::bytes(c.copies_freed * disk);

        EXPECT_EQ(files_summary(d, DupeResults::visible_files(d)), "1 group · " + freed + " can be freed") << c.name;
        EXPECT_EQ(card(d, *r.scan.tree, 0).saves, "saves " + freed) << c.name;
        keep_one_files(d, 0);
        // The number of ticked files is read back, as it depends on which copy "All but one"
        // keeps.
        const std::string files = files_text(d.checked_files.size());
        EXPECT_EQ(files_selection_text(d), files + " selected · " + freed + " freed") << c.name;
        EXPECT_EQ(file_trash_dialog(d).body, translate("dupes.trash_text", {{"size", freed}})) << c.name;

        FileTrashPlans plans = plan_file_trash(r, d);
        d.trashing = true;
        r.modes.state<DupeState>() = std::move(d);
        // Taken just before the move, so that only the entries of this case are measured.
        const std::set<std::string> before = trash_entries();
        std::vector<MoveNote> notes = finish_dupe_trash(&r, run_file_plans(plans));
        ASSERT_EQ(notes.size(), 1u) << c.name;
        EXPECT_EQ(notes[0].text, files + " moved to the Trash, " + freed + " freed.") << c.name;
        // The only figure here taken from the file system; it ties the texts above to real blocks.
        EXPECT_EQ(trash_frees(before), c.copies_freed * disk) << c.name;
    }
}

// ---- Folders ------------------------------------------------------------------------------------

TEST(FolderTrash, IdenticalGroupNeedsNoComparison) {
    Fixture f("identical");
    for (const char* d : {"one", "two"}) {
        f.write(std::string(d) + "/p.bin", 30000, 'p');
        f.write(std::string(d) + "/q.txt", 100, 'q');
    }
    Ready r = scanned(f.root);
    const NodeId one = id_of(*r.scan.tree, "one"), two = id_of(*r.scan.tree, "two");
    DupeResults d = results(r, {group_of(*r.scan.tree, {one, two})});
    // With "two" ticked, "one" is the only member left to serve as partner.
    d.checked_folders = {two};
    FolderTrashPlans plans = plan_folder_trash(r, d);
    ASSERT_EQ(plans.plans.size(), 1u);
    EXPECT_EQ(plans.plans[0].partner, one);
    // Members of an identical group hold the same files, so there is nothing to compare and the
    // loss below stays at its zero default.
    EXPECT_TRUE(plans.comparisons.empty());
    const Loss loss = estimate_loss(plans.tree, std::make_shared<DupeReport>(d.report), d.options, plans.comparisons);
    EXPECT_EQ(loss, Loss{});
    TrashDialog dialog = folder_trash_dialog(plans, loss);
    EXPECT_EQ(dialog.title, "Move 1 folder to the Trash?");
    // Warnings follow after a blank line, so a body without a line break carries none.
    EXPECT_EQ(dialog.body.find("\n"), std::string::npos);
    EXPECT_EQ(dialog.ok, "Move to Trash");
    // Puts the view inside the folder about to go, to check that finishing moves it out.
    r.place.focus = id_of(*r.scan.tree, "two");
    r.modes.state<DupeState>() = std::move(d);
    EXPECT_TRUE(plans_current(r, plans));
    std::vector<MoveNote> notes = finish_dupe_trash(&r, run_folder_plans(plans));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text.rfind("1 folder moved to the Trash, ", 0), 0u) << notes[0].text;
    EXPECT_TRUE(in_trash("two"));
    EXPECT_TRUE(fs::exists(f.path("one/p.bin")));
    EXPECT_FALSE(r.scan.tree->is_live(two));
    EXPECT_EQ(r.place.focus, 1u);  // out of the trashed folder, to its parent
    // One folder left is no group, just as with files.
    EXPECT_TRUE(std::get<DupeResults>(r.modes.state<DupeState>()).report.folders.empty());
}

// Names the search leaves out of the comparison may still hold data: those only in the trashed folder
// (or of another size there) are lost with it.
TEST(FolderTrash, IgnoredFilesOnlyInTheTrashedFolderAreWarnedAbout) {
    Fixture f("ignored");
    for (const char* d : {"one", "two"}) {
        f.write(std::string(d) + "/p.bin", 30000, 'p');
        f.write(std::string(d) + "/.DS_Store", 100, 's');
    }
    // The loss is 40,000 bytes for this file, which "one" lacks, plus 600 for the Thumbs.db of
    // "two", whose size differs from the one that stays. The .DS_Store files agree in size and
    // don't count. Together that is 2 files and 40,600 bytes.
    f.write("two/sub/._Budget 2025.numbers", 40000, 'b');
    f.write("one/Thumbs.db", 500, 't');
    f.write("two/Thumbs.db", 600, 't');
    f.write("one/desktop.ini", 50, 'd');  // only on the side that stays
    Ready r = scanned(f.root);
    const NodeId one = id_of(*r.scan.tree, "one"), two = id_of(*r.scan.tree, "two");
    DupeResults d = results(r, {group_of(*r.scan.tree, {one, two})});
    d.checked_folders = {two};
    FolderTrashPlans plans = plan_folder_trash(r, d);
    ASSERT_EQ(plans.plans.size(), 1u);
    Loss loss = estimate_loss(plans.tree, std::make_shared<DupeReport>(d.report), d.options, plans.comparisons);
    // The estimate covers only compared pairs, and an identical group has none; ignored names are
    // therefore added in a step of their own, which looks at the plans.
    add_ignored_loss(loss, *plans.tree, d.options, plans.plans);
    EXPECT_EQ(loss, (Loss{.files = 2, .bytes = 40600}));
    const TrashDialog dialog = folder_trash_dialog(plans, loss);
    EXPECT_NE(dialog.body.find("Warning: 2 files (" + i18n::bytes(40600) + ") exist only in the selected folders."),
              std::string::npos)
        << dialog.body;
    EXPECT_EQ(dialog.ok, "Move to Trash anyway");
}

// Folder a goes and b stays. Lost are only1.bin, only2.bin and diff.txt, which has the same size
// in b but other content: 5000 + 6000 + 3000 = 14,000 bytes, or 13.7 KiB. same.bin survives in b,
// and so does moved.bin, because a copy counts wherever it lies in the other folder.
TEST(FolderTrash, SimilarPairLossCountsMissingAndDifferentFiles) {
    Fixture f("similar");
    f.write("a/same.bin", 70000, 's');
    f.write("b/same.bin", 70000, 's');
    f.write("a/only1.bin", 5000, '1');
    f.write("a/only2.bin", 6000, '2');
    f.write("a/diff.txt", 3000, 'd');
    f.write("b/diff.txt", 3000, 'e');
    f.write("a/x/moved.bin", 9000, 'm');
    f.write("b/y/moved.bin", 9000, 'm');
    Ready r = scanned(f.root);
    const NodeId a = id_of(*r.scan.tree, "a"), b = id_of(*r.scan.tree, "b");
    DupeResults d = results(r, {}, {pair_of(*r.scan.tree, a, b)});
    d.checked_folders = {a};
    FolderTrashPlans plans = plan_folder_trash(r, d);
    ASSERT_EQ(plans.comparisons.size(), 1u);
    const Loss loss = estimate_loss(plans.tree, std::make_shared<DupeReport>(d.report), d.options, plans.comparisons);
    EXPECT_EQ(loss.files, 3u);
    EXPECT_EQ(loss.bytes, 5000u + 6000u + 3000u);
    EXPECT_EQ(loss.uncompared, 0u);
    TrashDialog dialog = folder_trash_dialog(plans, loss);
    EXPECT_NE(dialog.body.find("\n\nWarning: 3 files (13.7 KiB) exist only"), std::string::npos) << dialog.body;
    EXPECT_EQ(dialog.ok, "Move to Trash anyway");
}

// A comparison that cannot start counts as a folder that may be lost, and hundreds of them run on
// the bounded pool without trouble.
TEST(FolderTrash, UncomparedFoldersAreWarnedAbout) {
    Fixture f("uncompared");
    f.write("a/f.bin", 5000, 'a');
    f.write("b/f.bin", 5000, 'b');
    Ready r = scanned(f.root);
    const NodeId a = id_of(*r.scan.tree, "a"), b = id_of(*r.scan.tree, "b");
    DupeOptions bad = options();
    // An unclosed bracket is no valid pattern, so no comparison can start with these options.
    bad.ignore_names = {"["};
    auto report = std::make_shared<DupeReport>();
    std::vector<LossJob> jobs(300, LossJob{a, b});
    Loss loss = estimate_loss(r.scan.tree, report, bad, jobs, 2);
    EXPECT_EQ(loss.uncompared, 300u);
    FolderTrashPlans plans;
    // One empty plan is enough for the dialog to speak of a single folder; the loss is given by
    // hand.
    plans.plans.resize(1);
    TrashDialog dialog = folder_trash_dialog(plans, Loss{.uncompared = 1});
    EXPECT_NE(dialog.body.find("\n\n1 folder could not be compared and may be lost."), std::string::npos);
    EXPECT_EQ(dialog.ok, "Move to Trash anyway");
    // The same jobs with valid options: f.bin differs between a and b, so each of the 300
    // comparisons finds one lost file.
    loss = estimate_loss(r.scan.tree, report, options(), jobs, 3);
    EXPECT_EQ(loss.uncompared, 0u);
    EXPECT_EQ(loss.files, 300u);
}

TEST(FolderTrash, PartnersComeFromUncheckedMembers) {
    Fixture f("partners");
    for (const char* d : {"g1", "g2", "g3", "top/s1", "s2"}) f.write(std::string(d) + "/c.bin", 20000, 'c');
    Ready r = scanned(f.root);
    const Tree& t = *r.scan.tree;
    const NodeId g1 = id_of(t, "g1"), g2 = id_of(t, "g2"), g3 = id_of(t, "g3");
    const NodeId top = id_of(t, "top"), s1 = id_of(t, "top/s1"), s2 = id_of(t, "s2");
    // The pair ties s2 to a folder inside top, so ticking top takes the partner away too.
    DupeResults d = results(r, {group_of(t, {g1, g2, g3})}, {pair_of(t, s2, s1)});
    // Two of three: each keeps the third. s2's only partner lies inside the checked top.
    d.checked_folders = {g1, g2, top, s2};
    FolderTrashPlans plans = plan_folder_trash(r, d);
    std::vector<std::pair<NodeId, NodeId>> got;
    for (const FolderPlan& p : plans.plans) got.emplace_back(p.folder, p.partner);
    // g3 is the only unticked member of its group and may serve as partner for both others.
    EXPECT_EQ(got, (std::vector<std::pair<NodeId, NodeId>>{{g1, g3}, {g2, g3}}));
    // top is in no finding itself, and s2 has lost its partner; neither gets a plan. Min and max
    // give the expected ascending order without knowing which id the scan handed out first.
    EXPECT_EQ(plans.unplanned, (std::vector<NodeId>{std::min(top, s2), std::max(top, s2)}));
    std::vector<MoveNote> notes = unplanned_notes(t, plans.unplanned);
    // Both folders share one warning, so the user isn't told twice.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, MoveNote::Kind::Warning);
    EXPECT_NE(notes[0].text.find("s2"), std::string::npos);
    EXPECT_NE(notes[0].text.find("top"), std::string::npos);
}

// Three identical pairs a1/a2, b1/b2 and c1/c2, each folder holding one c.bin of `bytes`, scanned,
// with the second folder of each pair ticked and planned for the trash.
struct ThreePairs {
    Fixture f;
    Ready r;
    DupeResults d;
    FolderTrashPlans plans;
    NodeId id(const char* name) const { return id_of(*r.scan.tree, name); }

    // The first letter of the folder name is the seed: a1 and a2 get equal content, while the a, b
    // and c pairs differ from each other.
    ThreePairs(const char* name, uint64_t bytes) : f(name) {
        for (const char* dir : {"a1", "a2", "b1", "b2", "c1", "c2"}) f.write(std::string(dir) + "/c.bin", bytes, dir[0]);
        r = scanned(f.root);
        const Tree& t = *r.scan.tree;
        d = results(r, {group_of(t, {id("a1"), id("a2")}), group_of(t, {id("b1"), id("b2")}),
                        group_of(t, {id("c1"), id("c2")})});
        d.checked_folders = {id("a2"), id("b2"), id("c2")};
        plans = plan_folder_trash(r, d);
    }
};

// The folder is checked first and its partner last; a changed folder, a vanished partner and a
// folder on a file system without a trash each stop only their own plan.
TEST(FolderTrash, RechecksRightBeforeTheMove) {
    ThreePairs p("rechecks", 20000);
    // The names bind in the order the members are declared, so reordering ThreePairs would swap
    // them.
    auto& [f, r, d, plans] = p;
    auto id = [&](const char* n) { return p.id(n); };
    ASSERT_EQ(plans.plans.size(), 3u);
    // Both sides of this plan are broken. The error path then shows which check ran first.
    f.write("a2/new.txt", 10, 'n');  // the folder gained a file, and its partner is gone too
    fs::remove_all(f.path("a1"));
    fs::remove_all(f.path("b1"));  // the partner vanished
    TrashOutcomes out = run_folder_plans(plans);
    ASSERT_EQ(out.items.size(), 3u);
    // The pointers lead into `out`, which must not be moved or changed until the last lookup.
    std::map<NodeId, const TrashOutcome*> by;
    for (const auto& o : out.items) by[o.node] = &o;
    ASSERT_FALSE(by[id("a2")]->result.ok());
    EXPECT_EQ(by[id("a2")]->result.error().path, f.path("a2"));  // the folder's own check came first
    EXPECT_EQ(by[id("a2")]->result.error().kind, ErrorKind::Changed);
    ASSERT_FALSE(by[id("b2")]->result.ok());
    EXPECT_EQ(by[id("b2")]->result.error().path, f.path("b1"));
    EXPECT_TRUE(by[id("c2")]->result.ok());
    EXPECT_TRUE(fs::exists(f.path("b2/c.bin")));
    EXPECT_TRUE(in_trash("c2"));
    r.modes.state<DupeState>() = std::move(d);
    std::vector<MoveNote> notes = finish_dupe_trash(&r, std::move(out));
    ASSERT_EQ(notes.size(), 2u);
    // One note covers both skipped folders and gives the reason of the first.
    EXPECT_EQ(notes[1].text.rfind("2 folders skipped: Changed since the scan (a2)", 0), 0u) << notes[1].text;
}

// A file rewritten in place after the search keeps every size: the run refuses the folder holding it,
// whether it goes or stays, and an untouched pair still moves.
TEST(FolderTrash, FileRewrittenAfterTheSearchIsNoCopy) {
    ThreePairs p("rewritten", 100000);
    auto& [f, r, d, plans] = p;
    auto id = [&](const char* n) { return p.id(n); };
    ASSERT_EQ(plans.plans.size(), 3u);
    // Change times advance in steps. An edit too close to the start of the search could carry a
    // time that doesn't look later, so the test waits first.
    wait_past_change_time(f.root, d.report.started);
    for (const char* edited : {"a2/c.bin", "b1/c.bin"}) {  // the folder that goes; the partner of b2
        // Opening for reading and writing doesn't truncate, so size and inode stay the same and
        // only one byte changes.
        std::fstream file(f.path(edited), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(50000);
        // Position 50000 holds 'X' in the a files and 'Y' in the b files, so 'Z' is a real change
        // in both. The stream closes at the end of each pass, before the run.
        file.put('Z');
    }
    TrashOutcomes out = run_folder_plans(plans);
    std::map<NodeId, const TrashOutcome*> by;
    for (const auto& o : out.items) by[o.node] = &o;
    ASSERT_EQ(by.size(), 3u);
    ASSERT_FALSE(by[id("a2")]->result.ok());
    // The error path tells the two cases apart: a2 is itself changed, while b2 is refused because
    // of its partner b1.
    EXPECT_EQ(by[id("a2")]->result.error().path, f.path("a2"));
    EXPECT_EQ(by[id("a2")]->result.error().kind, ErrorKind::Changed);
    ASSERT_FALSE(by[id("b2")]->result.ok());
    EXPECT_EQ(by[id("b2")]->result.error().path, f.path("b1"));
    EXPECT_EQ(by[id("b2")]->result.error().kind, ErrorKind::Changed);
    EXPECT_TRUE(by[id("c2")]->result.ok());
    EXPECT_TRUE(fs::exists(f.path("a2/c.bin")));
    EXPECT_TRUE(fs::exists(f.path("b2/c.bin")));
    EXPECT_TRUE(in_trash("c2"));
}

// After the search the partner is replaced by an older folder renamed in with the same names and sizes
// (the times of the files inside stay as they were): the folder is no copy of what now stays, and stays.
TEST(FolderTrash, PartnerRenamedInAfterTheSearchKeepsTheFolder) {
    Fixture f("renamed-in");
    for (const char* d : {"one", "two"}) {
        f.write(std::string(d) + "/p.bin", 30000, 'p');
        f.write(std::string(d) + "/s/q.txt", 100, 'q');
    }
    // Same names and sizes as in "one" but other seeds, so a check by name and size alone would
    // take this folder for a copy.
    f.write("old/p.bin", 30000, 'o');
    f.write("old/s/q.txt", 100, 'r');
    Ready r = scanned(f.root);
    const NodeId one = id_of(*r.scan.tree, "one"), two = id_of(*r.scan.tree, "two");
    DupeResults d = results(r, {group_of(*r.scan.tree, {one, two})});
    d.checked_folders = {two};
    FolderTrashPlans plans = plan_folder_trash(r, d);
    ASSERT_EQ(plans.plans.size(), 1u);
    ASSERT_EQ(plans.plans[0].partner, one);
    fs::rename(f.path("one"), f.path("one.away"));  // kept, so that no inode is handed out again
    // The partner's path now leads to the other folder. Renaming the parent leaves the files
    // inside untouched, so their own times give no hint.
    fs::rename(f.path("old"), f.path("one"));
    TrashOutcomes out = run_folder_plans(plans);
    ASSERT_EQ(out.items.size(), 1u);
    ASSERT_FALSE(out.items[0].result.ok());
    // The error names the partner's path, since "two" itself didn't change.
    EXPECT_EQ(out.items[0].result.error().path, f.path("one"));
    EXPECT_EQ(out.items[0].result.error().kind, ErrorKind::Changed);
    EXPECT_TRUE(fs::exists(f.path("two/p.bin")));
}

// ---- Stale plans --------------------------------------------------------------------------------

// Two identical folders "one" and "two" with "two" checked, and an unrelated folder "pad".
struct StaleSetup {
    // Must be declared before `ready`, whose initializer writes into it and scans it.
    Fixture f;
    Ready ready;
    NodeId one, two, pad;
    FolderTrashPlans plans;
    explicit StaleSetup(const std::string& name) : f(name), ready(write_and_scan(f)) {
        one = id_of(*ready.scan.tree, "one");
        two = id_of(*ready.scan.tree, "two");
        pad = id_of(*ready.scan.tree, "pad");
        // The results live only inside the constructor; the tests work with the plans and the
        // ready state.
        DupeResults d = results(ready, {group_of(*ready.scan.tree, {one, two})});
        d.checked_folders = {two};
        plans = plan_folder_trash(ready, d);
    }
    // Static, because it runs while the object is still being built and may rely only on the
    // fixture.
    static Ready write_and_scan(const Fixture& f) {
        for (const char* d : {"one", "two"}) f.write(std::string(d) + "/p.bin", 30000, 'p');
        // In no finding, so removing it touches neither the planned folder nor its partner.
        f.write("pad/x.bin", 100000, 'z');
        return scanned(f.root);
    }
};

// Plans hold while nothing they name changed: a new scan, or the folder or its partner gone, makes
// them stale; a removal elsewhere changes the tree's version but not the planned nodes.
TEST(StalePlans, CurrentAfterAChange) {
    struct Case {
        const char* change;
        std::function<void(StaleSetup&)> apply;
        bool current;
    };
    // The new scan sees the very same files and must still make the plans stale, so matching
    // folders are not enough. Removing pad changes the tree but neither planned node.
    const std::vector<Case> cases = {
        {"nothing", [](StaleSetup&) {}, true},
        {"new scan", [](StaleSetup& s) { s.ready = scanned(s.f.root); }, false},
        {"removal elsewhere", [](StaleSetup& s) { remove_nodes(s.ready, std::vector<NodeId>{s.pad}); }, true},
        {"partner removed", [](StaleSetup& s) { remove_nodes(s.ready, std::vector<NodeId>{s.one}); }, false},
        {"folder removed", [](StaleSetup& s) { remove_nodes(s.ready, std::vector<NodeId>{s.two}); }, false},
    };
    for (const Case& c : cases) {
        // A new setup for each case, because `apply` alters the ready state; the name can be
        // reused since the previous folder is removed at the end of the pass.
        StaleSetup s("stale");
        ASSERT_EQ(s.plans.plans.size(), 1u);
        c.apply(s);
        EXPECT_EQ(plans_current(s.ready, s.plans), c.current) << c.change;
    }
}

// A new scan replaced the ready state during the run: its tree keeps every node, the moved items
// are still reported, and the user is told the chart does not show them.
TEST(StalePlans, OutcomesOnANewScanRemoveNothing) {
    StaleSetup s("stale-run");
    // Scanned before the run, so this tree still lists the folder that the run then moves away.
    Ready fresh = scanned(s.f.root);
    TrashOutcomes out = run_folder_plans(s.plans);
    ASSERT_TRUE(out.items[0].result.ok());
    // An id beyond the new tree is never looked up.
    out.items.push_back(TrashOutcome{999999, "/nowhere", 1, Ok{}});
    // The total of the top node would shrink if any node were removed.
    const uint64_t live_before = fresh.scan.tree->node(0).disk_bytes;
    std::vector<MoveNote> notes = finish_dupe_trash(&fresh, std::move(out));
    EXPECT_EQ(fresh.scan.tree->node(0).disk_bytes, live_before);
    EXPECT_TRUE(fresh.scan.tree->is_live(s.two));
    ASSERT_EQ(notes.size(), 2u);
    // Two, because the invented item counts as moved as well.
    EXPECT_EQ(notes[0].text.rfind("2 folders moved to the Trash", 0), 0u);
    EXPECT_EQ(notes[1].kind, MoveNote::Kind::Warning);
    EXPECT_EQ(notes[1].text, "The scan changed during the move, so the chart does not show it yet. Scan again to update it.");
    // Outside the ready phase the outcomes are still told.
    EXPECT_EQ(finish_dupe_trash(nullptr, TrashOutcomes{s.plans.stamp, true, {TrashOutcome{s.two, "x", 5, Ok{}}}}).size(), 2u);
}

// A trailing slash or a single dot is dropped, so /a/b/ gives b and /a/./ gives a. The root and a
// path ending in ".." have no name and give an empty string. Names are made printable in the same
// way as in the window.
TEST(LastComponent, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b/name.bin", "name.bin"}, {"/a/b/", "b"}, {"/", ""}, {"a/..", ""}, {"/a/./", "a"}, {"x\xff", "x\xEF\xBF\xBD"},
        {"/a/\xE2\x80\xAEgpj.exe", "\\u{202e}gpj.exe"}};
    for (const auto& [path, want] : cases) EXPECT_EQ(last_component(path), want) << path;
}

TEST(FinishDupeTrash, EveryItemFailing) {
    Ready r = make_ready(sample_tree());
    // A copy of the tree, so that its total can be compared after finishing.
    const Tree before = *r.scan.tree;
    const NodeId x = id_of(*r.scan.tree, "a/x.mp4"), y = id_of(*r.scan.tree, "b/y.txt");
    TrashOutcomes out{stamp_of(r), false, {}};
    // The error's path differs from the item's, and the note must name the former: N, not x.mp4.
    out.items.push_back({x, "/data/a/x.mp4", 3000, Err{ActionError{"/data/a/N", ErrorKind::Changed, "size changed since scan"}}});
    out.items.push_back({y, "/data/b/y.txt", 2000, Err{ActionError{"/data/b/y.txt", ErrorKind::NotFound, ""}}});
    out.items.push_back({y, "/data/b/y.txt", 2000, Err{ActionError{"/", ErrorKind::Other, "no trash"}}});
    std::vector<MoveNote> notes = finish_dupe_trash(&r, std::move(out));
    // Three different reasons still make one note, with the full count and the first reason.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, MoveNote::Kind::Error);
    EXPECT_EQ(notes[0].text, "3 files skipped: Changed since the scan (N)");
    EXPECT_EQ(r.scan.tree->node(0).disk_bytes, before.node(0).disk_bytes);
    // `out` was moved from above, so it is assigned anew before its next use. An error without a
    // wording of its own shows its message, and "/" has no last component, which leaves the
    // brackets empty.
    out = TrashOutcomes{stamp_of(r), false, {{y, "/", 1, Err{ActionError{"/", ErrorKind::Other, "no trash"}}}}};
    EXPECT_EQ(finish_dupe_trash(&r, std::move(out))[0].text, "1 file skipped: no trash ()");
}

}  // namespace
}  // namespace qorv
