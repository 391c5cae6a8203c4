/*
 * Exercises a file-size tree kept as a flat node array: paths, category totals, removal, error
 * bookkeeping and grafting a rescanned folder over an old one. The usual course is to build a
 * small tree from nested entries, look nodes up by path, copy the tree, change it and compare
 * against the copy. Removal only flags a node and a graft appends new ones, so an id stays valid
 * after its node has stopped being live. expect_same shows that a refused or empty change left
 * nothing behind, while expect_consistent recomputes from node 0 the sums and counters that
 * changes adjust along the ancestors.
 */
#include "core/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tree_builder.h"

using namespace qorv;
using namespace qorv::testing;

namespace {

// The 64-bit type makes 5 * GB a 64-bit product; 5,000,000,000 does not fit in 32 bits.
constexpr uint64_t GB = 1'000'000'000;

// The live node with this path; throws (the test fails) when there is none.
NodeId find(const Tree& t, std::string_view path) {
    // The live check matters after a graft, when an old node and its replacement are both in the
    // array under the same names and only the reachable one may be returned. An empty path finds
    // node 0.
    for (NodeId id = 0; id < t.size(); ++id)
        if (t.is_live(id) && t.path(id) == path) return id;
    throw std::runtime_error("no live node " + std::string(path));
}

// Field-by-field equality of two trees, reporting the first difference.
void expect_same(const Tree& a, const Tree& b) {
    // ASSERT leaves the helper before the loop could index past the end of b.nodes. It returns
    // from this function only, so the calling test carries on.
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        const Node &x = a.nodes[i], &y = b.nodes[i];
        EXPECT_TRUE(x.disk_bytes == y.disk_bytes && x.apparent_bytes == y.apparent_bytes && x.parent == y.parent &&
                    x.first_child == y.first_child && x.child_count == y.child_count &&
                    x.descendants == y.descendants && x.name_offset == y.name_offset && x.name_len == y.name_len &&
                    x.flags == y.flags && x.kind == y.kind)
            << "node " << i << " differs";
    }
    // Comparing the whole buffer also catches bytes appended by a refused change that no node
    // refers to.
    EXPECT_EQ(a.names, b.names);
    ASSERT_EQ(a.errors.size(), b.errors.size());
    // The lists are compared by index, so the same errors in another order count as a difference.
    for (size_t i = 0; i < a.errors.size(); ++i) {
        EXPECT_EQ(a.errors[i].node, b.errors[i].node) << "error " << i;
        EXPECT_EQ(a.errors[i].kind, b.errors[i].kind) << "error " << i;
    }
    EXPECT_EQ(KindCounts(a.files, a.dirs, a.symlinks, a.others), KindCounts(b.files, b.dirs, b.symlinks, b.others));
    EXPECT_EQ(a.error_count, b.error_count);
}

// Checks what removing and grafting must keep true over the live nodes: links both ways, descendant counts,
// apparent sums, allocated sizes not below the children's, kind counters and the error list.
void expect_consistent(const Tree& t) {
    KindCounts live;
    std::vector<NodeId> stack{0};
    // Sized for the whole array, so ids of removed and orphaned nodes stay false and an error
    // still pointing at one is caught at the end.
    std::vector<bool> reached(t.size());
    while (!stack.empty()) {
        NodeId id = stack.back();
        stack.pop_back();
        reached[id] = true;
        const Node& n = t.node(id);
        // Node 0 is the container above the roots and is not part of the stored counters, although
        // subtree_stats(0) does count it.
        if (id != 0) {
            switch (n.node_kind()) {
                case Kind::Dir: ++live.dirs; break;
                case Kind::File: ++live.files; break;
                case Kind::Symlink: ++live.symlinks; break;
                case Kind::Other: ++live.others; break;
            }
        }
        uint64_t desc = 0, apparent = 0, disk = 0;
        // children() leaves out removed nodes, so these sums cover live ones. A child adds its
        // descendants plus itself: in the sample, u gets 4+1 from docs, 2+1 from media and 1 from
        // big.iso, which makes 9.
        for (NodeId c : t.children(id)) {
            EXPECT_EQ(t.node(c).parent, id) << "child " << c << " of " << id;
            desc += t.node(c).descendants + 1;
            apparent += t.node(c).apparent_bytes;
            disk += t.node(c).disk_bytes;
            stack.push_back(c);
        }
        EXPECT_EQ(n.descendants, desc) << "descendants of " << id;
        // A folder's own blocks go into disk_bytes alone, so apparent sizes must match exactly
        // while allocated ones may exceed the children's sum: docs in the sample has 550 against
        // 500. Other kinds are skipped because their sizes do not come from children.
        if (n.is_dir()) {
            EXPECT_EQ(n.apparent_bytes, apparent) << "apparent bytes of " << id;
            EXPECT_GE(n.disk_bytes, disk) << "allocated bytes of " << id;
        }
    }
    EXPECT_EQ(KindCounts(t.files, t.dirs, t.symlinks, t.others), live);
    // The count is stored apart from the list, so code that edits one has to keep the other in
    // step.
    EXPECT_EQ(t.error_count, t.errors.size());
    for (const NodeError& e : t.errors) {
        EXPECT_TRUE(reached[e.node]) << "error on unreachable node " << e.node;
        EXPECT_TRUE(t.node(e.node).has(UNREADABLE)) << "error without flag on " << e.node;
    }
}

// Keeps the list's order, so comparing two results checks order as well as membership.
std::vector<NodeId> error_nodes(const Tree& t) {
    std::vector<NodeId> out;
    for (const NodeError& e : t.errors) out.push_back(e.node);
    return out;
}

