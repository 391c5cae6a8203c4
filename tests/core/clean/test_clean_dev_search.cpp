/*
 * Runs the detection of development data on trees built by hand, so the scanned folders need not
 * exist on disk. A helper compiles the built-in rules, calls detect and turns each candidate into
 * one line of text with path, rule id and reason numbers, which the tests compare with the lines
 * they expect. Trashes, protected places and global caches are passed in through WalkInput, by
 * node id or by path. The last test covers how a finished report drops findings once something has
 * been removed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/clean/dev_search.h"
#include "support/tree_builder.h"

namespace qorv {
namespace {

using namespace qorv::testing;

Entry f(std::string name) { return file(std::move(name), 4096); }

// "path rule-id reasons..." for each candidate of the walk, in walk order.
std::vector<std::string> walk(const Tree& tree, const cleaner::WalkInput& in = {}) {
    CleanOptions o;
    o.rules = default_rules();
    o.risk = RiskRules::defaults();
    // Gives the cache an entry among the infos and nothing more. Its path is in none of the trees;
    // a cache is found through the nodes in WalkInput.
    o.caches = {{"cargo-registry", "Cargo registry", "/not/resolved/here"}};
    auto compiled = Compiled::make(o);
    EXPECT_TRUE(compiled);
    std::vector<std::string> out;
    for (const auto& k : cleaner::detect(tree, *compiled, in)) {
        std::string line = tree.path(k.node) + " " + compiled->infos[k.info].id;
        // Reasons are written as the numbers of their enumerators, so a candidate with nothing
        // against it ends with the rule id.
        for (CleanReason r : k.reasons) line += " " + std::to_string(static_cast<int>(r));
        // Holds for each candidate: safe is set exactly when there is no reason against it.
        EXPECT_EQ(k.safe, k.reasons.empty());
        out.push_back(line);
    }
    return out;
}

// These suffixes repeat the enumerator values of CleanReason. If the order of that enum changes,
// they have to change with it.
const std::string NO_PROJECT = " 0", NO_MARKER = " 1", PROGRAM = " 2";

struct WalkCase {
    const char* name;
    Entry root;
    std::vector<std::string> expected;
};

// What lies in a trash is no project: the home trash (by node or when it is the scanned folder) and the
// top-directory trashes of the user are not entered; another user's or a look-alike is.
TEST(DevDetect, NothingInATrashIsListed) {
    // Trash folders in a top directory carry the user's number in their name, so the tree has to
    // be built with that of the user running the test.
    const std::string uid = std::to_string(::geteuid());
    auto project = [] { return dir("app", {f("Cargo.toml"), dir("target", {dir("debug")})}); };
    // Five copies of the same project, which differ only in where they lie. Three are in the
    // user's own trashes and must not appear; the one below 99999 belongs to another user and the
    // one in work to no trash, so these two remain.
    Tree t = build_tree({dir("h", {dir("Trash", {dir("files", {project()})}),
                                   dir(".Trash-" + uid, {dir("files", {project()})}),
                                   dir(".Trash", {dir(uid, {project()}), dir("99999", {project()})}),
                                   dir("work", {project()})})});
    cleaner::WalkInput in;
    for (NodeId n = 0; n < t.size(); ++n)
        if (t.path(n) == "h/Trash") in.trash_nodes.insert(n);
    std::vector<std::string> found = walk(t, in);
    // Sorted because this test is about which projects are found, not about the order of the walk.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"h/.Trash/99999/app/target rust-target",
                                               "h/work/app/target rust-target"}));
    // A top-directory trash right below a scan root, which is named by its whole path.
    Tree top = build_tree({dir("/mnt/.Trash", {dir(uid, {project()})})});
    EXPECT_TRUE(walk(top, {}).empty());
    Tree inside = build_tree({dir("/x/Trash/files", {project()})});
    in = {};
    // Here the scan starts inside the trash, so no node of the tree stands for the trash itself.
    // Only comparing the path of root node 1 with the prefix can tell.
    in.roots = {{1, "/x/Trash/files"}};
    in.trash_prefixes = {"/x/Trash"};
    EXPECT_TRUE(walk(inside, in).empty());
}

TEST(DevDetect, FixtureTable) {
    // Where several rules share a folder name, its content decides: with both projects present, a
    // target holding classes goes to maven-target although rust-target comes earlier in the list.
    // A program is looked for beside the candidate and in the folders above, three in all: for
    // p/a/b/c/target these are c, b and a, so lib.so in a counts, while in p/z/a/b/c/target it
    // lies in z, the fourth, and does not.
    const WalkCase cases[] = {
        {"rust target", dir("p", {f("Cargo.toml"), dir("target", {dir("debug")})}), {"p/target rust-target"}},
        {"target without project", dir("p", {dir("target", {dir("debug")})}), {"p/target rust-target" + NO_PROJECT}},
        {"maven target", dir("p", {f("pom.xml"), dir("target", {dir("classes")})}), {"p/target maven-target"}},
        {"both projects, maven content",
         dir("p", {f("Cargo.toml"), f("pom.xml"), dir("target", {dir("classes")})}),
         {"p/target maven-target"}},
        {"node_modules with project, no marker", dir("p", {f("package.json"), dir("node_modules", {dir("a")})}),
         {"p/node_modules node-modules" + NO_MARKER}},
        {"node_modules with marker, no project", dir("p", {dir("node_modules", {dir(".bin")})}),
         {"p/node_modules node-modules" + NO_PROJECT}},
        {"node_modules with neither is entered", dir("p", {dir("node_modules", {dir("x", {f("Cargo.toml"), dir("target", {dir("debug")})})})}),
         {"p/node_modules/x/target rust-target"}},
        {"nested node_modules not taken",
         dir("p", {dir("node_modules", {dir("node_modules", {dir(".bin")})})}), {}},
        {"pycache of pyc only", dir("p", {dir("__pycache__", {f("a.pyc"), f("b.pyc")})}),
         {"p/__pycache__ python-pycache"}},
        {"pycache with another file", dir("p", {dir("__pycache__", {f("a.pyc"), f("notes.txt")})}), {}},
        {"pycache with folders only", dir("p", {dir("__pycache__", {dir("x")})}), {}},
        {"build inside unmatched build",
         dir("p", {f("CMakeLists.txt"), dir("build", {dir("build", {f("CMakeCache.txt")})})}),
         {"p/build cmake-build" + NO_MARKER}},
        {"build in build only as cache tag",
         dir("p", {dir("build", {dir("build", {f("CACHEDIR.TAG")})})}), {"p/build/build cachedir-tag"}},
        {"cache tag", dir("p", {dir("cache", {f("CACHEDIR.TAG")})}), {"p/cache cachedir-tag"}},
        {"program beside", dir("p", {f("tool.EXE"), f("Cargo.toml"), dir("target", {dir("debug")})}),
         {"p/target rust-target" + PROGRAM}},
        {"program dir as grandparent",
         dir("p", {dir("bin", {dir("x", {f("Cargo.toml"), dir("target", {dir("debug")})})})}),
         {"p/bin/x/target rust-target" + PROGRAM}},
        {"program three levels up counts",
         dir("p", {dir("a", {f("lib.so"), dir("b", {dir("c", {f("Cargo.toml"), dir("target", {dir("debug")})})})})}),
         {"p/a/b/c/target rust-target" + PROGRAM}},
        {"program four levels up does not",
         dir("p", {dir("z", {f("lib.so"), dir("a", {dir("b", {dir("c", {f("Cargo.toml"), dir("target", {dir("debug")})})})})})}),
         {"p/z/a/b/c/target rust-target"}},
        {"root named target", dir("target", {dir("debug")}), {}},
        {"nothing below .git", dir("p", {dir(".git", {f("Cargo.toml"), dir("target", {dir("debug")}), dir("c", {f("CACHEDIR.TAG")})})}), {}},
        {"other device not entered",
         dir("p", {with_flags(dir("mnt", {dir("c", {f("CACHEDIR.TAG")})}), OTHER_DEVICE)}), {}},
        {"protected name entered for caches only",
         dir("p", {dir(".git", {}), dir("node_modules", {dir(".bin")}), dir("Steam", {})}),
         {"p/node_modules node-modules" + NO_PROJECT}},
        {"invalid UTF-8 names", dir("p\xff", {f("Cargo.toml"), dir("tar\xfe", {dir("debug")}), dir("target", {dir("debug")})}),
         {"p\xff/target rust-target"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t = build_tree({c.root});
        // Compares the whole list, order included, so an extra candidate fails a case just as a
        // missing one does.
        EXPECT_EQ(walk(t), c.expected);
    }
}

// Global caches are found by node, also inside protected places, and never at a scan root.
TEST(DevDetect, GlobalCachesByNode) {
    Tree t = build_tree({dir("home", {dir(".cargo", {dir("registry", {f("x")})})}), dir("reg", {f("y")})});
    NodeId home = 0, reg_root = 0;
    // The children of node 0 are the scan roots. The conditional picks the variable that is
    // assigned to, so each root lands in its own.
    t.for_each_child(0, [&](NodeId c) { (t.name(c) == "home" ? home : reg_root) = c; });
    NodeId cargo = t.children(home)[0];
    NodeId registry = t.children(cargo)[0];
    cleaner::WalkInput in;
    // Protecting home keeps the rules out of everything below it, yet the cache inside is still
    // expected.
    in.protected_nodes = {home};
    // 18 is the info of the first cache: 17 rules and the cache tag come before it. Both nodes are
    // given as caches, but reg_root is a scan root and so is missing from the result.
    in.caches = {{registry, 18}, {reg_root, 18}};
    EXPECT_EQ(walk(t, in), (std::vector<std::string>{"home/.cargo/registry cargo-registry"}));
}

TEST(CleanReportForget, AncestorsAndContents) {
    Tree t = build_tree({dir("p", {dir("a", {dir("node_modules", {f("x")})}), dir("b", {f("y")})})});
    auto id = [&](const std::string& path) {
        // Starts at 1, as node 0 stands above the scan roots. A path that is not in the tree gives
        // NO_NODE.
        for (NodeId n = 1; n < t.size(); ++n)
            if (t.path(n) == path) return n;
        return NO_NODE;
    };
    CleanReport base;
    base.findings.push_back({std::nullopt, {}, 0, 1, id("p/a/node_modules"), true, CleanKind::Rule});
    base.git_checked = true;
    struct Case {
        const char* removed;
        size_t left;
    };
    // The finding is p/a/node_modules. It goes when a folder above it, the folder itself or
    // something within it is removed, since its recorded content no longer holds in any of these.
    // Removing p/b, which lies beside it, leaves it alone.
    for (const Case& c : {Case{"p/a", 0}, Case{"p/a/node_modules", 0}, Case{"p/a/node_modules/x", 0}, Case{"p/b", 1}}) {
        SCOPED_TRACE(c.removed);
        // A copy for each case, because forget changes the report in place.
        CleanReport r = base;
        r.forget(t, {id(c.removed)});
        EXPECT_EQ(r.findings.size(), c.left);
        EXPECT_TRUE(r.git_checked);
    }
}

}  // namespace
}  // namespace qorv
