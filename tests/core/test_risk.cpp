/*
 * Checks how a node is judged to be embedded in installed software: by a protected path, by a
 * protected name on the way to it, or by program folders and program files near it. Most trees are
 * built in memory, and find turns a chain of names into the node to ask about. The rule table puts
 * each question to both a reused Classifier and the classify function, which must agree. The last
 * test uses real folders, links and the working folder, because there the roots have to be
 * resolved on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/risk.h"
#include "support/env.h"
#include "support/tree_builder.h"

using namespace qorv;
using namespace qorv::testing;

namespace {

// The node reached from node 0 by following child names.
NodeId find(const Tree& t, std::initializer_list<std::string_view> names) {
    // The first name is a scan root as it was given, so it may hold slashes, such as
    // "/usr/share/doc"; each later name is one level.
    NodeId cur = 0;
    for (std::string_view n : names) {
        NodeId next = NO_NODE;
        for (NodeId c : t.children(cur))
            if (t.name(c) == n) next = c;
        if (next == NO_NODE) ADD_FAILURE() << "no child " << n;
        cur = next;
    }
    return cur;
}

Entry symlink(std::string name) {
    Entry e = file(std::move(name), 0);
    e.kind = Kind::Symlink;
    return e;
}

// Changes the working folder for one test.
class ScopedCwd {
public:
    // The old folder is saved in the initializer, before the change. The working folder belongs to
    // the whole process, so the destructor puts it back even when a test leaves early.
    explicit ScopedCwd(const std::filesystem::path& to) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

}  // namespace

TEST(RiskRules, DefaultsFollowHome) {
    ScopedEnv env;
    // Without HOME there is no Steam entry, which leaves the ten fixed paths; setting it below
    // adds the eleventh at the end.
    env.unset("HOME");
    RiskRules r = RiskRules::defaults();
    const std::vector<std::string> system = {"/usr", "/bin", "/sbin", "/lib", "/lib64",
                                             "/opt", "/etc", "/boot", "/snap", "/var/lib"};
    EXPECT_EQ(r.paths, system);
    EXPECT_EQ(r.names, (std::vector<std::string>{"steamapps", "Epic Games", "GOG Games", "node_modules", ".git",
                                                 "site-packages", ".venv", "venv", ".cargo", ".rustup"}));
    EXPECT_EQ(r.program_dirs, (std::vector<std::string>{"bin", "lib", "libexec", "Frameworks"}));
    EXPECT_EQ(r.max_up, 3);

    env.set("HOME", "/home/u");
    r = RiskRules::defaults();
    ASSERT_EQ(r.paths.size(), 11u);
    EXPECT_EQ(r.paths.back(), "/home/u/.local/share/Steam");
    env.set("HOME", "/home/\xff");
    EXPECT_EQ(RiskRules::defaults().paths.back(), "/home/\xff/.local/share/Steam") << "raw bytes";
}

// The ending decides, in any ASCII case, and something must stand before it: ".exe" alone is no
// program. A version after the ending, as in "libfoo.so.1", rules a name out, while leading
// folders or a trailing slash do not.
TEST(RiskRules, IsProgram) {
    struct Case {
        const char* name;
        bool program;
    };
    const Case cases[] = {
        {"app.exe", true},     {"APP.EXE", true},    {"x.Dll", true},   {"lib.so", true},
        {"a.dylib", true},     {"d.sys", true},      {"addon.node", true}, {"libfoo.so.1", false},
        {".exe", false},       {"exe", false},       {"a.exe.bak", false}, {"a.ex", false},
        {"a.exe\xff", false},  {"dir/app.exe", true}, {"app.exe/", true},  {"a.", false},
        {"..", false},         {"a.\xc3\x89XE", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_program(c.name), c.program) << c.name;
}

TEST(Classify, Rules) {
    ScopedEnv env;
    // Keeps the default paths the same on every machine.
    env.unset("HOME");
    Tree t = build_tree({
        dir("/usr/share/doc", {file("x", 1)}),
        dir("/usrlocal", {file("x", 1)}),
        dir("/data", {
            dir("NODE_MODULES", {file("f", 1)}),
            file("node_modules", 1),
            dir(".git", {file("HEAD", 1)}),
            dir("app", {file("app.EXE", 1), file("copy", 1), symlink("tool.exe")}),
            dir("links", {symlink("tool.exe"), file("copy", 1)}),
            dir("bin", {dir("a", {dir("b", {file("file", 1), dir("c", {file("file", 1)})})})}),
            dir("up", {file("setup.exe", 1), dir("p", {dir("q", {file("f", 1), dir("r", {file("f", 1)})})})}),
            dir("a\xff" "b", {file("f", 1)}),
        }),
        file("/data2/tool.exe", 1),
        dir("/data3", {file("f", 1)}),
    });
    RiskRules rules = RiskRules::defaults();
    // These three bytes are U+FFFD in UTF-8, the character that replaces the invalid byte 0xFF in
    // the folder name. The literal is split because the hex escape would otherwise take in the "b"
    // that follows.
    rules.names.push_back("a\xEF\xBF\xBD" "b");
    const NodeId app_exe = find(t, {"/data", "app", "app.EXE"});

    struct Case {
        const char* name;
        NodeId node;
        bool embedded;
        // Nodes to be treated as if they were not there. With app.EXE left out, only the link
        // tool.exe still has a program's name beside "copy", and a link does not count.
        std::vector<NodeId> leave_out = {};
    };
    // The depth cases mark both sides of max_up = 3. For bin/a/b/file the folders looked at are b,
    // a and bin, so bin counts; for bin/a/b/c/file they are c, b and a, so it does not. The
    // setup.exe in "up" is reached from q/f and missed from r/f in the same way.
    const Case cases[] = {
        {"below a protected path", find(t, {"/usr/share/doc", "x"}), true},
        {"protected path compared by components", find(t, {"/usrlocal", "x"}), false},
        {"inside a protected name in any case", find(t, {"/data", "NODE_MODULES", "f"}), true},
        {"a file's own name does not count", find(t, {"/data", "node_modules"}), false},
        {"a folder's own name counts", find(t, {"/data", ".git"}), true},
        {"next to a program file", find(t, {"/data", "app", "copy"}), true},
        {"next to a program file that is left out", find(t, {"/data", "app", "copy"}), false, {app_exe}},
        {"a link named like a program does not count", find(t, {"/data", "links", "copy"}), false},
        {"great-grandparent named bin", find(t, {"/data", "bin", "a", "b", "file"}), true},
        {"four levels below bin", find(t, {"/data", "bin", "a", "b", "c", "file"}), false},
        {"program next to the grandparent", find(t, {"/data", "up", "p", "q", "f"}), true},
        {"program next to the great-grandparent", find(t, {"/data", "up", "p", "q", "r", "f"}), false},
        {"invalid UTF-8 folder name compared as replaced text", find(t, {"/data", "a\xff" "b", "f"}), true},
        {"a scan root is judged by its path and names only", find(t, {"/data3"}), false},
        {"node 0", 0, false},
    };
    // One classifier answers all cases, so an answer given with a node left out must not affect
    // later ones.
    Classifier classifier(t, rules);
    for (const Case& c : cases) {
        EXPECT_EQ(classifier.embedded(c.node, c.leave_out), c.embedded) << c.name;
        EXPECT_EQ(classify(t, c.node, c.leave_out, rules), c.embedded) << c.name;
    }

    // Zero levels turn off both the search for program files and the test of program folder names;
    // even a program in the same folder no longer counts.
    RiskRules no_levels = rules;
    no_levels.max_up = 0;
    EXPECT_FALSE(classify(t, find(t, {"/data", "app", "copy"}), {}, no_levels));
    EXPECT_FALSE(classify(t, find(t, {"/data", "bin", "a", "b", "file"}), {}, no_levels));

    // Empty lists turn off the path, name and folder tests; program files next to a copy still count.
    RiskRules none;
    for (NodeId id : {find(t, {"/usr/share/doc", "x"}), find(t, {"/data", "NODE_MODULES", "f"}),
                      find(t, {"/data", ".git"}), find(t, {"/data", "bin", "a", "b", "file"})})
        EXPECT_FALSE(classify(t, id, {}, none)) << t.path(id);
    // Also shows that default rules look up at least one level, since max_up = 0 gave false for
    // this same node.
    EXPECT_TRUE(classify(t, find(t, {"/data", "app", "copy"}), {}, none));
}

TEST(Classify, RemovedProgramNeighbourDoesNotCount) {
    Tree t = build_tree({dir("/data", {dir("app", {file("app.exe", 5), file("copy", 1)})})});
    NodeId copy = find(t, {"/data", "app", "copy"});
    // With the lists empty, the program file next door is the only thing that can match. The first
    // check proves that it does, so the second shows the effect of the removal.
    RiskRules rules;
    EXPECT_TRUE(classify(t, copy, {}, rules));
    t.remove(find(t, {"/data", "app", "app.exe"}));
    EXPECT_FALSE(classify(t, copy, {}, rules));
}

// Roots typed relative or through a link are compared in their resolved form as well.
TEST(Classify, RootsAreResolved) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.path() / "real/node_modules/pkg");
    std::filesystem::create_directory_symlink("/usr/share", tmp.path() / "to-usr");
    std::filesystem::create_directory_symlink(tmp.path() / "real", tmp.path() / "protected-link");
    RiskRules rules;  // no names, no program folders: only the rule under test can match
    rules.paths = {"/usr"};

    {
        // The working folder must be set before the roots are resolved: "." then stands for
        // /usr/share and "doc" for /usr/share/doc, both below /usr.
        ScopedCwd cwd("/usr/share");
        Tree t = build_tree({dir(".", {file("x", 1)}), dir("doc", {file("y", 1)})});
        Classifier c(t, rules);
        EXPECT_TRUE(c.embedded(find(t, {".", "x"})));
        EXPECT_TRUE(c.embedded(find(t, {"doc", "y"})));
        EXPECT_TRUE(c.embedded(find(t, {"."})));
    }
    {
        Tree t = build_tree({dir(tmp.str("to-usr"), {file("x", 1)})});
        EXPECT_TRUE(classify(t, find(t, {tmp.str("to-usr"), "x"}), {}, rules));
    }
    {
        // The other way round: here the protected path is the link and the root is its real
        // target, so the rule's path needs resolving too.
        RiskRules by_link;
        by_link.paths = {tmp.str("protected-link")};
        Tree t = build_tree({dir(tmp.str("real"), {file("x", 1)})});
        EXPECT_TRUE(classify(t, find(t, {tmp.str("real"), "x"}), {}, by_link));
    }
    {
        RiskRules names;
        names.names = {"node_modules"};
        // The name node_modules appears nowhere in the tree, only in the resolved path of ".".
        ScopedCwd cwd(tmp.path() / "real/node_modules/pkg");
        Tree t = build_tree({dir(".", {file("index.js", 1)})});
        EXPECT_TRUE(classify(t, find(t, {".", "index.js"}), {}, names));
    }
    {
        // A root that no longer exists keeps the rules on its name as scanned.
        Tree t = build_tree({dir(tmp.str("gone"), {file("x", 1)})});
        EXPECT_FALSE(classify(t, find(t, {tmp.str("gone"), "x"}), {}, rules));
    }
}