// /home
//   u (own 10)
//     big.iso 9000
//     media (own 100): clip.MP4 5000, song.flac 3000
//     docs (own 50): a.pdf 400, notes.txt 100, link (symlink 0), fifo (other 0)
//   x 1
Tree sample() {
    // Adds up to 8100 allocated bytes for media, 550 for docs, 17660 for u and 17661 for /home, in
    // 13 nodes counting node 0. Tests below hold literal totals and counts taken from these
    // entries, so a changed entry here means changing them too.
    return build_tree({dir("/home", {dir("u",
                                         {dir("media", {file("clip.MP4", 5000), file("song.flac", 3000)}, 100),
                                          dir("docs",
                                              {file("a.pdf", 400), file("notes.txt", 100, 90),
                                               leaf("link", Kind::Symlink), leaf("fifo", Kind::Other)},
                                              50),
                                          file("big.iso", 9000)},
                                         10),
                                     file("x", 1)})});
}

}  // namespace

TEST(TreeBuilder, SumsAndOrders) {
    // Folder d weighs 30 + 4 = 34 and so sorts before a with 10, and 34 + 10 gives the 44 expected
    // of /r. Siblings take consecutive ids ahead of the grandchild: /r is 1, d is 2, a is 3 and b
    // is 4.
    Tree t = build_tree({dir("/r", {file("a", 10), dir("d", {file("b", 30)}, 4)})});
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t.node(1).disk_bytes, 44u);
    EXPECT_EQ(t.name(2), "d");  // larger first
    EXPECT_EQ(t.node(0).descendants, 4u);
    EXPECT_EQ(t.path(4), "/r/d/b");
    expect_consistent(t);
}

TEST(ErrorKind, FromErrnoAndDebugNames) {
    struct Case {
        int err;
        ErrorKind kind;
        const char* name;
    };
    // EACCES and EPERM share one kind, while values without a kind of their own, 0 among them,
    // fall back to Other.
    for (const Case& c : std::vector<Case>{{ENOENT, ErrorKind::NotFound, "NotFound"},
                                           {EACCES, ErrorKind::PermissionDenied, "PermissionDenied"},
                                           {EPERM, ErrorKind::PermissionDenied, "PermissionDenied"},
                                           {EIO, ErrorKind::Other, "Other"},
                                           {ENOTDIR, ErrorKind::Other, "Other"},
                                           {0, ErrorKind::Other, "Other"}}) {
        EXPECT_EQ(error_kind_from_errno(c.err), c.kind) << c.err;
        EXPECT_STREQ(debug_name(c.kind), c.name);
    }
    // No errno in the table above yields this kind, so its name is checked separately.
    EXPECT_STREQ(debug_name(ErrorKind::Changed), "Changed");
}

TEST(TreePath, JoinsComponentsBelowRootAsGiven) {
    struct Case {
        std::string root, child, grandchild;
        std::string child_path, grandchild_path;
    };
    // A separator is added only where the root does not already end in one: "/data/" and x give
    // /data/x, while proj and src give proj/src. In the raw-byte case the slash before the last f
    // also ends the hex escape, which would otherwise take in the f as another digit.
    const std::vector<Case> cases{
        {"/", "etc", "fstab", "/etc", "/etc/fstab"},
        {"/data/", "x", "y", "/data/x", "/data/x/y"},
        {"/home/u", "a", "b", "/home/u/a", "/home/u/a/b"},
        {"proj", "src", "main.c", "proj/src", "proj/src/main.c"},
        {"../up", "a", "b", "../up/a", "../up/a/b"},
        {"/m", "\xff\xfe", "f", "/m/\xff\xfe", "/m/\xff\xfe/f"},  // raw bytes, not decoded
    };
    for (const Case& c : cases) {
        Tree t = build_tree({dir(c.root, {dir(c.child, {file(c.grandchild, 1)})})});
        // Node 0 contributes neither a name nor a separator, which is why a relative root stays
        // relative.
        EXPECT_EQ(t.path(0), "");
        EXPECT_EQ(t.path(1), c.root) << "a root's path is its name unchanged";
        EXPECT_EQ(t.path(2), c.child_path);
        EXPECT_EQ(t.path(3), c.grandchild_path);
    }
}

TEST(TreePath, EachRootStartsAfresh) {
    // The roots are siblings under node 0, one absolute and one relative, so a leading slash has
    // to come from the root's own name and not from the joining.
    Tree t = build_tree({dir("/a", {file("f", 1)}), dir("rel", {file("g", 1)})});
    EXPECT_EQ(t.path(find(t, "/a/f")), "/a/f");
    EXPECT_EQ(t.path(find(t, "rel/g")), "rel/g");
}

TEST(Tree, AccessorsOnSample) {
    Tree t = sample();
    const NodeId u = find(t, "/home/u"), docs = find(t, "/home/u/docs"), clip = find(t, "/home/u/media/clip.MP4");
    EXPECT_EQ(t.name(clip), "clip.MP4");
    // The upper-case extension shows that matching ignores case.
    EXPECT_EQ(t.category(clip), Category::Video);
    // A symlink does have a category, unlike a folder, but its name plays no part here.
    EXPECT_EQ(t.category(find(t, "/home/u/docs/link")), Category::Other);
    EXPECT_EQ(t.category(docs), std::nullopt) << "directories have no category";

    EXPECT_TRUE(t.is_ancestor(0, clip));
    EXPECT_TRUE(t.is_ancestor(u, clip));
    EXPECT_FALSE(t.is_ancestor(clip, clip)) << "a node is not its own ancestor";
    EXPECT_FALSE(t.is_ancestor(clip, u));
    EXPECT_FALSE(t.is_ancestor(docs, clip)) << "siblings' subtrees are apart";
    EXPECT_FALSE(t.is_ancestor(0, 0));

    // The order is files, folders, symlinks, others. The five folders are node 0, /home, u, media
    // and docs, one more than the stored dirs counter holds for the same tree.
    EXPECT_EQ(t.subtree_stats(0), (KindCounts{6, 5, 1, 1})) << "node 0 counts itself";
    EXPECT_EQ(t.subtree_stats(docs), (KindCounts{2, 1, 1, 1}));
    EXPECT_EQ(t.subtree_stats(clip), (KindCounts{1, 0, 0, 0}));
    expect_consistent(t);
}

