#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/clean/dev_checks.h"
#include "core/clean/dev_search.h"
#include "core/scan.h"
#include "support/env.h"
#include "support/fake_bin.h"
#include "support/rerun.h"
#include "support/tree_builder.h"

namespace qorv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeBin;
using testing::ScopedEnv;
using testing::TempDir;

const std::string SIGNATURE = "Signature: 8a477f597d28d172789f06886806bc55";

void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// A Git repository whose identity and hooks do not depend on the machine.
void git_init(const std::string& dir) {
    sh("git init -q '" + dir + "' && git -C '" + dir + "' -c user.email=t@t -c user.name=t commit -q --allow-empty -m init");
}
void git_commit_all(const std::string& dir) {
    sh("git -C '" + dir + "' add -A && git -C '" + dir + "' -c user.email=t@t -c user.name=t commit -q -m files");
}

struct Search {
    CleanReport report;
    std::vector<std::string> lines;  // "relative/path rule-id reasons..."
};

struct GitCounts {
    uint64_t calls, index_reads, index_refused;
};
GitCounts counts() {
    const auto& s = cleaner::git_stats();
    return {s.calls.load(), s.index_reads.load(), s.index_refused.load()};
}

Search search(const std::string& root, bool git_check = true, const std::vector<std::string>& excludes = {}) {
    ScanOptions so;
    so.roots = {root};
    so.excludes = excludes;
    auto tree = scan_blocking(so);
    EXPECT_TRUE(tree);
    auto shared = std::make_shared<const Tree>(std::move(tree).value());
    CleanOptions o;
    o.rules = default_rules();
    o.git_check = git_check;
    o.scan_excludes = excludes;
    auto job = start_clean_search(shared, o);
    EXPECT_TRUE(job);
    auto result = std::move(job).value().wait();
    EXPECT_TRUE(result);
    Search s{std::move(result).value(), {}};
    for (const auto& f : s.report.findings) {
        std::string line = shared->path(f.node).substr(root.size() + 1) + " " + s.report.infos[f.info].id;
        for (CleanReason r : f.reasons) line += " " + std::to_string(static_cast<int>(r));
        EXPECT_EQ(f.safe, f.reasons.empty());
        s.lines.push_back(line);
    }
    std::sort(s.lines.begin(), s.lines.end());
    return s;
}

TEST(CacheDirTag, OnlyARegularFileWithTheSignature) {
    struct Case {
        const char* name;
        std::string content;
        bool valid;
    };
    const Case cases[] = {
        {"exact", SIGNATURE, true},
        {"followed by more", SIGNATURE + "\n# made by a tool\n", true},
        {"42 bytes", SIGNATURE.substr(0, 42), false},
        {"other case", "signature: 8a477f597d28d172789f06886806bc55", false},
        {"leading space", " " + SIGNATURE, false},
        {"empty", "", false},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tmp.write(std::string(c.name) + "/CACHEDIR.TAG", c.content);
        EXPECT_EQ(cleaner::cachedir_tag_valid(tmp.str(c.name)), c.valid);
    }
    tmp.write("target/CACHEDIR.TAG", SIGNATURE);
    fs::create_directories(tmp.path() / "link");
    fs::create_symlink(tmp.path() / "target/CACHEDIR.TAG", tmp.path() / "link/CACHEDIR.TAG");
    EXPECT_FALSE(cleaner::cachedir_tag_valid(tmp.str("link")));
    fs::create_directories(tmp.path() / "fifo");
    ASSERT_EQ(::mkfifo(tmp.str("fifo/CACHEDIR.TAG").c_str(), 0644), 0);
    EXPECT_FALSE(cleaner::cachedir_tag_valid(tmp.str("fifo")));  // returns instead of waiting for a writer
    fs::create_directories(tmp.path() / "dir/CACHEDIR.TAG");
    EXPECT_FALSE(cleaner::cachedir_tag_valid(tmp.str("dir")));
    EXPECT_FALSE(cleaner::cachedir_tag_valid(tmp.str("missing")));
}

