/*
 * Compares an in-process reader of Git's index with Git's own answers. The reader takes a work
 * tree and a list of paths, and either answers with one tracked flag per path, hands the question
 * to Git, or reports that Git would fail. The tests build real repositories with the git program,
 * then bend them through Git commands, config lines or byte edits of the index. After most byte
 * edits the closing SHA-1 is recomputed, so that the edit itself and not a broken checksum decides
 * the verdict. The index parser and the config check are also called directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/clean/dev_checks.h"
#include "core/clean/git_index.h"
#include "core/clean/process.h"
#include "core/clean/sha1.h"
#include "support/env.h"

namespace qorv {
namespace {

namespace fs = std::filesystem;
using cleaner::IndexReader;
using cleaner::IndexVerdict;
using testing::ScopedEnv;
using testing::TempDir;

// A failed ASSERT returns from this function only: the test is marked as failed, but its caller
// goes on to the next step.
void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
// Exit status, for commands expected to fail.
int sh_status(const std::string& cmd) { return WEXITSTATUS(std::system((cmd + " >/dev/null 2>&1").c_str())); }

// The temporary HOME holds no identity, so commits get one here, and the fixed branch name is what
// a later checkout of main relies on. The trailing space matters, since arguments are appended
// directly.
const std::string GIT = "git -c user.email=t@t -c user.name=t -c init.defaultBranch=main ";

// What Git itself answers for one path, run as the search runs it.
enum class GitSays { No, Yes, Failed };
// Any output means that at least one entry lies at or below the path, so a folder counts as
// tracked through its files. A run that did not succeed is kept apart from No, or a broken
// repository would look like an untracked path.
GitSays git_says(const std::string& work_tree, const std::string& rel) {
    process::Command c = cleaner::git_command({"-C", work_tree, "ls-files", "-z", "--", rel});
    c.mode = process::Mode::Capture;
    c.timeout = std::chrono::seconds(10);
    process::RunResult r = process::run(c);
    if (!r.succeeded()) return GitSays::Failed;
    return r.output.empty() ? GitSays::No : GitSays::Yes;
}

// Reads a big-endian number: bytes 00 00 01 02 give 258. Going through unsigned char keeps bytes
// from 0x80 up from turning negative. The caller makes sure that four bytes are there.
uint32_t be32_at(const std::string& d, size_t at) {
    const auto* u = reinterpret_cast<const unsigned char*>(d.data() + at);
    return uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
}

const std::string BAD_NAME = "bad\xff\xfename";  // not UTF-8
const std::string LONG_DIR = "long/" + std::string(250, 'd') + "/" + std::string(250, 'e');

// Each test gets its own HOME, so that neither Git nor the reader sees this machine's settings.
class GitIndex : public ::testing::Test {
public:
    // Must run before any Git command. It only settles the path of the repository; each test
    // creates it with init().
    void SetUp() override {
        env.set("HOME", home.str()).unset("XDG_CONFIG_HOME");
        repo = tmp.str("repo");
    }
    void init() { sh(GIT + "init -q '" + repo + "'"); }
    void git(const std::string& args) { sh(GIT + "-C '" + repo + "' " + args); }
    void write(const std::string& rel, const std::string& content = "x") { tmp.write("repo/" + rel, content); }
    // git() puts the program and the folder in front of the first command only, so the one after
    // && has to bring its own.
    void commit_all() { git("add -A && " + GIT + "-C '" + repo + "' commit -q -m c"); }
    std::string index_path() const { return repo + "/.git/index"; }

    TempDir tmp, home;
    ScopedEnv env;
    std::string repo;
};

// A repository with every kind of entry `ls-files` lists: conflicts, intent-to-add, skip-worktree,
// a submodule entry, names with spaces and invalid UTF-8, a name longer than the 12-bit length field.
void build_rich(GitIndex& t) {
    t.init();
    t.write("conflict/f", "base");
    t.write("node_modules2/f");
    t.write("a/b/c/file");
    t.write("dir with space/f");
    t.write(BAD_NAME + "/f");
    t.write("skip/f");
    t.write("file");
    t.write("Cased/f");
    // Git tracks the link itself and does not follow it: "link" is tracked while "link/x" is not.
    fs::create_symlink("a", t.tmp.path() / "repo/link");
    t.commit_all();
    // Both branches change conflict/f from the same base, so the merge has to fail. The index then
    // holds three entries for one path, which must still give a single yes.
    t.git("checkout -q -b side");
    t.write("conflict/f", "side");
    t.commit_all();
    t.git("checkout -q main");
    t.write("conflict/f", "main");
    t.commit_all();
    EXPECT_NE(sh_status(GIT + "-C '" + t.repo + "' merge -q side"), 0);  // leaves stages 1 to 3
    t.write("ita/f");
    // The index edits from here on come after the last commit_all(): its add -A would turn this
    // entry into an ordinary one and drop the entries below that have no file on disk.
    t.git("add -N ita/f");
    t.git("update-index --skip-worktree skip/f");
    // With the file gone from disk, only the index can tell that skip/f is tracked.
    fs::remove(t.tmp.path() / "repo/skip/f");
    const std::string blob = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";  // the empty blob
    // Mode 160000 marks a submodule and 100644 a plain file. Neither path exists in the work tree.
    t.git("update-index --add --cacheinfo 160000," + blob + ",sub");
    t.git("update-index --add --cacheinfo 100644," + blob + ",'" + LONG_DIR + "/f'");
}

// Tracked paths mixed with near misses: names that are only a prefix of a tracked one
// ("node_module", "conf"), a path below a file, a name differing in case alone, and "n*", which
// would match node_modules2 if it were taken as a pattern.
const std::vector<std::string> CANDIDATES = {
    "node_modules", "node_modules2", "node_module", "n*", "a", "a/b", "a/b/c", "a/b/c/file", "a/x", "dir with space",
    "dir", BAD_NAME, "bad", "skip", "ita", "conflict", "conf", "file", "file/x", "link", "link/x", "sub", "Cased",
    "cased", "long", "long/" + std::string(250, 'd'), LONG_DIR, "missing", "a/b/c/file/deeper",
};

// The reader must say exactly what Git says, for every index version Git writes.
TEST_F(GitIndex, AnswersAsGitDoesForEveryIndexVersion) {
    build_rich(*this);
    struct Case {
        const char* name;
        std::string setup;  // git arguments
    };
    // The cases run in order on one repository and build on each other: the untracked cache is
    // added to the version 4 index left by the case before.
    const Case cases[] = {
        {"version 2 (raised to 3 by the extended flags)", "update-index --index-version 2"},
        {"version 3", "update-index --index-version 3"},
        {"version 4, prefix-compressed", "update-index --index-version 4"},
        {"version 4 with an untracked cache", "update-index --untracked-cache"},
    };
    // The fixture holds what it claims: Git lists exactly these.
    const std::set<std::string> listed = {"node_modules2", "a", "a/b", "a/b/c", "a/b/c/file", "dir with space", BAD_NAME,
                                          "skip", "ita", "conflict", "file", "link", "sub", "Cased", "long",
                                          "long/" + std::string(250, 'd'), LONG_DIR};
    for (const std::string& p : CANDIDATES) EXPECT_EQ(git_says(repo, p), listed.contains(p) ? GitSays::Yes : GitSays::No) << p;
    const IndexReader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        git(c.setup);
        const auto got = reader.answer(repo, CANDIDATES);
        ASSERT_EQ(got.verdict, IndexVerdict::Answered);
        for (size_t i = 0; i < CANDIDATES.size(); ++i) {
            SCOPED_TRACE(CANDIDATES[i]);
            const GitSays want = git_says(repo, CANDIDATES[i]);
            // Without this, a failing Git would compare as "not tracked" and agree with a reader
            // that says no.
            ASSERT_NE(want, GitSays::Failed);
            EXPECT_EQ(got.tracked[i], want == GitSays::Yes);
        }
    }
}

// Git writes no index until something is added. A missing index means that nothing is tracked,
// which is a full answer, unlike an index file that is there but empty.
TEST_F(GitIndex, FreshRepositoryWithoutIndex) {
    init();
    write("node_modules/x");
    ASSERT_FALSE(fs::exists(index_path()));
    const auto got = IndexReader().answer(repo, {"node_modules"});
    ASSERT_EQ(got.verdict, IndexVerdict::Answered);
    EXPECT_FALSE(got.tracked[0]);
    EXPECT_EQ(git_says(repo, "node_modules"), GitSays::No);
}

// Whatever this reader cannot be sure to read as Git does goes to Git.
TEST_F(GitIndex, LeavesUnusualRepositoriesToGit) {
    struct Case {
        const char* name;
        std::function<void(GitIndex&)> setup;
        std::vector<std::string> ask = {"node_modules"};
    };
    // Appends to the file init wrote, so a repeated [core] section adds to the first one. The text
    // is captured by value because the returned function runs after this call has ended.
    const auto config = [](const std::string& text) {
        return [text](GitIndex& t) { std::ofstream(t.repo + "/.git/config", std::ios::app) << text; };
    };
    const auto rewrite_index = [](std::function<void(std::string&)> edit, bool fix_sum) {
        return [edit, fix_sum](GitIndex& t) {
            std::string d = testing::read_file(t.index_path());
            edit(d);
            if (fix_sum) {
                // The last 20 bytes of an index are the SHA-1 of all bytes before them. The two
                // checksum cases pass false to keep their bad trailer.
                auto sum = Sha1::of(std::string_view(d).substr(0, d.size() - 20));
                d.replace(d.size() - 20, 20, reinterpret_cast<const char*>(sum.data()), 20);
            }
            std::ofstream(t.index_path(), std::ios::binary | std::ios::trunc) << d;
        };
    };
    const auto add_extension = [](std::string sig) {
        // An extension is a four-byte signature, a big-endian length (here 4) and that many bytes,
        // placed before the checksum. Git may skip an unknown one only if its signature starts
        // with a capital, so "zzzz" is required. The explicit 8 keeps the zero bytes in the
        // string.
        return [sig](std::string& d) { d.insert(d.size() - 20, sig + std::string("\0\0\0\4abcd", 8)); };
    };
    const Case cases[] = {
        {"split index", [](GitIndex& t) { t.git("update-index --split-index"); }},
        {"sparse index", [](GitIndex& t) { t.git("sparse-checkout set --cone --sparse-index a"); }},
        {"case-insensitive matching", config("[core]\n\tignorecase = true\n")},
        {"precomposed names", config("[core]\n\tprecomposeUnicode\n")},
        {"included settings", config("[include]\n\tpath = other\n")},
        {"a work tree elsewhere", config("[core]\n\tworktree = /tmp\n")},
        {"bare", config("[core]\n\tbare = true\n")},
        {"continued line", config("[user]\n\tname = a \\\n b\n")},
        {"unknown section", config("[qorvtest]\n\tx = 1\n")},
        {"settings per work tree", config("[extensions]\n\tworktreeConfig = true\n")},
        {"checksum broken", rewrite_index([](std::string& d) { d[d.size() - 1] ^= 1; }, false)},
        {"zero trailer", rewrite_index([](std::string& d) { d.replace(d.size() - 20, 20, std::string(20, '\0')); }, false)},
        {"required extension", rewrite_index(add_extension("zzzz"), true)},
        {"entries out of order",
         rewrite_index([](std::string& d) {
             // Swapping the first letters puts b/f before a/f while all lengths stay the same, so
             // only the sort order is broken.
             const size_t a = d.find("a/f"), b = d.find("b/f");
             std::swap(d[a], d[b]);
         }, true)},
        {"extended flags in a version 2 index", rewrite_index([](std::string& d) { d[12 + 62 - 2] |= 0x40; }, true)},
        {"not owned by us", [](GitIndex& t) { ASSERT_EQ(::lchown(t.repo.c_str(), 65534, 65534), 0); }},
        {"path inside a submodule entry",
         [](GitIndex& t) { t.git("update-index --add --cacheinfo 160000,e69de29bb2d1d6434b8b29ae775ad8c2e48c5391,sub"); },
         {"node_modules", "sub/node_modules"}},
        {"user settings", [](GitIndex& t) { std::ofstream(t.home.str(".gitconfig")) << "[core]\n\tignorecase = true\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving the folder to another user takes root, so other users skip this case.
        if (std::string(c.name) == "not owned by us" && ::geteuid() != 0) continue;
        // Each case spoils the repository or the user's settings, so both start afresh.
        fs::remove_all(repo);
        fs::remove(home.str(".gitconfig"));
        init();
        write("a/f");
        write("b/f");
        write("node_modules/x");
        commit_all();
        // Comes after the commit, because some of these settings would stop the building itself:
        // with core.bare set, git add refuses to run.
        c.setup(*this);
        EXPECT_EQ(IndexReader().answer(repo, c.ask).verdict, IndexVerdict::AskGit);
    }
}

// A sparse index keeps whole folders as single entries that Git expands from its objects, whether or not
// the extension announcing them is there: the reader leaves such an index to Git.
TEST_F(GitIndex, SparseDirectoryEntriesGoToGit) {
    struct Case {
        const char* name;
        // The offset is that of the signature; the size is the length of the data, without the 8
        // bytes of signature and length before it.
        std::function<void(std::string&, size_t at, size_t size)> edit;  // the "sdir" extension's place
    };
    const Case cases[] = {
        {"extension kept", [](std::string&, size_t, size_t) {}},
        {"extension removed", [](std::string& d, size_t at, size_t size) { d.erase(at, 8 + size); }},
        {"extension renamed", [](std::string& d, size_t at, size_t) { d[at] = 'S'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(repo);
        init();
        write("a/f");
        write("web/node_modules/x");
        commit_all();
        git("sparse-checkout set --cone --sparse-index a");
        // Settings the reader takes as plain, so that only the index itself can send it to Git.
        git("config --unset extensions.worktreeConfig");
        fs::remove(repo + "/.git/config.worktree");
        std::string d = testing::read_file(index_path());
        // The search starts behind the "web/" entry, as extensions follow the entries.
        const size_t at = d.find("sdir", d.find("web/") + 4);
        ASSERT_NE(at, std::string::npos);
        c.edit(d, at, be32_at(d, at + 4));
        auto sum = Sha1::of(std::string_view(d).substr(0, d.size() - 20));
        d.replace(d.size() - 20, 20, reinterpret_cast<const char*>(sum.data()), 20);
        std::ofstream(index_path(), std::ios::binary | std::ios::trunc) << d;

        // The index holds just "web/" for the whole folder. A plain search for web/node_modules
        // would find nothing and wrongly say no, which is why the verdict below must be AskGit.
        ASSERT_EQ(git_says(repo, "web/node_modules"), GitSays::Yes);
        EXPECT_EQ(IndexReader().answer(repo, {"web/node_modules"}).verdict, IndexVerdict::AskGit);
    }
}

// An index without a header Git accepts makes Git refuse the work tree, whatever else it holds: the
// reader says "fails" without starting Git, and Git indeed fails there.
TEST_F(GitIndex, IndexesGitRefuses) {
    struct Case {
        const char* name;
        std::string content;
    };
    // The smallest index is a 12-byte header (signature, version, entry count) and a 20-byte hash.
    // The signature and version cases have exactly these 32 bytes, so their length is not what
    // fails. Their hash is wrong too, yet a wrong hash alone gives AskGit, so the header has to be
    // judged first.
    const Case cases[] = {
        {"empty", ""},
        {"shorter than a header and a hash", std::string("DIRC\0\0\0\2\0\0\0\0", 12)},
        {"other signature", std::string("XIRC\0\0\0\2\0\0\0\0", 12) + std::string(20, '\1')},
        {"version 1", std::string("DIRC\0\0\0\1\0\0\0\0", 12) + std::string(20, '\1')},
        {"version 5", std::string("DIRC\0\0\0\5\0\0\0\0", 12) + std::string(20, '\1')},
        {"random bytes", std::string("\x8f\x11\x03garbage that is no index at all......", 40)},
    };
    init();
    write("node_modules/x");
    commit_all();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(index_path(), std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(IndexReader().answer(repo, {"node_modules"}).verdict, IndexVerdict::GitFails);
        EXPECT_EQ(git_says(repo, "node_modules"), GitSays::Failed);
    }
}

// Every truncation of a real index, with its checksum made to fit, is either refused or read as the
// same entries: a cut never makes the reader see fewer or other paths than the file holds.
TEST_F(GitIndex, TruncatedIndexesNeverLoseEntries) {
    build_rich(*this);
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        git("update-index --index-version " + std::to_string(version));
        const std::string whole = testing::read_file(index_path());
        std::vector<std::string> all;
        ASSERT_EQ(cleaner::parse_index(whole, [&](const cleaner::IndexEntry& e) { all.emplace_back(e.path); }),
                  cleaner::IndexParse::Ok);
        ASSERT_GT(all.size(), 8u);
        // Stops short of the full body: a file of 100 bytes has 80 before its hash, and the cuts
        // run from 0 to 79.
        for (size_t cut = 0; cut + 20 < whole.size(); ++cut) {
            std::string d = whole.substr(0, cut);
            auto sum = Sha1::of(d);
            d.append(reinterpret_cast<const char*>(sum.data()), 20);
            std::vector<std::string> seen;
            auto r = cleaner::parse_index(d, [&](const cleaner::IndexEntry& e) { seen.emplace_back(e.path); });
            // Ok is possible where the cut takes nothing but extension data. Any other result is a
            // refusal, which is fine at every cut.
            if (r == cleaner::IndexParse::Ok) {
                EXPECT_EQ(seen, all) << "cut at " << cut;
            }
        }
    }
}

// Plain is claimed only for text that is fully understood. A quoted "false" is turned down
// although Git reads it as false, since a needless no merely sends the question to Git.
TEST(GitConfig, PlainOrNot) {
    struct Case {
        const char* text;
        bool plain;
    };
    // A key without a value means true in Git, so a lone "ignorecase" or "bare" counts as switched
    // on.
    const Case cases[] = {
        {"", true},
        {"[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = false\n\tlogallrefupdates = true\n", true},
        {"[remote \"origin\"]\n\turl = git@host:x.git # c\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
         "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n",
         true},
        {"; comment\n# comment\n[Core]\n\tIgnoreCase = false\n[user]\n\tname = \"A B\"\n", true},
        {"[extensions]\n\tobjectformat = sha1\n\tpartialclone = origin\n", true},
        {"[core]\n\tignorecase = true\n", false},
        {"[core]\n\tignorecase\n", false},
        {"[core]\n\tignorecase = \"false\"\n", false},
        {"[core]\n\tbare\n", false},
        {"[core]\n\trepositoryformatversion = 2\n", false},
        {"[core]\n\tworktree = ../w\n", false},
        {"[extensions]\n\tobjectformat = sha256\n", false},
        {"[includeIf \"gitdir:~/\"]\n\tpath = x\n", false},
        {"[core \"x\"]\n\tbare = false\n", false},
        {"[core] bare = true\n", false},
        {"key = value\n", false},
        {"[user\n\tname = x\n", false},
        {"\x01\x02\xff garbage", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleaner::config_is_plain(c.text), c.plain) << c.text;
    }
}

}  // namespace
}  // namespace qorv