TEST(TreeCategoryTotals, WalksFilesByCategory) {
    struct Case {
        const char* what;
        Tree tree;
        std::string start;
        CategoryTotals expected;
    };
    std::vector<Case> cases;
    // Slots follow the order of Category, with Video first and Audio second. This tree allocates 4
    // * 4096 = 16384 bytes, all of it folder blocks, so each slot stays 0.
    cases.push_back({"only empty subdirectories",
                     build_tree({dir("/e", {dir("a", {}, 4096), dir("b", {dir("c", {}, 4096)}, 4096)}, 4096)}), "/e",
                     {0, 0, 0, 0, 0, 0, 0}});
    cases.push_back({"a file start node", build_tree({dir("/v", {file("clip.MP4", 7000)})}), "/v/clip.MP4",
                     {7000, 0, 0, 0, 0, 0, 0}});
    cases.push_back({"mixed folder, folder blocks in no slot", sample(), "/home",
                     {5000, 3000, 0, 9000, 0, 500, 1}});
    cases.push_back({"whole tree from node 0", sample(), "", {5000, 3000, 0, 9000, 0, 500, 1}});
    for (const Case& c : cases) {
        const NodeId start = find(c.tree, c.start);
        const CategoryTotals got = c.tree.category_totals(start);
        EXPECT_EQ(got, c.expected) << c.what;
        // The slots can fall short of the start node's size but not exceed it. For /home they add
        // up to 17501 against 17661, and the missing 160 are the own blocks of media, docs and u:
        // 100 + 50 + 10.
        uint64_t sum = 0;
        for (uint64_t v : got) sum += v;
        EXPECT_LE(sum, c.tree.node(start).disk_bytes) << c.what;
    }
}

TEST(TreeCategoryTotals, SkipsRemovedNodes) {
    Tree t = sample();
    // The removed file keeps its size in its record, so the walk has to skip it by its flag. Only
    // the Video slot changes, from 5000 to 0.
    t.remove(find(t, "/home/u/media/clip.MP4"));
    EXPECT_EQ(t.category_totals(find(t, "/home")), (CategoryTotals{0, 3000, 0, 9000, 0, 500, 1}));
}

namespace {

constexpr int LARGE_FOLDERS = 24, LARGE_FILES = 1000;  // 24,000 files: the whole and each half split again
// Half of a folder's files are 2-byte videos and half are 3-byte files without an extension: 500 *
// 2 = 1000 and 500 * 3 = 1500.
constexpr uint64_t PER_FOLDER_VIDEO = LARGE_FILES / 2 * 2, PER_FOLDER_OTHER = LARGE_FILES / 2 * 3;

// /big: two halves of 12 folders of 1000 files and a kept Audio category each, and /big/deep, large
// with one child a level.
Tree large_tree() {
    auto folder = [](int f) {
        std::vector<Entry> files;
        // Even numbers give names such as v0.mp4 with 2 bytes, odd ones names such as n1 with 3.
        for (int i = 0; i < LARGE_FILES; ++i)
            files.push_back(i % 2 ? file("n" + std::to_string(i), 3) : file("v" + std::to_string(i) + ".mp4", 2));
        return dir("d" + std::to_string(f), std::move(files));
    };
    std::vector<Entry> halves;
    for (int h = 0; h < 2; ++h) {
        std::vector<Entry> folders;
        for (int f = 0; f < LARGE_FOLDERS / 2; ++f) folders.push_back(folder(f));
        // The category held in the flags wins over the extension, so these 5 bytes count as Audio
        // despite the .mp4 name. Folder names d0 to d11 repeat in both halves, so a path needs its
        // half to be unique.
        folders.push_back(with_flags(file("kept.mp4", 5), category_flags(Category::Audio)));
        halves.push_back(dir("h" + std::to_string(h), std::move(folders)));
    }
    // This adds a 25th folder of 1000 files, the reason for LARGE_FOLDERS + 1 in the expected
    // totals.
    halves.push_back(dir("deep", {dir("one", {folder(0)})}));
    return build_tree({dir("/big", std::move(halves))});
}

}  // namespace

