/*
 * Runs the folder half of the duplicate search on small synthetic trees and compares its identical
 * groups and similar pairs with literal expectations. groups_by_size stands in for the file stage,
 * and search passes its groups and its node-to-group table on to find_folders, so large files need
 * no content on disk. The ExactCheck fixture is the exception: its small files and links are real,
 * because the search reads them to confirm a match. The last tests skip the search and fill a
 * DupeReport by hand, then check what view shows at a threshold and what forget leaves after
 * removals.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <set>

#include "core/dupes/folders.h"
#include "core/dupes/view.h"
#include "support/env.h"
#include "support/tree_builder.h"

using namespace qorv;
using namespace qorv::testing;

namespace {

// Typed as 64 bits so that products such as 20 * MiB and the sums built from them are computed in
// uint64_t.
constexpr uint64_t MiB = 1u << 20;

// Files of at least hash_min_size with equal apparent sizes stand for copies of one content.
struct FileStage {
    // Ordered by ascending size, since the groups come out of a std::map keyed by size.
    std::vector<FileGroup> groups;
    // Indexed by NodeId and as long as the tree: the position in groups, or NO_NODE for a node
    // that belongs to no group.
    std::vector<uint32_t> group_of;
};

// Buckets the eligible files by apparent size and turns each bucket of two or more into a group.
// Two files meant to differ must therefore differ in size: a test that wants distinct contents
// adds a byte or more.
FileStage groups_by_size(const Tree& t, const DupeOptions& o, const std::optional<GlobSet>& ignore) {
    std::map<uint64_t, std::vector<NodeId>> by;
    for (NodeId n = 1; n < t.size(); ++n) {
        const Node& nd = t.nodes[n];
        if (nd.node_kind() != Kind::File || nd.apparent_bytes < o.hash_min_size) continue;
        // Such files stay without a group, so a folder holding one has an item that the file stage
        // cannot vouch for.
        if (nd.flags & (UNREADABLE | HARDLINK_COUNTED | REMOVED)) continue;
        if (ignore && ignore->matches(t.name(n))) continue;
        by[nd.apparent_bytes].push_back(n);
    }
    FileStage fs;
    fs.group_of.assign(t.size(), NO_NODE);
    for (auto& [size, nodes] : by) {
        // A file with a size of its own keeps NO_NODE, which is how the search sees that it has no
        // duplicate.
        if (nodes.size() < 2) continue;
        FileGroup g;
        g.size = size;
        g.disk_size = t.nodes[nodes[0]].disk_bytes;
        for (NodeId n : nodes) {
            g.members.push_back({n});
            // The group is pushed after this loop, so the current size of groups is the index it
            // is about to get.
            fs.group_of[n] = static_cast<uint32_t>(fs.groups.size());
        }
        fs.groups.push_back(std::move(g));
    }
    return fs;
}

// Runs the file stage and the folder search with one ignore list for both; different lists would
// let a file count in one stage and be skipped in the other. Pass counters to inspect progress
// afterwards, otherwise a local set is used and dropped.
FolderFindings search(const Tree& t, DupeOptions o = {}, DupeCounters* counters = nullptr) {
    auto ignore = build_ignore(o.ignore_names);
    FileStage fs = groups_by_size(t, o, *ignore);
    DupeCounters local;
    std::atomic<bool> cancel{false};
    auto r = find_folders(t, o, *ignore, fs.groups, fs.group_of, cancel, counters ? *counters : local);
    EXPECT_TRUE(r.ok());
    // A failed search has already been recorded by the EXPECT above; empty findings let the
    // calling test go on without touching a missing value.
    return r.ok() ? std::move(r).value() : FolderFindings{};
}

// Paths below the first `strip` bytes (the scan root's own path and a slash).
std::set<std::set<std::string>> group_paths(const Tree& t, const std::vector<FolderGroup>& gs, size_t strip = 0) {
    // Sets of sets make the comparison blind to the order of groups and of members; tests that
    // care about order look at the findings directly.
    std::set<std::set<std::string>> out;
    for (const auto& g : gs) {
        std::set<std::string> s;
        for (const Member& m : g.members) s.insert(t.path(m.node).substr(strip));
        out.insert(s);
    }
    return out;
}

// Looks a node up by its full path, trying every node in turn. A misspelt path records a failure
// and yields node 0, so the test fails with the path named instead of reading out of range.
NodeId find(const Tree& t, const std::string& path) {
    for (NodeId n = 0; n < t.size(); ++n)
        if (t.path(n) == path) return n;
    ADD_FAILURE() << "no node " << path;
    return 0;
}

Entry big(std::string name, uint64_t size) { return file(std::move(name), size); }
// The 11 MiB content the identical cases copy around.
std::vector<Entry> content() { return {big("a.bin", 6 * MiB), big("b.bin", 5 * MiB)}; }
// Takes the list by value, so the caller's list stays as it was and the extended copy is returned.
std::vector<Entry> plus(std::vector<Entry> v, Entry e) {
    v.push_back(std::move(e));
    return v;
}

}  // namespace

// Compares with literal digests, because a changed field width, byte order or tag would still let
// equal folders match each other and go unnoticed in the other tests.
TEST(FolderFingerprint, EncodingExampleAndEmptyList) {
    Tree t = build_tree({dir("r", {file("b", 10), file("a.txt", 100)})});
    NodeId a = find(t, "r/a.txt"), b = find(t, "r/b");
    // 01 | 05 00 00 00 | "a.txt" | 100 as 8 bytes | 2^62 as 8 bytes, through BLAKE3, first 16 bytes.
    std::vector<FolderEntry> one{{a, 1, U128{100, SIZE_TAG}}};
    EXPECT_EQ(hash_entries(t, one), (U128{0x60408ca229ad3bc0ull, 0x65cce678ea8c9d9eull}));
    // An empty list is valid input and has a fixed fingerprint of its own.
    EXPECT_EQ(hash_entries(t, {}), (U128{0xa6a1f9f5b94913afull, 0x49c9dc36ea4d40a0ull}));
    // Entries are ordered by name whatever order they come in.
    std::vector<FolderEntry> x{{b, 1, U128{10, SIZE_TAG}}, {a, 1, U128{100, SIZE_TAG}}};
    // The same two entries as in x, swapped; the differing tree order of two copies must not
    // change their fingerprint.
    std::vector<FolderEntry> y{{a, 1, U128{100, SIZE_TAG}}, {b, 1, U128{10, SIZE_TAG}}};
    EXPECT_EQ(hash_entries(t, x), hash_entries(t, y));
}

// One row of the table below: the folders under "r" and the groups expected from them, compared as
// sets.
struct IdenticalCase {
    const char* name;
    std::vector<Entry> roots;  // below one scan root "r"
    std::set<std::set<std::string>> expected;
    // A row that leaves this out gets the default list, while a row that gives {} searches with no
    // ignored names at all.
    std::vector<std::string> ignore = DupeOptions{}.ignore_names;
    uint64_t min_size = DupeOptions{}.min_folder_size;
};

// Each row builds its own tree, so the rows are independent; the default size limit is 10 MiB,
// which the 11 MiB content just passes.
TEST(IdenticalFolders, Table) {
    const std::set<std::set<std::string>> AB{{"r/A", "r/B"}};
    const std::set<std::set<std::string>> none;
    auto two = [](std::vector<Entry> a, std::vector<Entry> b) {
        return std::vector<Entry>{dir("A", std::move(a)), dir("B", std::move(b))};
    };
    // Occupies 1 MiB on disk whatever its apparent size. Folder C made of two of these has the
    // same contents as A and B but takes 2 MiB on disk, below the 10 MiB limit, and so is left out
    // of their group.
    auto sparse = [](std::string n, uint64_t apparent) { return file(std::move(n), MiB, apparent); };
    // Puts the same extra item into both folders. They look alike in every listed property, so an
    // expected result of no group shows that the item itself rules out a match.
    auto both = [&](Entry extra) { return two(plus(content(), extra), plus(content(), extra)); };
    // Sizes are chosen around two limits. The 4096-byte file just reaches hash_min_size, so having
    // no twin makes its folder unique. In the row on ignored bytes, 9000000 alone is below
    // 10485760, but 9000000 + 2000000 = 11000000 passes, so the group appears only if the ignored
    // file's blocks are counted.
    std::vector<IdenticalCase> cases = {
        {"copies", two(content(), content()), AB},
        {"renamed file", two(content(), {big("a.bin", 6 * MiB), big("c.bin", 5 * MiB)}), none},
        {"unique 4096-byte file", two(content(), plus(content(), file("u", 4096))), none},
        {"empty subfolder", two(content(), plus(content(), dir("e"))), none},
        {"ignored .DS_Store", two(content(), plus(content(), file(".DS_Store", 8192))), AB},
        {"nested copies: outermost only",
         {dir("A", {dir("x", content())}), dir("B", {dir("x", content())})},
         AB},
        {"copies sharing a parent stay reported",
         {dir("P", {dir("x", content()), dir("y", content())}), dir("Q", {dir("x", content()), dir("y", content())})},
         {{"r/P", "r/Q"}, {"r/P/x", "r/P/y", "r/Q/x", "r/Q/y"}}},
        {"below min_folder_size", two({big("a", 5 * MiB)}, {big("a", 5 * MiB)}), none},
        // The scan lists children by allocated size: a sparse copy lists its files in another order.
        {"one copy's file sparse",
         two({big("a.bin", 6 * MiB), big("b.bin", 7 * MiB)}, {big("a.bin", 6 * MiB), file("b.bin", 5 * MiB, 7 * MiB)}),
         AB},
        {"only copies that reach the size",
         {dir("A", content()), dir("B", content()), dir("C", {sparse("a.bin", 6 * MiB), sparse("b.bin", 5 * MiB)})},
         AB},
        {"hard link counted elsewhere", both(with_flags(file("h", 0), HARDLINK_COUNTED)), none},
        {"unreadable file", both(with_flags(file("x", 100), UNREADABLE)), none},
        {"socket", both(leaf("s", Kind::Other)), none},
        {"subfolder not entered", both(with_flags(dir("mnt"), OTHER_DEVICE)), none},
        {"unreadable subfolder above", {dir("A", {dir("in", plus(content(), with_flags(dir("x"), UNREADABLE)))}),
                                        dir("B", {dir("in", plus(content(), with_flags(dir("x"), UNREADABLE)))})},
         none},
        // Ignored files are no content, but their blocks count in the folder's size.
        {"only ignored files", two({big("x.log", 11 * MiB)}, {big("y.log", 12 * MiB)}), none, {"*.log"}},
        {"ignored bytes count in the size",
         two({file("data.bin", 9000000), file("._data.bin", 2000000)},
             {file("data.bin", 9000000), file("._data.bin", 2000000)}),
         AB},
        {"only empty folders, at any size", two({dir("e")}, {dir("e")}), none, {}, 0},
        {"everything ignored", two(content(), content()), none, {"*"}},
        {"no ignore list", two(content(), content()), AB, {}},
    };
    // The trace adds the row's name to a failure, which would otherwise show just the two sets.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t = build_tree({dir("r", c.roots)});
        DupeOptions o;
        o.ignore_names = c.ignore;
        o.min_folder_size = c.min_size;
        EXPECT_EQ(group_paths(t, search(t, o).folders), c.expected);
    }
}

TEST(IdenticalFolders, GroupFieldsAndOrder) {
    // Three copies of 11 MiB (savings 22 MiB) and two of 12 MiB (12 MiB).
    Tree t = build_tree({dir("r", {dir("A", content()), dir("B", content()), dir("C", content()),
                                   dir("D", {big("z", 12 * MiB)}), dir("E", {big("z", 12 * MiB)})})});
    auto f = search(t).folders;
    // Groups are ordered by savings, not by the size of one copy: 2 * 11 MiB comes before 1 * 12
    // MiB.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].members.size(), 3u);
    EXPECT_EQ(f[0].disk_size, 11 * MiB);
    EXPECT_EQ(f[0].size, 11 * MiB);
    // Counts the two files of one copy, not the six of all three.
    EXPECT_EQ(f[0].entries, 2u);
    EXPECT_EQ(t.path(f[0].members[0].node), "r/A");
    EXPECT_EQ(t.path(f[1].members[1].node), "r/E");
}

TEST(IdenticalFolders, EmbeddedCopyListedLastButSizesFromLowestId) {
    // B (lower id: larger disk through its own blocks) bears a protected folder name.
    Tree t = build_tree({dir("r", {dir("B", content(), 8192), dir("A", content())})});
    DupeOptions o;
    // Makes B a protected name, so that copy is classed as Embedded and A as Standalone.
    o.rules.names = {"B"};
    auto f = search(t, o).folders;
    ASSERT_EQ(f.size(), 1u);
    NodeId a = find(t, "r/A"), b = find(t, "r/B");
    // Guards the setup: with A at the lower id, plain id order would list it first anyway and the
    // next check would prove nothing.
    ASSERT_LT(b, a);
    EXPECT_EQ(f[0].members, (std::vector<Member>{{a, CopyClass::Standalone}, {b, CopyClass::Embedded}}));
    // The group's size comes from B although B is listed last; taking it from the first listed
    // member would miss the 8192 bytes of B's own blocks.
    EXPECT_EQ(f[0].disk_size, t.nodes[b].disk_bytes);
}

// Folders whose small files and links exist on disk, so the exact check reads them.
class ExactCheck : public ::testing::Test {
protected:
    // Lives as long as one test, so folders made by earlier calls in the same test are still on
    // disk. A tree contains just the folders passed to groups, yet a reused name would overwrite
    // its files.
    TempDir tmp;
    // Used as the name of the tree's top folder, so that node paths are real paths and the exact
    // check finds the files it has to open.
    std::string root() const { return tmp.str(); }

    // Each folder gets the 11 MiB content in the tree only, plus its small files and links on disk.
    Entry folder(const std::string& name, std::vector<std::pair<std::string, std::string>> smalls,
                 std::vector<std::pair<std::string, std::string>> links = {}) {
        // Creates the items on disk at once and returns an entry with their sizes at that moment.
        // A test can then change the disk before searching, which looks like a change made after
        // the scan.
        std::vector<Entry> kids = content();
        for (auto& [n, data] : smalls) {
            tmp.write(name + "/" + n, data);
            // The apparent size is the length of the data, far below hash_min_size, so the file
            // stage skips the file and the fingerprint knows it by size alone.
            kids.push_back(file(n, 4096, data.size()));
        }
        for (auto& [n, target] : links) {
            // A folder with links but no small files has not been created yet at this point.
            std::filesystem::create_directories(tmp.path() / name);
            // The target does not have to exist: what is compared is the text of the link.
            std::filesystem::create_symlink(target, tmp.path() / name / n);
            kids.push_back(leaf(n, Kind::Symlink, 0, target.size()));
        }
        return dir(name, std::move(kids));
    }
    // Searches with default options and returns the groups as bare folder names, cutting off the
    // root path and its slash.
    std::set<std::set<std::string>> groups(std::vector<Entry> roots, DupeCounters* c = nullptr) {
        Tree t = build_tree({dir(root(), std::move(roots))});
        return group_paths(t, search(t, {}, c).folders, root().size() + 1);
    }
};

TEST_F(ExactCheck, SmallFilesAndLinks) {
    using S = std::set<std::set<std::string>>;
    // Equal data in the small files confirms the match that the fingerprints suggest.
    EXPECT_EQ(groups({folder("A", {{"s", "same"}}), folder("B", {{"s", "same"}})}), (S{{"A", "B"}}));
    // Both strings are four bytes long, so the fingerprints agree and only reading the files tells
    // the folders apart.
    EXPECT_EQ(groups({folder("C", {{"s", "left"}}), folder("D", {{"s", "rite"}})}), S{});
    EXPECT_EQ(groups({folder("E", {}, {{"l", "x"}}), folder("F", {}, {{"l", "x"}})}), (S{{"E", "F"}}));
    // Again equal lengths, one byte each, so the link targets themselves must be compared.
    EXPECT_EQ(groups({folder("G", {}, {{"l", "x"}}), folder("H", {}, {{"l", "y"}})}), S{});
    // Ignored names take no part in the exact check either: neither compared nor read.
    DupeCounters c;
    EXPECT_EQ(groups({folder("M", {{"s", "same"}, {".DS_Store", "left"}}),
                      folder("N", {{"s", "same"}, {".DS_Store", "the other"}})},
                     &c),
              (S{{"M", "N"}}));
    // Four bytes of "same" from each of the two folders; reading a .DS_Store would raise the sum.
    EXPECT_EQ(c.bytes_read.load(), 2u * 4);
    // One fingerprint, two contents: two groups.
    EXPECT_EQ(groups({folder("I", {{"s", "one"}}), folder("J", {{"s", "one"}}), folder("K", {{"s", "two"}}),
                      folder("L", {{"s", "two"}})}),
              (S{{"I", "J"}, {"K", "L"}}));
}

// Every folder here is scanned in one state and then partly changed on disk. A folder that can no
// longer be confirmed leaves its group, while the others are still compared.
TEST_F(ExactCheck, UnreadableItemsDropTheirFolder) {
    Entry c = folder("C", {{"s", "same"}});
    Entry d = folder("D", {{"s", "same"}}, {{"l", "t"}});
    Entry e = folder("E", {{"s", "same"}}, {{"l", "t"}});
    Entry f = folder("F", {{"s", "same"}}, {{"l", "t"}});
    std::filesystem::remove(tmp.path() / "C/s");  // vanished
    tmp.write("D/s", "grown!");                   // length no longer the scanned one
    std::filesystem::remove(tmp.path() / "E/l");  // link vanished
    Entry a = folder("A", {{"s", "same"}}, {{"l", "t"}}), b = folder("B", {{"s", "same"}}, {{"l", "t"}});
    // With C gone from the group, X has no partner left, and a single folder is no duplicate.
    EXPECT_EQ(groups({folder("X", {{"s", "same"}}), c}), (std::set<std::set<std::string>>{}));
    DupeCounters counters;
    EXPECT_EQ(groups({a, b, d, e, f}, &counters), (std::set<std::set<std::string>>{{"A", "B", "F"}}));
    EXPECT_EQ(counters.unreadable.load(), 0u);  // exact-check failures are not counted
    // A, B and F account for 12 bytes; the other 4 fall on the dropped D and E, so bytes read for
    // a folder that fails still count.
    EXPECT_EQ(counters.bytes_read.load(), 4u * 4);
}

// Runs the complete search first, then the first steps by hand, to see the counters as the exact
// check leaves them before a later phase changes them.
TEST_F(ExactCheck, ProgressAndCancel) {
    Tree u = build_tree({dir(root(), {folder("C", {{"s", "same"}}), folder("D", {{"s", "same"}})})});
    DupeCounters c;
    search(u, {}, &c);
    EXPECT_EQ(c.phase.load(), static_cast<uint64_t>(DupePhase::Analyze));  // a finished search
    DupeOptions o;
    auto ignore = build_ignore(o.ignore_names);
    FileStage fs = groups_by_size(u, o, *ignore);
    // The order matters: identical_groups needs the result of pass1, which in turn needs the group
    // table of the file stage.
    Pass1 p = pass1(u, o, *ignore, fs.group_of);
    std::atomic<bool> flag{false};
    auto g = identical_groups(u, o, *ignore, fs.group_of, p, flag, c);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(c.phase.load(), static_cast<uint64_t>(DupePhase::Folders));
    // Two folders to check, C and D, with four bytes of small files each: 2 of 2 folders and 8 of
    // 8 bytes.
    EXPECT_EQ(c.total.load(), 2u);
    EXPECT_EQ(c.done.load(), 2u);
    EXPECT_EQ(c.bytes_total.load(), 8u);
    EXPECT_EQ(c.bytes_done.load(), 8u);

    // The flag is set before either call starts, and both must return an error rather than
    // findings that look complete.
    flag.store(true);
    Pass1 q = pass1(u, o, *ignore, fs.group_of);
    EXPECT_FALSE(identical_groups(u, o, *ignore, fs.group_of, q, flag, c).ok());
    EXPECT_FALSE(find_folders(u, o, *ignore, fs.groups, fs.group_of, flag, c).ok());
}

TEST(SimilarFolders, Pairs) {
    DupeOptions o;
    // Each index gives a size one byte apart from the next, so every shared file forms its own
    // group instead of merging with its neighbours.
    auto shared = [](int i) { return big("s" + std::to_string(i), 10 * MiB + i); };
    {
        // 50 of 100 + 60 - 50: 0.4545, below the floor.
        std::vector<Entry> a, b;
        for (int i = 0; i < 5; ++i) a.push_back(shared(i)), b.push_back(shared(i));
        // The offsets 100 and 200 keep the unshared files clear of the shared sizes and of each
        // other, so they stay without a group.
        for (int i = 0; i < 5; ++i) a.push_back(big("u" + std::to_string(i), 10 * MiB + 100 + i));
        b.push_back(big("v", 10 * MiB + 200));
        Tree t = build_tree({dir("r", {dir("A", a), dir("B", b)})});
        EXPECT_TRUE(search(t).similar.empty());
    }
    {
        // All bytes shared, but a small file apart: similar 1.0, not identical.
        Tree t = build_tree({dir("r", {dir("P", {dir("A", plus(content(), file("note", 10)))}),
                                       dir("Q", {dir("B", content()), big("q", 20 * MiB)})})});
        auto f = search(t);
        EXPECT_TRUE(f.folders.empty());
        // A single pair: the parents P and Q also share these files but rate about 0.35, under the
        // floor of 0.5.
        ASSERT_EQ(f.similar.size(), 1u);
        const SimilarPair& p = f.similar[0];
        EXPECT_EQ(p.a, find(t, "r/P/A"));
        EXPECT_EQ(p.b, find(t, "r/Q/B"));
        EXPECT_EQ(p.similarity, 1.0);
        EXPECT_EQ(p.shared, 11 * MiB);
        // The 10-byte note is left out of the counted bytes, which is why the pair can reach
        // exactly 1.0.
        EXPECT_EQ(p.counted_a, 11 * MiB);
        // P and Q: 11 / (11 + 31 - 11), rated but below the floor, still the parent similarity.
        EXPECT_DOUBLE_EQ(p.parent_similarity, 11.0 / 31.0);
        EXPECT_EQ(p.min_disk_size, 11 * MiB);
    }
    {
        // Identical copies give no pair; an embedded side goes second whatever its path.
        Tree t = build_tree({dir("r", {dir("A", content()), dir("B", content()),
                                       dir("0lib", {dir("0", plus(content(), file("note", 10)))})})});
        // The folder inside 0lib becomes an embedded copy. Its path sorts before "r/A" and "r/B",
        // so ordering the sides by path would put it first.
        o.rules.names = {"0lib"};
        auto f = search(t, o);
        EXPECT_EQ(f.folders.size(), 1u);
        // A and B each pair with the folder in 0lib; A with B would be a third pair, but those two
        // are already an identical group.
        ASSERT_EQ(f.similar.size(), 2u);
        for (const SimilarPair& p : f.similar) {
            EXPECT_EQ(p.b, find(t, "r/0lib/0"));
            EXPECT_EQ(p.class_a, CopyClass::Standalone);
            EXPECT_EQ(p.class_b, CopyClass::Embedded);
            EXPECT_EQ(p.similarity, 1.0);
        }
        EXPECT_LT(f.similar[0].a, f.similar[1].a);  // equal min_disk_size: by a
        o.rules = {};
    }
    {
        // A holds two copies of x, B one: only one of them is shared, so (x + y) / (2x + y), about 2/3.
        const uint64_t x = 10 * MiB, y = 10 * MiB + 1;
        Tree t = build_tree(
            {dir("r", {dir("A", {big("x1", x), big("x2", x), big("y", y)}), dir("B", {big("x", x), big("y", y)})})});
        auto f = search(t);
        ASSERT_EQ(f.similar.size(), 1u);
        EXPECT_EQ(f.similar[0].shared, x + y);
        EXPECT_DOUBLE_EQ(f.similar[0].similarity, double(x + y) / double(2 * x + y));
    }
}

// A file group with many members would propose a pair for every two folders holding it. This
// checks that such a group starts no pair by itself, but its bytes are added once another file has
// brought the two folders together.
TEST(SimilarFolders, LargeGroupsGiveNoSeedsButCountWhenShared) {
    // g33: 33 copies in 33 folders. A and B share it and a 10 MiB file under other names.
    auto make = [](bool with_pair) {
        std::vector<Entry> roots;
        std::vector<Entry> a{big("g33", 2 * MiB)}, b{big("g33", 2 * MiB)};
        if (with_pair) a.push_back(big("x", 10 * MiB)), b.push_back(big("y", 10 * MiB));
        roots.push_back(dir("A", a));
        roots.push_back(dir("B", b));
        // With A and B these make 33 folders, hence 33 members in the group of g33.
        for (int i = 0; i < 31; ++i) roots.push_back(dir("c" + std::to_string(i), {big("g33", 2 * MiB)}));
        return build_tree({dir("r", roots)});
    };
    Tree t = make(true);
    auto f = search(t);
    ASSERT_EQ(f.similar.size(), 1u);
    // 10 MiB from the file that starts the pair and 2 MiB from g33; leaving the large group out of
    // the rating would give 10 MiB.
    EXPECT_EQ(f.similar[0].shared, 12 * MiB);
    EXPECT_EQ(f.similar[0].similarity, 1.0);
    // Without x and y nothing starts a pair, although any two of the 33 folders hold the same
    // bytes.
    Tree u = make(false);
    EXPECT_TRUE(search(u).similar.empty());
}

TEST(SimilarFolders, ValidPairsAndSimilarity) {
    Tree t = build_tree({dir("r", {dir("a", {dir("b")}), dir("c")})});
    // No file belongs to a group here, since the checks are about how the folders lie in the tree.
    Pass1 p = pass1(t, {}, std::nullopt, std::vector<uint32_t>(t.size(), NO_NODE));
    NodeId r = find(t, "r"), a = find(t, "r/a"), b = find(t, "r/a/b"), c = find(t, "r/c");
    // Node 0, a folder with itself, and a folder with one above or below it are refused; an
    // ancestor is refused in either argument order.
    EXPECT_FALSE(valid_pair(t, p, 0, a));
    EXPECT_FALSE(valid_pair(t, p, a, a));
    EXPECT_FALSE(valid_pair(t, p, r, b));
    EXPECT_FALSE(valid_pair(t, p, b, a));
    EXPECT_TRUE(valid_pair(t, p, b, c));
    EXPECT_TRUE(valid_pair(t, p, a, c));
    // Nothing counted on either side would divide zero by zero; the result is 0, not NaN.
    EXPECT_EQ(similarity(0, 0, 0), 0.0);
    EXPECT_NEAR(similarity(50, 100, 60), 0.4545, 1e-4);
}

// Large enough that the fingerprints are split into many tasks with folders left above them: a parent
// hashed before its children would make the changed copy C match, or the copies miss each other.
TEST(FolderSearch, TreeSplitIntoTasks) {
    // Gives 1500 files in 30 subfolders, each file with a size of its own, and changes at most the
    // last file of the last subfolder. Without "top" a copy has 7268250 bytes, below the 10 MiB
    // limit, so the inner folders that C shares with A and B form no reported group.
    auto copy = [](std::string name, int changed) {
        std::vector<Entry> subs;
        for (int s = 0; s < 30; ++s) {
            std::vector<Entry> files;
            for (int f = 0; f < 50; ++f)
                files.push_back(big("f" + std::to_string(f), 4096 + 50 * s + f + (s == 29 && f == 49 ? changed : 0)));
            subs.push_back(dir("s" + std::to_string(s), {dir("n", files)}));
        }
        return dir(std::move(name), {dir("x", subs), big("top", 11 * MiB)});
    };
    // The opposite shape, 2001 files directly in one folder. Sizes start at 8192, above the
    // largest small file of A and B (4096 + 1499 = 5595), so the two kinds of folder share
    // nothing.
    auto flat = [](std::string name) {
        std::vector<Entry> files;
        for (int f = 0; f < 2000; ++f) files.push_back(big("g" + std::to_string(f), 8192 + f));
        files.push_back(big("top", 12 * MiB));
        return dir(std::move(name), files);
    };
    Tree t = build_tree({dir("r", {copy("A", 0), copy("B", 0), copy("C", 100000), flat("D"), flat("E")})});
    auto f = search(t);
    EXPECT_EQ(group_paths(t, f.folders), (std::set<std::set<std::string>>{{"r/A", "r/B"}, {"r/D", "r/E"}}));

    // The walk is split the same way; its numbering must still be the single walk's, with every
    // subtree one run of slots.
    Pass1 p = pass1(t, {}, std::nullopt, std::vector<uint32_t>(t.size(), NO_NODE));
    // The reference numbering: one stack, folders only, parents before children. The last child
    // pushed is visited first, and pass1 has to reproduce that order too.
    std::vector<NodeId> walk, stack{0};
    while (!stack.empty()) {
        NodeId n = stack.back();
        stack.pop_back();
        walk.push_back(n);
        t.for_each_child(n, [&](NodeId c) {
            if (t.nodes[c].is_dir()) stack.push_back(c);
        });
    }
    ASSERT_EQ(p.order.size(), walk.size());
    EXPECT_EQ(p.span[0], walk.size());
    for (uint32_t s = 0; s < walk.size(); ++s) {
        ASSERT_EQ(p.order[s], walk[s]) << s;
        // slot is the inverse of order, from node to position.
        ASSERT_EQ(p.slot[walk[s]], s);
        if (s == 0) continue;
        const uint32_t up = p.slot[t.nodes[walk[s]].parent];
        // A child comes after its parent, and its run ends no later than the parent's. Testing
        // whether one folder lies inside another by comparing slots depends on this.
        EXPECT_TRUE(up < s && s + p.span[s] <= up + p.span[up]) << s;
        EXPECT_EQ(p.depth[s], p.depth[up] + 1);
    }
}

// Extreme shapes: an empty tree, very deep chains, a very wide folder and a very large group. The
// expectations are simple; the point is that each search finishes without exhausting the stack or
// trying every pair.
TEST(FolderSearch, DegenerateTrees) {
    {
        Tree t = Tree::empty();
        auto f = search(t);
        EXPECT_TRUE(f.folders.empty());
        EXPECT_TRUE(f.similar.empty());
    }
    {
        // Two chains 20,000 folders deep with one copied file at their ends: every level is a group,
        // only the top one is reported. The copy has 33 members so no pair rating walks the chains.
        Tree t = Tree::empty();
        // Appends one node and links it to its parent. A parent stores just its first child and a
        // count, so siblings must be added one after another with no other node in between.
        auto add = [&](NodeId parent, std::string name, Kind kind, uint64_t size) {
            Node n;
            n.parent = parent;
            n.kind = static_cast<uint8_t>(kind);
            n.disk_bytes = n.apparent_bytes = size;
            // Read before the name is appended, so it is the position where the name will start.
            n.name_offset = static_cast<uint32_t>(t.names.size());
            n.name_len = static_cast<uint16_t>(name.size());
            t.names += name;
            t.nodes.push_back(n);
            // Taken after push_back, which may move the nodes and would leave an earlier reference
            // dangling.
            Node& p = t.nodes[parent];
            if (p.child_count++ == 0) p.first_child = t.size() - 1;
            return t.size() - 1;
        };
        constexpr int depth = 20000;
        NodeId r = add(0, "r", Kind::Dir, 0);
        std::vector<NodeId> tops, ends;
        // Children of one parent must be consecutive: create each level of both chains together.
        NodeId a = add(r, "A", Kind::Dir, 0), b = add(r, "B", Kind::Dir, 0);
        for (int i = 0; i < 31; ++i) add(r, "c" + std::to_string(i), Kind::File, 11 * MiB);
        tops = {a, b};
        for (int d = 0; d < depth; ++d) {
            a = add(a, "x", Kind::Dir, 0);
            b = add(b, "x", Kind::Dir, 0);
        }
        NodeId fa = add(a, "f", Kind::File, 11 * MiB), fb = add(b, "f", Kind::File, 11 * MiB);
        // The folders were added with size 0. Each copied file's 11 MiB is added to all folders
        // above it, so every level of both chains passes the size limit.
        for (NodeId f : {fa, fb})
            for (NodeId n = t.nodes[f].parent; n != NO_NODE; n = t.nodes[n].parent) {
                t.nodes[n].disk_bytes += 11 * MiB;
                t.nodes[n].apparent_bytes += 11 * MiB;
            }
        auto f = search(t);
        EXPECT_EQ(group_paths(t, f.folders), (std::set<std::set<std::string>>{{"r/A", "r/B"}}));
        DupeReport rep;
        rep.folders = f.folders;
        // Nesting has to be decided for folders at the top of chains 20,000 levels deep, and the
        // group must stay visible.
        EXPECT_EQ(DupeReport::view(rep, t, true, 0.9).folders, std::vector<uint32_t>{0});
        // The file lies at the bottom of chain A, yet A no longer equals B once it is gone; that
        // leaves one member, so the group goes too.
        DupeReport::forget(rep, t, {fa});
        EXPECT_TRUE(rep.folders.empty());
    }
    {
        // One folder of 1,000,000 small files and its copy.
        std::vector<Entry> many;
        for (int i = 0; i < 1000000; ++i) many.push_back(file("f" + std::to_string(i), 24, 10));
        many.push_back(big("a", 11 * MiB));
        Tree t = build_tree({dir("r", {dir("A", many), dir("B", {big("a", 11 * MiB)})})});
        // B holds just the large file, so the folders differ by a million entries and no group may
        // come out.
        EXPECT_TRUE(search(t).folders.empty());
    }
    {
        // 10,000 identical folders.
        std::vector<Entry> roots;
        for (int i = 0; i < 10000; ++i) roots.push_back(dir("d" + std::to_string(i), {big("f", 11 * MiB)}));
        Tree t = build_tree({dir("r", roots)});
        auto f = search(t);
        ASSERT_EQ(f.folders.size(), 1u);
        EXPECT_EQ(f.folders[0].members.size(), 10000u);
        // Rating every two of 10,000 folders would mean 49,995,000 pairs; they are copies of each
        // other and belong in the one group instead.
        EXPECT_TRUE(f.similar.empty());
    }
}

// ---- view and forget --------------------------------------------------------------------------

namespace {

// Fills in the fields that view and forget are tested on. The parent similarity defaults to 0, so
// no parent pair hides this one.
SimilarPair pair_of(NodeId a, NodeId b, double sim, double parent = 0) {
    SimilarPair p;
    p.a = a;
    p.b = b;
    p.similarity = sim;
    p.parent_similarity = parent;
    return p;
}
FolderGroup fgroup(std::vector<NodeId> ns) {
    FolderGroup g;
    for (NodeId n : ns) g.members.push_back({n});
    return g;
}
FileGroup group(std::vector<NodeId> ns) {
    FileGroup g;
    for (NodeId n : ns) g.members.push_back({n});
    return g;
}

// A small tree shared by the report tests, with node lookup by path below "r". The reports are
// made by hand, so the tree supplies ids and ancestry and the files need not really match.
struct ViewTree {
    Tree t = build_tree({dir("r", {dir("A1", {file("f", 10), file("g", 10), dir("in", {file("h", 10)})}),
                                   dir("A2", {file("f", 10), dir("in", {file("h", 10)})}),
                                   dir("B", {file("f", 10), file("i", 10), dir("in", {file("h", 10)})}),
                                   dir("C", {file("j", 10)}), file("out", 10)})});
    NodeId operator()(const std::string& p) const { return find(t, "r/" + p); }
};

}  // namespace

TEST(DupeSlice, Thresholds) {
    ViewTree v;
    DupeReport r;
    // The second pair differs from the third in its parent similarity alone; the last one has no
    // usable similarity.
    r.similar = {pair_of(v("A1"), v("C"), 0.9), pair_of(v("A2"), v("C"), 0.95, 0.9),
                 pair_of(v("B"), v("C"), 0.95, 0.85), pair_of(v("A1/in"), v("C"), NAN)};
    // The limit is inclusive, so 0.9 is shown at 0.9. Pair 1 is hidden because its parents reach
    // 0.9 as well and cover it; the parents of pair 2 stay below at 0.85. NaN fails the
    // comparison.
    EXPECT_EQ(DupeReport::view(r, v.t, true, 0.9).pairs, (std::vector<uint32_t>{0, 2}));
    // At 0.95 the parents of pair 1 no longer qualify, so the pair itself appears, while pair 0
    // drops out.
    EXPECT_EQ(DupeReport::view(r, v.t, true, 0.95).pairs, (std::vector<uint32_t>{1, 2}));
}

TEST(DupeSlice, PairsThroughOneIdenticalGroupShowOnce) {
    ViewTree v;
    DupeReport r;
    r.folders = {fgroup({v("A1"), v("A2")})};
    r.similar = {pair_of(v("A2"), v("B"), 0.8), pair_of(v("A1"), v("B"), 0.9), pair_of(v("B"), v("C"), 0.8)};
    // A1 and A2 are identical, so their pairs with B say the same thing twice. The first in the
    // report's order is kept, even though the second has the higher similarity.
    EXPECT_EQ(DupeReport::view(r, v.t, true, 0.5).pairs, (std::vector<uint32_t>{0, 2}));
}

// A finding is hidden when a visible larger one already covers all its members. What counts as
// visible depends on the threshold, so the same report is viewed at 0.8, at 0.9 and with hiding
// switched off.
TEST(DupeSlice, Nesting) {
    ViewTree v;
    DupeReport r;
    r.folders = {fgroup({v("A1"), v("A2")}), fgroup({v("A1/in"), v("B/in")})};
    r.similar = {pair_of(v("A1"), v("B"), 0.8)};
    r.files = {group({v("A1/f"), v("A1/g")}),   // both in A1: nested
               group({v("A1/f"), v("out")}),    // one outside every finding
               group({v("A1/f"), v("A2/f")}),   // both copies of one identical group
               group({v("A1/g"), v("B/i")}),    // the two sides of the visible pair
               group({v("B/f"), v("C/j")})};
    DupeSlice at8 = DupeReport::view(r, v.t, true, 0.8);
    // Group 4 stays because C is part of no finding, so nothing larger covers both B/f and C/j.
    EXPECT_EQ(at8.files, (std::vector<uint32_t>{1, 4}));
    // File groups 0, 2 and 3; the hidden folder group is not included in this number.
    EXPECT_EQ(at8.nested, 3u);
    EXPECT_EQ(at8.folders, (std::vector<uint32_t>{0}));  // the inner group lies in the pair's sides
    DupeSlice at9 = DupeReport::view(r, v.t, true, 0.9);  // the pair is hidden
    // Group 3 returns, since only the pair linked A1 with B; groups 0 and 2 are still covered by
    // the identical folders.
    EXPECT_EQ(at9.files, (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(at9.folders, (std::vector<uint32_t>{0, 1}));
    DupeSlice all = DupeReport::view(r, v.t, false, 0.8);
    EXPECT_EQ(all.files, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(all.folders, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(all.nested, 0u);
}

// Removes nodes from a report and checks how many findings remain. A group survives while it has
// two members left, and a removal inside a folder ends that folder's part in any group or pair.
TEST(DupeForget, Table) {
    ViewTree v;
    // Makes a fresh report for every row, because forget changes the one it is given.
    auto report = [&] {
        DupeReport r;
        r.files = {group({v("A1/f"), v("A2/f"), v("B/f")}), group({v("A1/g"), v("out")})};
        r.files[0].size = 10;
        r.files[0].disk_size = 24;
        r.folders = {fgroup({v("A1"), v("A2")}), fgroup({v("A1/in"), v("A2/in"), v("B/in")})};
        r.similar = {pair_of(v("A1"), v("C"), 0.8), pair_of(v("B/in"), v("C"), 0.8), pair_of(v("B"), v("C"), 0.6)};
        r.candidates = 7;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        size_t files, folders, similar;
    };
    // In the last row, A1 and B/in go. A1/g leaves "out" alone, so one file group remains; both
    // folder groups shrink to A2 and A2/in; each pair has lost a side or, for B, something inside
    // it.
    std::vector<Case> cases = {
        {"nothing", {}, 2, 2, 3},
        {"one of two files", {"out"}, 1, 2, 3},
        {"one of three copies", {"B/f"}, 2, 2, 2},  // B contained it
        {"file in a member folder", {"A1/f"}, 2, 1, 2},
        {"folder: its copies and pairs inside, at or around it", {"B"}, 2, 2, 1},
        {"two folders", {"A1", "B/in"}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DupeReport r = report();
        std::vector<NodeId> gone;
        for (const auto& p : c.removed) gone.push_back(v(p));
        // A copy, so that removals in one row do not reach the next. The nodes are removed from
        // the tree before forget sees it.
        Tree t = v.t;
        for (NodeId n : gone) t.remove(n);
        DupeReport::forget(r, t, gone);
        EXPECT_EQ(r.files.size(), c.files);
        EXPECT_EQ(r.folders.size(), c.folders);
        EXPECT_EQ(r.similar.size(), c.similar);
        EXPECT_EQ(r.candidates, 7u);
    }
    DupeReport r = report();
    // Here the tree itself is unchanged: the list of ids is enough for forget.
    DupeReport::forget(r, v.t, {v("B/f")});
    EXPECT_EQ(r.files[0].members, (std::vector<Member>{{v("A1/f")}, {v("A2/f")}}));
    // The size of one copy stays as it was; only the number of copies changes.
    EXPECT_EQ(r.files[0].disk_size, 24u);
}

// A name of a copy's file that goes to the trash keeps the file there: the copy frees nothing.
TEST(DupeForget, AnOtherNameMovedAwayStillKeepsTheFile) {
    ViewTree v;
    DupeReport r;
    r.files = {group({v("A1/f"), v("A2/f")})};
    r.files[0].disk_size = 24;
    // A1/f and "out" are two names of one file, so its blocks are released when both are gone.
    r.files[0].other_names = {{v("A1/f"), v("out")}};
    auto moved = [&](NodeId n) { return n == v("A1/f"); };
    ASSERT_EQ(r.files[0].freed_by(moved), 0u);
    // "out" is dropped from the list of names, but the file it named still exists elsewhere. The
    // next checks make sure that A1/f is not taken for the last name after that.
    DupeReport::forget(r, v.t, {v("out")});
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_TRUE(r.files[0].other_names.empty());
    EXPECT_EQ(r.files[0].freed_by(moved), 0u);
    EXPECT_EQ(r.files[0].savings(), 24u);  // moving A2/f still frees its copy
    // Only A1/f is left now, and a group of one is no duplicate.
    DupeReport::forget(r, v.t, {v("A2/f")});
    EXPECT_TRUE(r.files.empty());
}