TEST(DevChecks, CacheTagFindingsAndProjectTime) {
    TempDir tmp;
    const std::string root = tmp.str("r");
    tmp.write("r/good/CACHEDIR.TAG", SIGNATURE);
    tmp.write("r/good/data", "x");
    tmp.write("r/fifo/data", "x");
    ASSERT_EQ(::mkfifo(tmp.str("r/fifo/CACHEDIR.TAG").c_str(), 0644), 0);
    tmp.write("r/bad/CACHEDIR.TAG", SIGNATURE.substr(0, 42));
    tmp.write("r/bad/data", "x");
    // The sibling from the future is ignored: the folder's own time decides.
    tmp.write("r/proj/Cargo.toml", "");
    tmp.write("r/proj/target/debug/x", "x");
    struct timespec future[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(std::time(nullptr) + 3 * 86400), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.str("r/proj/Cargo.toml").c_str(), future, AT_SYMLINK_NOFOLLOW), 0);
    struct timespec old[2] = {{0, UTIME_OMIT}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.str("r/proj/target").c_str(), old, 0), 0);

    Search s = search(root, false);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"good cachedir-tag", "proj/target rust-target"}));
    EXPECT_FALSE(s.report.git_checked);
    for (const auto& f : s.report.findings)
        if (f.kind == CleanKind::Rule) {
            EXPECT_EQ(f.mtime, 1000000u);
        }
}

// The project time reads a bounded number of entries however large the project is.
TEST(DevChecks, HugeProjectFolderEnds) {
    TempDir tmp;
    const std::string root = tmp.str("r");
    tmp.write("r/p/Cargo.toml", "");
    tmp.write("r/p/target/debug/x", "x");
    fs::create_directories(tmp.path() / "r/p/many");
    for (int i = 0; i < 100000; ++i) {
        std::string p = tmp.str("r/p/many/f" + std::to_string(i));
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    Search s = search(root, false);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"p/target rust-target"}));
    EXPECT_TRUE(s.report.findings[0].mtime.has_value());
}

// A repository of its own inside a candidate (a library checked out into node_modules, its commits
// nowhere else) makes the candidate unsafe, seen from the scanned names, with or without Git.
TEST(DevChecks, RepositoryInsideACandidate) {
    TempDir tmp;
    const std::string root = tmp.str("r");
    tmp.write("r/app/package.json", "{}");
    tmp.write("r/app/node_modules/.bin/x", "x");
    tmp.write("r/app/node_modules/.bin/x", "x");
    tmp.write("r/app/node_modules/mylib/index.js", "x");
    git_init(root + "/app/node_modules/mylib");
    git_commit_all(root + "/app/node_modules/mylib");
    // A linked work tree or a submodule has a ".git" file.
    tmp.write("r/site/package.json", "{}");
    tmp.write("r/site/node_modules/.bin/x", "x");
    tmp.write("r/site/node_modules/a/linked/.git", "gitdir: /elsewhere\n");
    // Names that only look alike.
    tmp.write("r/tool/package.json", "{}");
    tmp.write("r/tool/node_modules/.bin/x", "x");
    tmp.write("r/tool/node_modules/x/.github/workflow", "x");
    tmp.write("r/tool/node_modules/x/.gitignore", "x");
    for (bool git : {true, false}) {
        SCOPED_TRACE(git);
        EXPECT_EQ(search(root, git).lines,
                  (std::vector<std::string>{"app/node_modules node-modules 3", "site/node_modules node-modules 3",
                                            "tool/node_modules node-modules"}));
    }

    // A global cache may hold repositories of its own (a package index kept as one): never Tracked.
    using namespace qorv::testing;
    const Tree t = build_tree({dir("cache", {dir("index", {dir(".git", {file("HEAD", 4096)})})})});
    const NodeId cache = t.children(0)[0];
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> done{0};
    const cleaner::CheckContext ctx{t, cancel, done, {cache}, 0};
    auto f = cleaner::check_candidate(ctx, {{}, 0, cache, true, CleanKind::GlobalCache});
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->reasons.empty());
}

// The traps: each repository is real; nothing Git cannot vouch for may come out safe.
class GitTraps : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp.str("r");
        repo = root + "/repo";
        git_init(repo);
        tmp.write("r/repo/package.json", "{}");
        tmp.write("r/repo/node_modules/.bin/x", "x");
    }
    TempDir tmp;
    std::string root, repo;
};

TEST_F(GitTraps, TrackedAndUntracked) {
    Search s = search(root);
    EXPECT_TRUE(s.report.git_checked);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"repo/node_modules node-modules"}));
    git_commit_all(repo);
    s = search(root);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"repo/node_modules node-modules 3"}));
}