// Folders with many nodes below are summed a part at a time on several threads: the parts add up to the
// whole, a removed folder among them counts for nothing, and the category a scan kept is what counts.
TEST(TreeCategoryTotals, LargeFoldersSplitAmongThreads) {
    Tree t = large_tree();
    // 25 folders give 25,000 bytes of video and 37,500 in the last slot. The 10 bytes of audio are
    // the two kept.mp4 files.
    EXPECT_EQ(t.category_totals(find(t, "/big")),
              (CategoryTotals{(LARGE_FOLDERS + 1) * PER_FOLDER_VIDEO, 10, 0, 0, 0, 0,
                              (LARGE_FOLDERS + 1) * PER_FOLDER_OTHER}));
    EXPECT_EQ(t.category_totals(find(t, "/big/deep")),
              (CategoryTotals{PER_FOLDER_VIDEO, 0, 0, 0, 0, 0, PER_FOLDER_OTHER}));
    // One folder of 1000 files and one of the two kept files go, which leaves 24,000, 5 and
    // 36,000.
    t.remove(find(t, "/big/h0/d3"));
    t.remove(find(t, "/big/h1/kept.mp4"));
    EXPECT_EQ(t.category_totals(0),
              (CategoryTotals{LARGE_FOLDERS * PER_FOLDER_VIDEO, 5, 0, 0, 0, 0, LARGE_FOLDERS * PER_FOLDER_OTHER}));
}

// A memo filled by one folder's totals serves the folders around it: every folder, large or small,
// above or below the first one asked, gets the totals the plain walk gives, in any order of asking.
TEST(TreeCategoryTotals, MemoAgreesWithTheWalk) {
    const Tree t = large_tree();
    // The order is deliberately mixed: a half first, then node 0 and /big above it, then folders
    // beside and below, and last a single file.
    const char* const folders[] = {"/big/h0", "", "/big", "/big/h1", "/big/deep", "/big/deep/one", "/big/h0/d1", "/big/h1/kept.mp4"};
    CategoryTotalsMemo memo;
    // The first round checks answers while the memo is being filled, the second checks answers
    // given once it is full. The overload without a memo supplies the expected value, and the tree
    // is const, so no entry can go stale in between.
    for (int round = 0; round < 2; ++round)
        for (const char* f : folders) {
            SCOPED_TRACE(std::string(f) + (round ? ", memo filled" : ""));
            EXPECT_EQ(t.category_totals(find(t, f), memo), t.category_totals(find(t, f)));
        }
    EXPECT_TRUE(memo.contains(find(t, "/big"))) << "a large folder is kept for the next call";
}

TEST(TreeDropErrors, KeepsOthersInOrder) {
    Tree t = sample();
    const NodeId u = find(t, "/home/u"), media = find(t, "/home/u/media"), x = find(t, "/home/x"),
                 song = find(t, "/home/u/media/song.flac"), docs = find(t, "/home/u/docs");
    // Two of the errors sit at media or under it, one elsewhere under u and one outside u, so
    // successive drops leave 4, then 2, then 1.
    add_error(t, x, ErrorKind::Other);
    add_error(t, media, ErrorKind::PermissionDenied);
    add_error(t, song, ErrorKind::NotFound);
    add_error(t, docs, ErrorKind::Other);
    // The starting order is read back from the tree, so the checks below do not depend on where
    // add_error inserts.
    const std::vector<NodeId> all = error_nodes(t);

    // Nothing below: unchanged, order included.
    t.drop_errors_below(find(t, "/home/u/big.iso"));
    EXPECT_EQ(error_nodes(t), all);
    EXPECT_EQ(t.error_count, 4u);

    // The node itself and everything below it go, the rest keeps its order.
    t.drop_errors_below(media);
    std::vector<NodeId> kept;
    for (NodeId id : all)
        if (id != media && id != song) kept.push_back(id);
    EXPECT_EQ(error_nodes(t), kept);
    EXPECT_EQ(t.error_count, 2u);

    t.drop_errors_below(u);
    EXPECT_EQ(error_nodes(t), std::vector<NodeId>{x});
    EXPECT_EQ(t.error_count, 1u);
}

TEST(TreeRemove, NodeZeroAndRemovedNodesAreLeftAlone) {
    Tree t = sample();
    const Tree before = t;
    // Node 0 holds the roots and has no parent to subtract from, so removing it must do nothing.
    t.remove(0);
    expect_same(t, before);

    const NodeId media = find(t, "/home/u/media");
    t.remove(media);
    const Tree once = t;
    // A second removal that went through would take media's sizes and counts off its ancestors
    // twice.
    t.remove(media);
    expect_same(t, once);
}

TEST(TreeRemove, LeafOfEachKind) {
    struct Case {
        std::string path;
        KindCounts drop;
    };
    for (const Case& c : std::vector<Case>{{"/home/u/docs/notes.txt", {1, 0, 0, 0}},
                                           {"/home/u/docs/link", {0, 0, 1, 0}},
                                           {"/home/u/docs/fifo", {0, 0, 0, 1}},
                                           {"/home/u/docs/a.pdf", {1, 0, 0, 0}}}) {
        // A new sample for each case keeps one removal from affecting the numbers of the next.
        Tree t = sample();
        const Tree before = t;
        const NodeId leaf_id = find(t, c.path);
        std::vector<NodeId> ancestors;
        // Collects the chain up to and including node 0, whose parent is NO_NODE. For an entry in
        // docs that is docs, u, /home and node 0.
        for (NodeId p = t.node(leaf_id).parent; p != NO_NODE; p = t.node(p).parent) ancestors.push_back(p);

        t.remove(leaf_id);

        const Node& gone = before.node(leaf_id);
        for (NodeId a : ancestors) {
            EXPECT_EQ(t.node(a).descendants, before.node(a).descendants - 1) << c.path << " ancestor " << a;
            EXPECT_EQ(t.node(a).disk_bytes, before.node(a).disk_bytes - gone.disk_bytes) << c.path;
            EXPECT_EQ(t.node(a).apparent_bytes, before.node(a).apparent_bytes - gone.apparent_bytes) << c.path;
        }
        EXPECT_EQ(t.files, before.files - c.drop.files) << c.path;
        EXPECT_EQ(t.dirs, before.dirs - c.drop.dirs) << c.path;
        EXPECT_EQ(t.symlinks, before.symlinks - c.drop.symlinks) << c.path;
        EXPECT_EQ(t.others, before.others - c.drop.others) << c.path;
        EXPECT_TRUE(t.node(leaf_id).has(REMOVED));
        EXPECT_FALSE(t.is_live(leaf_id));
        expect_consistent(t);
    }
}

TEST(TreeRemove, FolderWithTenDescendants) {
    // "p" holds 10 nodes: 2 folders, 6 files, a link and an other entry.
    Tree t = build_tree({dir("/r", {dir("p",
                                        {dir("s1", {file("a", 10), file("b", 20), leaf("l", Kind::Symlink)}, 4),
                                         dir("s2", {file("c", 30), file("c2", 1), leaf("o", Kind::Other, 8)}, 4),
                                         file("d", 40), file("e", 50)},
                                        4),
                                    file("keep", 5)})});
    const NodeId r = find(t, "/r"), p = find(t, "/r/p"), s1 = find(t, "/r/p/s1"), c = find(t, "/r/p/s2/c"),
                 keep = find(t, "/r/keep");
    ASSERT_EQ(t.node(p).descendants, 10u);
    add_error(t, p, ErrorKind::Other);
    add_error(t, s1, ErrorKind::PermissionDenied);
    add_error(t, c, ErrorKind::NotFound);
    add_error(t, keep, ErrorKind::Other);
    // Copied after the errors are added, so the flag comparisons below already include what
    // add_error set.
    const Tree before = t;

    t.remove(p);

    EXPECT_EQ(t.children(r), std::vector<NodeId>{keep});
    EXPECT_EQ(t.node(r).child_count, 2u) << "the child range still counts the removed node";
    EXPECT_EQ(t.files, before.files - 6);
    // Three folders go, since p itself counts along with s1 and s2.
    EXPECT_EQ(t.dirs, before.dirs - 3);
    EXPECT_EQ(t.symlinks, before.symlinks - 1);
    EXPECT_EQ(t.others, before.others - 1);
    EXPECT_EQ(error_nodes(t), std::vector<NodeId>{keep});
    EXPECT_EQ(t.error_count, 1u);
    EXPECT_EQ(t.node(r).descendants, 1u);
    EXPECT_EQ(t.node(0).descendants, 2u);
    // p weighs 4 + 34 + 43 + 40 + 50 = 171, so /r drops from 176 to the 5 bytes of keep.
    EXPECT_EQ(t.node(r).disk_bytes, before.node(r).disk_bytes - before.node(p).disk_bytes);
    // The removed node keeps its own record; only the flag is new.
    EXPECT_EQ(t.node(p).disk_bytes, before.node(p).disk_bytes);
    EXPECT_EQ(t.node(p).descendants, 10u);
    EXPECT_EQ(t.node(p).flags, before.node(p).flags | REMOVED);
    EXPECT_EQ(t.node(s1).flags, before.node(s1).flags) << "only the top of a removed subtree is flagged";
    expect_consistent(t);
}

TEST(TreeRemove, SubtractionsStopAtZero) {
    Tree t = sample();
    const NodeId u = find(t, "/home/u"), home = find(t, "/home");
    // Stored values smaller than what goes: counters, an ancestor's sizes and its descendant count.
    t.files = 1;
    t.dirs = 0;
    t.nodes[home].disk_bytes = 5;
    t.nodes[home].apparent_bytes = 5;
    t.nodes[home].descendants = 2;
    // u takes 5 files, 3 folders, 17660 allocated bytes and 10 nodes with it, more than the values
    // stored above. Plain unsigned subtraction would wrap round to huge numbers instead of ending
    // at 0.
    t.remove(u);
    EXPECT_EQ(t.files, 0u);
    EXPECT_EQ(t.dirs, 0u);
    EXPECT_EQ(t.node(home).disk_bytes, 0u);
    EXPECT_EQ(t.node(home).apparent_bytes, 0u);
    EXPECT_EQ(t.node(home).descendants, 0u);
}

TEST(ReplaceError, DisplayTexts) {
    EXPECT_STREQ(to_string(ReplaceError::NotOneRoot), "rescan must have exactly one root");
    EXPECT_STREQ(to_string(ReplaceError::NotDirectory), "only directories can be rescanned");
}

TEST(TreeReplace, RefusalsLeaveTheTreeUnchanged) {
    struct Case {
        const char* what;
        Tree fresh;
        std::string target;
        ReplaceError expected;
    };
    std::vector<Case> cases;
    cases.push_back({"two roots", build_tree({dir("/home/u", {file("a", 1)}), dir("/other", {})}), "/home/u",
                     ReplaceError::NotOneRoot});
    cases.push_back({"no root", Tree::empty(), "/home/u", ReplaceError::NotOneRoot});
    // A default-constructed tree has an empty node array, so counting its roots must not read node
    // 0.
    cases.push_back({"not even node 0", Tree{}, "/home/u", ReplaceError::NotOneRoot});
    cases.push_back({"target is a file", build_tree({dir("/home/x", {})}), "/home/x", ReplaceError::NotDirectory});
    // Two roots and a file as target break both rules at once; the expected value fixes that the
    // number of roots is judged first.
    cases.push_back({"both", build_tree({dir("/a", {}), dir("/b", {})}), "/home/x", ReplaceError::NotOneRoot});
    for (Case& c : cases) {
        Tree t = sample();
        // Gives the tree an error below u, so a refused call that had already dropped old errors
        // would be noticed.
        add_error(t, find(t, "/home/u/media"), ErrorKind::Other);
        const Tree before = t;
        EXPECT_EQ(t.replace_subtree(find(t, c.target), c.fresh), c.expected) << c.what;
        expect_same(t, before);
    }
}