// One look per work tree decides for each of its findings alone: its index file when the repository is
// plain, else one ls-files for all of them.
TEST_F(GitTraps, OneLookPerWorkTree) {
    tmp.write("r/repo/a/package.json", "{}");
    tmp.write("r/repo/a/node_modules/.bin/x", "x");
    git_commit_all(repo);
    tmp.write("r/repo/b/package.json", "{}");
    tmp.write("r/repo/b/node_modules/.bin/x", "x");
    tmp.write("r/repo/b/node_modules2/.bin/x", "x");  // shares a prefix with no finding
    tmp.write("r/repo/sub dir/n*/package.json", "{}");
    tmp.write("r/repo/sub dir/n*/node_modules/.bin/x", "x");
    const std::vector<std::string> expected = {"repo/a/node_modules node-modules 3", "repo/b/node_modules node-modules",
                                               "repo/node_modules node-modules 3",
                                               "repo/sub dir/n*/node_modules node-modules"};
    struct Case {
        const char* name;
        const char* config;  // appended to the repository's configuration
        uint64_t git_calls, index_reads;
    };
    const Case cases[] = {
        {"plain", "", 0, 1},
        {"a setting the index reader does not know", "[qorvtest]\n\tkey = 1\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(repo + "/.git/config", std::ios::app) << c.config;
        const GitCounts before = counts();
        Search s = search(root);
        const GitCounts after = counts();
        EXPECT_EQ(after.calls - before.calls, c.git_calls);
        EXPECT_EQ(after.index_reads - before.index_reads, c.index_reads);
        EXPECT_EQ(s.lines, expected);
    }
}

TEST_F(GitTraps, PathspecIsLiteral) {
    git_commit_all(repo);
    fs::create_directories(repo + "/n*");
    EXPECT_EQ(cleaner::git_tracks(repo, "n*", nullptr), cleaner::Tracked::No);
    EXPECT_EQ(cleaner::git_tracks(repo, "node_modules", nullptr), cleaner::Tracked::Yes);
}

TEST_F(GitTraps, RepositoryConfigurationRunsNothing) {
    const std::string pwned = tmp.str("pwned");
    git_commit_all(repo);
    sh("git -C '" + repo + "' config core.fsmonitor 'touch " + pwned + "; false'");
    EXPECT_EQ(cleaner::git_tracks(repo, "node_modules", nullptr), cleaner::Tracked::Yes);
    EXPECT_FALSE(fs::exists(pwned));
    // The search reads this index itself; the hook stays a setting that nothing runs.
    EXPECT_EQ(search(root).lines, (std::vector<std::string>{"repo/node_modules node-modules 3"}));
    EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(GitTraps, OurGitVariablesDoNotRedirect) {
    TempDir other;
    git_init(other.str());
    git_commit_all(repo);
    ScopedEnv env;
    env.set("GIT_DIR", other.str(".git")).set("GIT_WORK_TREE", other.str()).set("GIT_INDEX_FILE", other.str("nope"));
    EXPECT_EQ(cleaner::git_tracks(repo, "node_modules", nullptr), cleaner::Tracked::Yes);
}

TEST_F(GitTraps, FailuresAreUnsafe) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the repository away";
    sh("chown -R 65534:65534 '" + repo + "'");
    Search s = search(root);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"repo/node_modules node-modules 4"}));
    // The window shows Git's own words.
    ASSERT_EQ(s.report.findings.size(), 1u);
    EXPECT_TRUE(s.report.findings[0].git_error.starts_with("fatal: detected dubious ownership"))
        << s.report.findings[0].git_error;
    EXPECT_TRUE(s.report.findings[0].git_error.ends_with("(git exited with status 128)"));
}

TEST_F(GitTraps, CorruptIndexIsUnsafe) {
    git_commit_all(repo);
    tmp.write("r/repo/.git/index", "DIRC garbage that is no index");
    Search s = search(root);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"repo/node_modules node-modules 4"}));
    ASSERT_EQ(s.report.findings.size(), 1u);
    EXPECT_EQ(s.report.findings[0].git_error, "the index file in " + repo + "/.git is no index Git reads");
}

TEST_F(GitTraps, HangingGitTimesOutOrIsCancelled) {
    FakeBin bin;
    bin.add("git", "for a in \"$@\"; do [ \"$a\" = --version ] && exit 0; done; exec sleep 60");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cleaner::git_tracks(repo, "node_modules", nullptr), cleaner::Tracked::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    std::atomic<bool> cancel{false};
    std::thread t([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    EXPECT_EQ(cleaner::git_tracks(repo, "node_modules", &cancel), cleaner::Tracked::Failed);
    t.join();
}

// With a Git that would hang, a plain repository is still answered, from its index, without a Git call.
TEST_F(GitTraps, HangingGitIsNotNeededForAPlainRepository) {
    git_commit_all(repo);
    FakeBin bin;
    bin.add("git", "for a in \"$@\"; do [ \"$a\" = --version ] && exit 0; done; exec sleep 60");
    const GitCounts before = counts();
    Search s = search(root);
    EXPECT_EQ(counts().calls, before.calls);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"repo/node_modules node-modules 3"}));
}