TEST(TreeReplace, UnchangedFolderKeepsAncestorsAndMapsIds) {
    Tree t = sample();
    const NodeId u = find(t, "/home/u"), home = find(t, "/home");
    const Tree before = t;
    // The rescan of /home/u finds what the first scan found.
    Tree fresh = build_tree({dir("/home/u",
                                 {dir("media", {file("clip.MP4", 5000), file("song.flac", 3000)}, 100),
                                  dir("docs",
                                      {file("a.pdf", 400), file("notes.txt", 100, 90), leaf("link", Kind::Symlink),
                                       leaf("fifo", Kind::Other)},
                                      50),
                                  file("big.iso", 9000)},
                                 10)});
    const uint32_t n = t.size();

    ASSERT_EQ(t.replace_subtree(u, fresh), std::nullopt);

    // Old nodes stay in the array and the fresh tree's node 0 and root are not copied, so 13 nodes
    // grow by the 9 below u to 22.
    EXPECT_EQ(t.size(), n + before.node(u).descendants);
    for (NodeId a : {home, NodeId{0}}) {
        EXPECT_EQ(t.node(a).disk_bytes, before.node(a).disk_bytes);
        EXPECT_EQ(t.node(a).apparent_bytes, before.node(a).apparent_bytes);
        EXPECT_EQ(t.node(a).descendants, before.node(a).descendants);
    }
    EXPECT_EQ(KindCounts(t.files, t.dirs, t.symlinks, t.others),
              KindCounts(before.files, before.dirs, before.symlinks, before.others));
    // The fresh names are appended as one block, the unused root name included, so a copied node's
    // name offset only has to shift by the old buffer's length.
    EXPECT_EQ(t.names, before.names + fresh.names);

    // Fresh id x lands at x + N - 2, its links mapped the same way and its root's at the target.
    for (NodeId x = 2; x < fresh.size(); ++x) {
        const NodeId id = x + n - 2;
        const Node &got = t.node(id), &want = fresh.node(x);
        EXPECT_EQ(t.name(id), fresh.name(x));
        // With n = 13, fresh id 2 lands at 13 and its parent, fresh root 1, becomes u. Deeper
        // parents shift by 11 like the nodes themselves.
        EXPECT_EQ(got.parent, want.parent == 1 ? u : want.parent + n - 2) << x;
        // A node without children keeps 0 here and not a shifted value.
        EXPECT_EQ(got.first_child, want.child_count ? want.first_child + n - 2 : 0) << x;
        EXPECT_EQ(got.child_count, want.child_count);
        EXPECT_EQ(got.descendants, want.descendants);
        EXPECT_EQ(got.disk_bytes, want.disk_bytes);
        EXPECT_EQ(got.apparent_bytes, want.apparent_bytes);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(t.path(id), std::string(fresh.path(x)));
    }
    EXPECT_EQ(t.node(u).first_child, n);
    EXPECT_EQ(t.name(u), "u") << "the target keeps its name";
    EXPECT_EQ(t.node(u).parent, home);

    // The old contents are orphans: valid ids, unflagged, unreachable.
    for (NodeId old = 0; old < n; ++old) {
        // Only what was below u is orphaned; u itself stays live because the graft reuses its
        // node.
        if (!before.is_ancestor(u, old)) continue;
        EXPECT_FALSE(t.is_live(old)) << old;
        EXPECT_EQ(t.node(old).flags, before.node(old).flags);
    }
    expect_consistent(t);
}

TEST(TreeReplace, ShrunkFolderLowersAncestorsStoppingAtZero) {
    Tree t = build_tree({dir("/", {dir("home", {dir("u", {file("movie.mkv", 5 * GB, 5 * GB)}), file("n", 3)})})});
    const NodeId root = find(t, "/"), home = find(t, "/home"), u = find(t, "/home/u");
    // An ancestor whose stored size is already below the difference ends at 0.
    t.nodes[root].disk_bytes = 3 * GB;
    t.nodes[root].apparent_bytes = 2 * GB;
    const Tree before = t;
    Tree fresh = build_tree({dir("/home/u", {file("movie.mkv", 1 * GB, 1 * GB)})});

    // The folder shrinks by 4 GB. /home and node 0 go from 5 GB + 3 to 1 GB + 3, while the root in
    // between stops at 0. Node 0 still loses the full 4 GB, so the clamping of one ancestor does
    // not reduce what the next one loses.
    ASSERT_EQ(t.replace_subtree(u, fresh), std::nullopt);

    EXPECT_EQ(t.node(u).disk_bytes, 1 * GB);
    EXPECT_EQ(t.node(home).disk_bytes, before.node(home).disk_bytes - 4 * GB);
    EXPECT_EQ(t.node(home).apparent_bytes, before.node(home).apparent_bytes - 4 * GB);
    EXPECT_EQ(t.node(0).disk_bytes, before.node(0).disk_bytes - 4 * GB);
    EXPECT_EQ(t.node(root).disk_bytes, 0u);
    EXPECT_EQ(t.node(root).apparent_bytes, 0u);
}

// A folder found to be a link or a file now is what the scan shows of such an entry: it takes the fresh
// root's kind and sizes, its old contents leave, the folders above and the counters follow.
TEST(TreeReplace, FolderNowOfAnotherKindTakesIt) {
    for (Kind kind : {Kind::Symlink, Kind::File, Kind::Other}) {
        Tree t = sample();
        add_error(t, find(t, "/home/u/media"), ErrorKind::Other);
        const NodeId u = find(t, "/home/u"), home = find(t, "/home");
        const Tree before = t;
        Tree fresh = build_tree({leaf("/home/u", kind, 7)});

        ASSERT_EQ(t.replace_subtree(u, fresh), std::nullopt) << static_cast<int>(kind);

        EXPECT_EQ(t.node(u).node_kind(), kind);
        EXPECT_EQ(t.node(u).child_count, 0u);
        EXPECT_EQ(t.node(u).disk_bytes, 7u);
        // 17661 - 17660 + 7 leaves 8: the one byte of x and the 7 of the new entry.
        EXPECT_EQ(t.node(home).disk_bytes, before.node(home).disk_bytes - before.node(u).disk_bytes + 7);
        // u still counts as a node next to x, though nothing is left below it.
        EXPECT_EQ(t.node(home).descendants, 2u);
        EXPECT_TRUE(t.errors.empty());
        expect_consistent(t);
    }
}

TEST(TreeReplace, GrownFolderRaisesAncestorsAndCountsKinds) {
    Tree t = sample();
    const NodeId docs = find(t, "/home/u/docs"), u = find(t, "/home/u");
    const Tree before = t;
    // Old docs: 2 files, a link, an other. New docs: 1 file, 2 folders with 3 files and 2 links.
    Tree fresh = build_tree({dir("/home/u/docs",
                                 {file("a.pdf", 400),
                                  dir("new", {file("b", 1000), leaf("l1", Kind::Symlink), leaf("l2", Kind::Symlink)}, 8),
                                  dir("more", {file("c", 2), file("d", 3)}, 8)},
                                 50)});

    ASSERT_EQ(t.replace_subtree(docs, fresh), std::nullopt);

    // docs is a folder before and after, so it cancels out and dirs rises just by the two new
    // subfolders.
    EXPECT_EQ(t.files, before.files - 2 + 4);
    EXPECT_EQ(t.dirs, before.dirs + 2);
    EXPECT_EQ(t.symlinks, before.symlinks - 1 + 2);
    EXPECT_EQ(t.others, before.others - 1);
    ASSERT_GT(fresh.node(1).disk_bytes, before.node(docs).disk_bytes);
    // The new docs weighs 50 + 400 + 1008 + 13 = 1471 against 550, so u has to grow by 921.
    const uint64_t grow = fresh.node(1).disk_bytes - before.node(docs).disk_bytes;
    EXPECT_EQ(t.node(u).disk_bytes, before.node(u).disk_bytes + grow);
    // u had 9 descendants; 4 old ones leave docs and 8 fresh ones arrive, which makes 13.
    EXPECT_EQ(t.node(u).descendants, before.node(u).descendants - 4 + 8);
    // Grown past its siblings, it still keeps its place in its parent's range.
    EXPECT_EQ(t.children(u), before.children(u));
    expect_consistent(t);
}