// Without Git nothing is checked and the report says so (git_checked false), also where the index could
// be read: a check covering only the plain work trees would read as a complete one.
TEST_F(GitTraps, NoGitInstalled) {
    git_commit_all(repo);
    FakeBin bin(/*only=*/true);
    EXPECT_FALSE(cleaner::git_probe());
    Search s = search(root);
    EXPECT_FALSE(s.report.git_checked);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"repo/node_modules node-modules"}));
}

// Git's discovery also finds a work tree around the scanned folder: scanning R/web of a work tree R,
// R's index decides for the findings below, whether it is read here or Git is asked, and also when the
// scan went through a link (Git starts from the folder the link leads to).
TEST(GitAboveRoot, WorkTreeAroundTheScannedFolder) {
    TempDir tmp;
    const std::string repo = tmp.str("R");
    git_init(repo);
    tmp.write("R/.gitignore", "node_modules/\n");
    tmp.write("R/web/package.json", "{}");
    tmp.write("R/web/node_modules/.bin/x", "x");
    tmp.write("R/web/sub/package.json", "{}");
    tmp.write("R/web/sub/node_modules/.bin/x", "x");
    sh("git -C '" + repo + "' add -f web/node_modules && git -C '" + repo +
       "' -c user.email=t@t -c user.name=t commit -q -m deps");
    fs::create_directory_symlink(repo + "/web", tmp.path() / "link");
    struct Case {
        const char* name;
        const char* scanned;
        const char* config;  // appended to the repository's configuration
        uint64_t git_calls, index_reads;
    };
    const Case cases[] = {
        {"index read here", "R/web", "", 0, 1},
        {"scanned through a link", "link", "", 0, 1},
        {"Git asked", "R/web", "[qorvtest]\n\tkey = 1\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(repo + "/.git/config", std::ios::app) << c.config;
        const GitCounts before = counts();
        Search s = search(tmp.str(c.scanned));
        const GitCounts after = counts();
        EXPECT_EQ(s.lines, (std::vector<std::string>{"node_modules node-modules 3", "sub/node_modules node-modules"}));
        EXPECT_EQ(after.calls - before.calls, c.git_calls);
        EXPECT_EQ(after.index_reads - before.index_reads, c.index_reads);
    }
}

constexpr const char* CHILD_FIXTURE = "QORV_DEV_CHECKS_TEST_FIXTURE";

// Run in a private mount namespace: R/mnt is a file system of its own. Git's discovery, whose environment
// never carries GIT_DISCOVERY_ACROSS_FILESYSTEM, stops there, but R's index still lists the files below.
void check_mount_in_work_tree(const std::string& base) {
    const std::string mnt = base + "/R/mnt";
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mount refused: " << std::strerror(errno);
    std::filesystem::create_directories(mnt + "/web/node_modules/.bin");
    std::ofstream(mnt + "/web/package.json") << "{}";
    std::ofstream(mnt + "/web/node_modules/.bin/x") << "x";
    EXPECT_EQ(cleaner::git_tracks(mnt + "/web", "node_modules", nullptr), cleaner::Tracked::Failed);
    EXPECT_EQ(search(mnt + "/web").lines, (std::vector<std::string>{"node_modules node-modules 3"}));
    EXPECT_EQ(search(mnt).lines, (std::vector<std::string>{"web/node_modules node-modules 3"}));
    ::umount2(mnt.c_str(), MNT_DETACH);
}

TEST(GitAboveRoot, ReachesAcrossAFileSystem) {
    if (const char* fixture = std::getenv(CHILD_FIXTURE)) return check_mount_in_work_tree(fixture);
    TempDir tmp;
    const std::string repo = tmp.str("R");
    git_init(repo);
    tmp.write("R/mnt/web/package.json", "{}");
    tmp.write("R/mnt/web/node_modules/.bin/x", "x");
    git_commit_all(repo);  // tracked in R, then hidden by the mount
    if (::geteuid() != 0) GTEST_SKIP() << "no private mount namespace here";
    const int status = qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, tmp.str(), CHILD_FIXTURE, tmp.str());
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// A repository in a nearer folder does not hide the one around it: `outer` tracks app/node_modules/.bin/d.js,
// then `app` became a repository of its own. Whether the tree holds outer or Git must be asked.
TEST(GitAboveRoot, NearerRepositoryDoesNotHideTheOuterOne) {
    TempDir tmp;
    const std::string outer = tmp.str("outer");
    git_init(outer);
    tmp.write("outer/app/package.json", "{}");
    tmp.write("outer/app/node_modules/.bin/d.js", "x");
    git_commit_all(outer);
    git_init(outer + "/app");
    struct Case {
        const char* name;
        const char* scanned;
        const char* config;  // appended to outer's configuration
        const char* line;
    };
    const Case cases[] = {
        {"from outer", "outer", "", "app/node_modules node-modules 3"},
        {"from app", "outer/app", "", "node_modules node-modules 3"},
        {"Git asked", "outer/app", "[qorvtest]\n\tkey = 1\n", "node_modules node-modules 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(outer + "/.git/config", std::ios::app) << c.config;
        EXPECT_EQ(search(tmp.str(c.scanned)).lines, std::vector<std::string>{c.line});
    }
}

// Excludes that leave ".git" out of the tree leave the question to the disk: a repository inside the
// finding and the work tree around it are both found there.
TEST(GitExcluded, LookedForOnTheDisk) {
    TempDir tmp;
    const std::string root = tmp.str("r");
    tmp.write("r/repo/package.json", "{}");
    tmp.write("r/repo/node_modules/.bin/x", "x");
    git_init(root + "/repo");
    git_commit_all(root + "/repo");
    tmp.write("r/app/package.json", "{}");
    tmp.write("r/app/node_modules/.bin/x", "x");
    tmp.write("r/app/node_modules/mylib/index.js", "x");
    git_init(root + "/app/node_modules/mylib");
    tmp.write("r/free/package.json", "{}");
    tmp.write("r/free/node_modules/.bin/x", "x");
    const std::vector<std::string> expected = {"app/node_modules node-modules 3", "free/node_modules node-modules",
                                               "repo/node_modules node-modules 3"};
    for (const std::vector<std::string>& ex : std::vector<std::vector<std::string>>{
             {".git"}, {".g?t"}, {"**/.git"}, {root + "/*/.git", root + "/app/node_modules/*/.git"}}) {
        SCOPED_TRACE(ex.front());
        EXPECT_EQ(search(root, true, ex).lines, expected);
    }
    EXPECT_EQ(search(root + "/repo", true, {".git"}).lines, std::vector<std::string>{"node_modules node-modules 3"});
}

// What the scan could not read may hold a repository with commits of its own: never safe, and the
// failure names the part. A repository seen elsewhere in it still says Tracked.
TEST(DevChecks, UnreadablePartIsUnsafe) {
    using namespace qorv::testing;
    const Tree t = build_tree({dir("p", {file("package.json", 4096),
                                         dir("node_modules", {dir("a", {with_flags(dir("locked"), UNREADABLE)}),
                                                              file("x.js", 4096)}),
                                         dir("build", {with_flags(file("odd", 0), UNREADABLE), file("y", 4096)}),
                                         dir("dist", {with_flags(dir("locked"), UNREADABLE), dir(".git"), file("z", 4096)})})});
    auto id = [&](const std::string& path) {
        for (NodeId n = 1; n < t.size(); ++n)
            if (t.path(n) == path) return n;
        return NO_NODE;
    };
    struct Case {
        const char* folder;
        std::vector<CleanReason> reasons;
        std::string error;
    };
    const Case cases[] = {
        {"p/node_modules", {CleanReason::GitFailed}, "cannot read p/node_modules/a/locked"},
        {"p/build", {CleanReason::GitFailed}, "cannot read p/build/odd"},
        {"p/dist", {CleanReason::Tracked}, ""},
    };
    std::unordered_set<NodeId> ids;
    for (const Case& c : cases) ids.insert(id(c.folder));
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> done{0};
    const cleaner::CheckContext ctx{t, cancel, done, ids, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        auto f = cleaner::check_candidate(ctx, {{}, 0, id(c.folder), true, CleanKind::Rule});
        ASSERT_TRUE(f);
        EXPECT_EQ(f->reasons, c.reasons);
        EXPECT_FALSE(f->safe);
        EXPECT_EQ(f->git_error, c.error);
    }
}

TEST(DevSearch, BadRuleStartsNoJob) {
    auto tree = std::make_shared<const Tree>(Tree::empty());
    CleanOptions o;
    o.rules = {cleaner::rule("x", "X", {"[x"}, {"p"}, {}, std::nullopt)};
    auto job = start_clean_search(tree, o);
    ASSERT_FALSE(job);
    EXPECT_TRUE(job.error().text().starts_with("invalid pattern \"[x\": "));
}

}  // namespace
}  // namespace qorv