TEST(TreeReplace, ErrorsAndUnreadableFlagFollowTheRescan) {
    Tree t = sample();
    const NodeId x = find(t, "/home/x"), docs = find(t, "/home/u/docs"), pdf = find(t, "/home/u/docs/a.pdf");
    add_error(t, x, ErrorKind::Other);
    add_error(t, docs, ErrorKind::PermissionDenied);
    add_error(t, pdf, ErrorKind::NotFound);

    // Readable now, one file below fails.
    Tree fresh = build_tree({dir("/home/u/docs", {file("a.pdf", 400), file("b.txt", 10)}, 50)});
    // The 400-byte a.pdf sorts first and takes id 2, so id 3 is b.txt. It lands at 3 + 13 - 2 = 14
    // in the target tree.
    add_error(fresh, 3, ErrorKind::NotFound);
    const uint32_t n = t.size();
    ASSERT_EQ(t.replace_subtree(docs, fresh), std::nullopt);
    EXPECT_FALSE(t.node(docs).has(UNREADABLE));
    EXPECT_EQ(error_nodes(t), (std::vector<NodeId>{x, 3 + n - 2})) << "old ones dropped, fresh ones appended";
    EXPECT_EQ(t.errors.back().kind, ErrorKind::NotFound);
    expect_consistent(t);

    // Unreadable now: the target gains the flag and carries the fresh root's error.
    Tree failed = build_tree({with_flags(dir("/home/u/docs", {}, 50), UNREADABLE)});
    // The error is entered by hand on the fresh root, so the count has to be set as well; the flag
    // came from with_flags. Id 1 is not copied, so this error must end up on docs itself.
    failed.errors.push_back(NodeError{1, ErrorKind::PermissionDenied});
    failed.error_count = 1;
    ASSERT_EQ(t.replace_subtree(docs, failed), std::nullopt);
    EXPECT_TRUE(t.node(docs).has(UNREADABLE));
    EXPECT_EQ(error_nodes(t), (std::vector<NodeId>{x, docs}));
    EXPECT_EQ(t.errors.back().kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(t.node(docs).child_count, 0u);
    EXPECT_EQ(t.node(docs).first_child, 0u);
    EXPECT_TRUE(t.children(docs).empty());
    expect_consistent(t);
}

TEST(TreeReplace, OnlyLiveRootsCount) {
    // A fresh tree whose first root was removed: its one live root sits at id 2.
    Tree fresh = build_tree({dir("/gone", {file("g", 100)}), dir("/home/u", {dir("s", {file("f", 7)}), file("k", 2)})});
    // /gone has id 1 because its 100 bytes sort ahead of the other root's 9. Removing it leaves a
    // fresh tree whose live root is not at the usual id.
    fresh.remove(1);
    Tree t = sample();
    const NodeId u = find(t, "/home/u");
    const uint32_t n = t.size();
    ASSERT_EQ(t.replace_subtree(u, fresh), std::nullopt);
    EXPECT_EQ(t.path(find(t, "/home/u/s/f")), "/home/u/s/f");
    // Checks every appended node, reachable or not: its parent must be the target or another
    // appended node.
    for (NodeId id = n; id < t.size(); ++id)
        EXPECT_TRUE(t.node(id).parent == u || t.node(id).parent >= n) << "grafted node " << id << " links outside";
    // The three are s, f and k; g went with the dead root.
    EXPECT_EQ(t.node(u).descendants, 3u);
    for (NodeId id = 0; id < t.size(); ++id)
        if (t.is_live(id)) {
            EXPECT_NE(t.path(id).substr(0, 5), "/gone") << "the dead root stays out of reach: " << id;
        }
    expect_consistent(t);
}

TEST(TreeReplace, RemoveAndGraftAgainStayConsistent) {
    Tree t = sample();
    const NodeId u = find(t, "/home/u");
    Tree fresh = build_tree({dir("/home/u", {dir("m", {file("a", 10), file("b", 20)}, 4), file("c", 30)}, 10)});
    ASSERT_EQ(t.replace_subtree(u, fresh), std::nullopt);
    // Removing a takes m from 34 to 24 bytes, so the next graft has to work out its difference
    // from the reduced size and not from what was first grafted.
    t.remove(find(t, "/home/u/m/a"));
    expect_consistent(t);
    EXPECT_EQ(t.node(u).descendants, 3u);
    ASSERT_EQ(t.replace_subtree(find(t, "/home/u/m"), build_tree({dir("/home/u/m", {file("z", 99)}, 4)})),
              std::nullopt);
    // Own blocks of u, own blocks of m, then z and c: 143 in all.
    EXPECT_EQ(t.node(u).disk_bytes, 10u + 4 + 99 + 30);
    EXPECT_EQ(t.node(u).descendants, 3u);
    expect_consistent(t);
}

TEST(TreeReplace, LimitsStopTheGraftAndLeaveTheTree) {
    Tree base = sample();
    const NodeId u = find(base, "/home/u");
    Tree fresh = build_tree({dir("/home/u", {dir("s", {file("f", 1), file("g", 2)}), file("h", 3)})});
    // The 2 stands for the fresh node 0 and root, which are not copied. Here n is 13 and added is
    // 4.
    const uint64_t n = base.size(), added = fresh.size() - 2;
    uint64_t last_offset = 0;
    // Finds the highest name offset a copied node would get once the fresh names follow the old
    // ones.
    for (NodeId x = 2; x < fresh.size(); ++x)
        last_offset = std::max<uint64_t>(last_offset, base.names.size() + fresh.node(x).name_offset);

    struct Case {
        const char* what;
        GraftLimits limits;
        const char* message;  // nullptr: the graft goes through
    };
    // Both limits are inclusive: 17 nodes pass a limit of 17 and fail at 16. The limit of 12 lies
    // below the 13 nodes already present, where computing the remaining room as an unsigned
    // difference would wrap. UINT32_MAX keeps the other limit out of play.
    const std::vector<Case> cases{
        {"node count one past", {n + added - 1, UINT32_MAX}, "more than 4 billion entries"},
        {"node count already past", {n - 1, UINT32_MAX}, "more than 4 billion entries"},
        {"node count at the limit", {n + added, UINT32_MAX}, nullptr},
        {"name offset one past", {UINT32_MAX, last_offset - 1}, "name buffer exceeds 4 GiB"},
        {"name offset at the limit", {UINT32_MAX, last_offset}, nullptr},
    };
    for (const Case& c : cases) {
        Tree t = base;
        if (!c.message) {
            EXPECT_EQ(t.replace_subtree(u, fresh, c.limits), std::nullopt) << c.what;
            EXPECT_EQ(t.size(), n + added) << c.what;
            continue;
        }
        try {
            (void)t.replace_subtree(u, fresh, c.limits);
            ADD_FAILURE() << c.what << ": no LimitError";
        } catch (const LimitError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        // Holds only if the limits are checked before the first node, name or counter is changed.
        expect_same(t, base);
    }
}

TEST(TreeCopy, CopyForGraftIsEqualAndGraftsWithoutGrowing) {
    Tree t = sample();
    add_error(t, find(t, "/home/u/media"), ErrorKind::PermissionDenied);
    Tree fresh = build_tree({dir("/home/u", {dir("s", {file("f", 1)}), file("g", 2)})});
    // g with 2 bytes sorts before s with 1, so id 3 is the folder s. Its error gives the graft
    // something to append to the list too.
    add_error(fresh, 3, ErrorKind::NotFound);
    Tree c = t.copy_for_graft(fresh);
    expect_same(c, t);

    // Storage moves when a container outgrows its capacity, so unchanged addresses after the graft
    // show that the copy had reserved room for the fresh nodes and names.
    const Node* nodes = c.nodes.data();
    const char* names = c.names.data();
    ASSERT_EQ(c.replace_subtree(find(c, "/home/u"), fresh), std::nullopt);
    EXPECT_EQ(c.nodes.data(), nodes);
    EXPECT_EQ(c.names.data(), names);
    EXPECT_EQ(t.size(), sample().size()) << "the source is untouched";
    expect_consistent(c);
}
