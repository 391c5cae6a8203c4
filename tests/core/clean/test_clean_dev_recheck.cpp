// The re-check of a development-data finding right before its move: after the search, a change the
// folder comparison cannot see (same names, same sizes) and a Git that now tracks files in it keep the
// finding where it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "core/clean/dev_checks.h"
#include "core/clean/dev_recheck.h"
#include "core/clean/dev_search.h"
#include "core/dupes/verify.h"
#include "core/scan.h"
#include "support/change_time.h"
#include "support/env.h"
#include "support/fake_bin.h"
#include "support/rerun.h"

namespace qorv {
namespace {

namespace fs = std::filesystem;
using testing::FakeBin;
using testing::TempDir;
using Why = cleaner::DevRefusal::Why;

// ASSERT_EQ returns only from this function, so a failed command marks the test as failed while
// the caller carries on with its next line.
void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

void git(const std::string& dir, const std::string& args) {
    // The identity is given per call, so a commit works on a machine with no Git user configured.
    // The folder is quoted for the shell and must hold no single quote itself, while args is left
    // open so that the shell splits it into words.
    sh("git -C '" + dir + "' -c user.email=t@t -c user.name=t " + args);
}

// A project p with its dependencies below r, and a file of the same size as p's index.js kept outside.
struct Project {
    // The three members build on each other and are initialised in the order they are declared:
    // tmp first, then root from it, then deps from root.
    TempDir tmp;
    std::string root = tmp.str("r");
    std::string deps = root + "/p/node_modules";

    Project() {
        tmp.write("r/p/package.json", "{}");
        tmp.write("r/p/node_modules/.package-lock.json", std::string(50, 'l'));
        tmp.write("r/p/node_modules/dep/index.js", std::string(1000, 'a'));
        tmp.write("r/p/node_modules/dep/lib/a.js", std::string(300, 'c'));
        // Lies beside r, so the scan does not see it. One case renames it over index.js: both have
        // 1000 bytes, and its modification time is from before the search, so neither size nor
        // that time gives the swap away.
        tmp.write("older-index.js", std::string(1000, 'o'));
    }
    // Needed because a Repo is held and destroyed through a pointer to Project further down.
    virtual ~Project() = default;
};

// Keeps the tree together with the report, as a finding names its folder by a node id that means
// something only in the tree it was searched in.
struct Searched {
    std::shared_ptr<const Tree> tree;
    CleanReport report;

    // Throws when the search found nothing, so the tests assert that there is exactly one finding
    // before they call this.
    const CleanFinding& finding() const { return report.findings.at(0); }
    cleaner::SearchFacts facts() const { return cleaner::SearchFacts::of(report); }
};

// Scans and searches once everything written so far is older than the search's start.
Searched search(const Project& p, bool git_check = true) {
    // The re-check goes by times. Without this wait the files the fixture has just written could
    // pass for changes made after the search, and a case that changes nothing could be refused.
    testing::wait_past_changes_so_far(p.tmp.str());
    auto tree = scan_blocking(ScanOptions{{p.root}, {}, {}});
    EXPECT_TRUE(tree.ok());
    auto shared = std::make_shared<const Tree>(std::move(tree).value());
    CleanOptions o;
    o.rules = default_rules();
    o.git_check = git_check;
    auto job = start_clean_search(shared, o);
    EXPECT_TRUE(job.ok());
    auto result = std::move(job).value().wait();
    EXPECT_TRUE(result.ok());
    Searched s{shared, std::move(result).value()};
    // EXPECT, not ASSERT: ASSERT returns without a value and does not compile in a function that
    // returns one. That is why the callers assert the count again.
    EXPECT_EQ(s.report.findings.size(), 1u);
    if (!s.report.findings.empty()) {
        EXPECT_EQ(shared->path(s.finding().node), p.deps);
    }
    return s;
}

// Turns the re-check into one comparable value: nullopt when the finding may be moved, otherwise
// the reason for the refusal. On the way it checks that the error names the finding's own path.
std::optional<Why> refused(const Searched& s) {
    auto r = cleaner::recheck_finding(*s.tree, s.finding(), s.facts());
    if (r.ok()) return std::nullopt;
    EXPECT_EQ(r.error().error.path, s.tree->path(s.finding().node));
    return r.error().why;
}

// Every change keeps names, kinds and sizes, so the comparison with the scan passes; the times tell.
TEST(DevRecheck, ChangeAfterTheSearchKeepsTheFinding) {
    struct Case {
        const char* name;
        std::function<void(const Project&)> change;
        std::optional<Why> expected;
    };
    auto index = [](const Project& p) { return p.deps + "/dep/index.js"; };
    const Case cases[] = {
        {"nothing", [](const Project&) {}, std::nullopt},
        {"file rewritten with the same size",
         [&](const Project& p) { std::ofstream(index(p), std::ios::trunc) << std::string(1000, 'b'); },
         Why::ChangedSinceSearch},
        {"rewritten with its old modification time put back",
         [&](const Project& p) {
             // Setting the old times back restores access and modification time, but the call
             // itself renews the inode's change time, which cannot be set this way. So the rewrite
             // still shows.
             struct stat st {};
             ASSERT_EQ(::stat(index(p).c_str(), &st), 0);
             std::ofstream(index(p), std::ios::trunc) << std::string(1000, 'b');
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, index(p).c_str(), times, 0), 0);
         },
         Why::ChangedSinceSearch},
        {"older file of the same size renamed over it",
         [&](const Project& p) { fs::rename(p.tmp.str("older-index.js"), index(p)); }, Why::ChangedSinceSearch},
        {"mode of a folder inside changed",
         [](const Project& p) { fs::permissions(p.deps + "/dep/lib", fs::perms::owner_all); }, Why::ChangedSinceSearch},
        {"file made and removed again inside",
         [](const Project& p) {
             // Afterwards the folder lists the same names as before. What remains is the new time
             // on lib itself, so the times of folders have to be looked at as well as those of
             // files.
             std::ofstream(p.deps + "/dep/lib/.swp") << "x";
             fs::remove(p.deps + "/dep/lib/.swp");
         },
         Why::ChangedSinceSearch},
        {"the folder itself renamed away and back",
         [](const Project& p) {
             // Nothing inside the folder is touched and its path ends up the same, so only the
             // times of the renamed folder itself and of its parent can tell.
             fs::rename(p.deps, p.root + "/p/away");
             fs::rename(p.root + "/p/away", p.deps);
         },
         Why::ChangedSinceSearch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case, since the changes would otherwise add up and a later case
        // could be refused for an earlier one's change.
        Project p;
        const Searched s = search(p);
        ASSERT_EQ(s.report.findings.size(), 1u);
        c.change(p);
        // Shows that the change really is invisible to the folder comparison. If this failed, the
        // refusal below would prove nothing about the times.
        EXPECT_TRUE(verify_folder(*s.tree, s.finding().node).ok());
        EXPECT_EQ(refused(s), c.expected);
    }
}

TEST(DevRecheck, FolderNoLongerAsScannedIsAFailedCheck) {
    Project p;
    const Searched s = search(p);
    ASSERT_EQ(s.report.findings.size(), 1u);
    // Five bytes more, so index.js goes from 1000 to 1005 and no longer matches the scan. Its
    // times are new as well, yet the answer expected is Failed with kind Changed, not
    // ChangedSinceSearch.
    std::ofstream(p.deps + "/dep/index.js", std::ios::app) << "grown";
    auto r = cleaner::recheck_finding(*s.tree, s.finding(), s.facts());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().why, Why::Failed);
    EXPECT_EQ(r.error().error.kind, ErrorKind::Changed);

    // A folder inside swapped for a link to an equal one: never followed, whatever the times say.
    fs::remove_all(p.deps + "/dep/lib");
    p.tmp.write("elsewhere/a.js", std::string(300, 'c'));
    fs::create_directory_symlink(p.tmp.path() / "elsewhere", p.deps + "/dep/lib");
    // An hour ahead of now, so no time in the folder is later than the limit and the refusal
    // cannot come from the times.
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
    auto walked = cleaner::unchanged_since(*s.tree, s.finding().node, later);
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.error().why, Why::Failed);
    EXPECT_EQ(walked.error().error.kind, ErrorKind::Changed);
}

// Environment variable that carries the kind of mount into the second run of the test. Its being
// set is also what tells that inner run from the outer one.
constexpr const char* MOUNT_FIXTURE = "QORV_DEV_RECHECK_TEST_MOUNT";

// In a private mount namespace: a file system mounted inside the finding before the scan.
void check_mount_inside(const std::string& kind) {
    Project p;
    const std::string at = p.deps + "/dep/mnt";
    fs::create_directories(at);
    const std::string source = p.tmp.str("bind-source");
    fs::create_directories(source);
    std::ofstream(source + "/kept.dat") << "data that lives elsewhere";
    // A tmpfs has a device number of its own. The bind mount shows the one of its source, which
    // lies in the same temporary directory as the project, so comparing device numbers alone would
    // miss it. Hence both kinds are tried.
    const int rc = kind == "tmpfs" ? ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m")
                                   : ::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr);
    if (rc != 0) GTEST_SKIP() << "mount refused: " << std::strerror(errno);
    const Searched s = search(p);
    ASSERT_EQ(s.report.findings.size(), 1u);
    // The mount was there before the scan and search waited past it, so the reason has to be the
    // other file system and not a later change.
    EXPECT_EQ(refused(s), Why::OtherFileSystem);
    ::umount2(at.c_str(), MNT_DETACH);
}

// Runs in two stages. The outer run has no variable set and starts this same test again in a
// private mount namespace, once for each kind; the inner run finds the variable and does the
// mounting, so the mounts do not reach the rest of the system.
TEST(DevRecheck, MountInsideKeepsTheFinding) {
    if (const char* kind = std::getenv(MOUNT_FIXTURE)) return check_mount_inside(kind);
    if (::geteuid() != 0) GTEST_SKIP() << "no private mount namespace here";
    for (const char* kind : {"tmpfs", "bind"}) {
        SCOPED_TRACE(kind);
        TempDir copy;
        const int status = testing::rerun_current_test(testing::PRIVATE_MOUNTS, copy.str(), MOUNT_FIXTURE, kind);
        // A negative status means that the inner run could not be started, which is a reason to
        // skip. Any other value is its exit status, where only 0 counts as passed.
        if (status < 0) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(status, 0);
    }
}

// p is a repository that ignores its dependencies.
struct Repo : Project {
    // The base constructor has already written the files. The .gitignore must be there before add
    // -A, or the dependencies would be committed and count as tracked from the start.
    Repo() {
        git(root + "/p", "init -q");
        tmp.write("r/p/.gitignore", "node_modules/\n");
        git(root + "/p", "add -A");
        git(root + "/p", "commit -q -m init");
    }
    void config(const std::string& text) const { std::ofstream(root + "/p/.git/config", std::ios::app) << text; }
};

constexpr const char* UNUSUAL = "[qorvtest]\n\tkey = 1\n";  // a setting the index reader leaves to Git
constexpr const char* FAILING_GIT =
    "for a in \"$@\"; do [ \"$a\" = --version ] && exit 0; done; echo 'fatal: no answer' >&2; exit 128";

TEST(DevRecheckGit, AskedAgainBeforeTheMove) {
    struct Case {
        const char* name;
        bool repo;  // p is a repository at the search; else one is made after it
        // Appended to the repository's config before the search; not used when repo is false.
        const char* config;
        bool add_force;    // `git add -f` inside the finding after the search
        bool failing_git;  // Git fails from then on
        std::optional<Why> expected;
        // Empty where the text of the error is not compared.
        const char* detail;
    };
    const Case cases[] = {
        {"untouched", true, UNUSUAL, false, false, std::nullopt, ""},
        {"added, answered from the index file", true, "", true, false, Why::NowTracked, ""},
        {"added, Git asked", true, UNUSUAL, true, false, Why::NowTracked, ""},
        {"repository made around it after the search", false, "", true, false, Why::NowTracked, ""},
        {"Git fails now", true, UNUSUAL, false, true, Why::GitFailed, "fatal: no answer (git exited with status 128)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Project> p = c.repo ? std::unique_ptr<Project>(std::make_unique<Repo>()) : std::make_unique<Project>();
        const std::string project = p->root + "/p";
        // The cast holds because c.repo is what decided above that a Repo was made.
        if (c.repo) static_cast<Repo&>(*p).config(c.config);
        const Searched s = search(*p);
        ASSERT_EQ(s.report.findings.size(), 1u);
        ASSERT_TRUE(s.report.git_checked);
        // The starting point each case needs: Git was asked and had nothing against the finding. A
        // finding already marked for Git's sake would not be refused for it again, as the next
        // test shows.
        ASSERT_TRUE(s.finding().safe);
        // Creates .git beside node_modules, not inside it, so the finding's own times stay as they
        // were and NowTracked is the reason left to give.
        if (!c.repo) git(project, "init -q");
        // Needs -f, as the .gitignore of a Repo would otherwise make Git turn the file down.
        if (c.add_force) git(project, "add -f node_modules/dep/index.js");
        std::optional<FakeBin> bin;
        // Only after the real git commands above, which would run into the failing one otherwise.
        // It stays in place until the re-check is done.
        if (c.failing_git) bin.emplace().add("git", FAILING_GIT);
        auto r = cleaner::recheck_finding(*s.tree, s.finding(), s.facts());
        EXPECT_EQ(r.ok() ? std::nullopt : std::optional(r.error().why), c.expected);
        if (!r.ok() && *c.detail) {
            EXPECT_EQ(r.error().error.detail, c.detail);
        }
    }
}

// What the user confirmed knowing it (tracked, or Git not able to tell) or what the search never asked
// Git about is not refused for Git's sake, even by a Git that now fails.
TEST(DevRecheckGit, SearchVerdictTheUserConfirmedStands) {
    struct Case {
        const char* name;
        std::function<void(const Repo&)> before_search;
        bool git_check;
        // Also decides whether Git already fails during the search; nullopt means that the finding
        // carries no reason at all.
        std::optional<CleanReason> reason;  // the search's
    };
    const Case cases[] = {
        {"tracked at the search", [](const Repo& p) { git(p.root + "/p", "add -f node_modules"); }, true,
         CleanReason::Tracked},
        {"Git failed at the search", [](const Repo& p) { p.config(UNUSUAL); }, true, CleanReason::GitFailed},
        {"Git not checked", [](const Repo& p) { p.config(UNUSUAL); }, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Repo p;
        c.before_search(p);
        std::optional<FakeBin> early;
        // Comes after before_search, which may need the real Git, and covers the search alone.
        if (c.reason == CleanReason::GitFailed) early.emplace().add("git", FAILING_GIT);
        const Searched s = search(p, c.git_check);
        ASSERT_EQ(s.report.findings.size(), 1u);
        EXPECT_EQ(s.report.git_checked, c.git_check);
        EXPECT_EQ(s.finding().reasons, c.reason ? std::vector<CleanReason>{*c.reason} : std::vector<CleanReason>{});
        // The first fake is taken away before the second is made, so the two do not overlap. From
        // here on Git fails in each case, whatever it did at the search.
        early.reset();
        FakeBin bin;
        bin.add("git", FAILING_GIT);
        EXPECT_TRUE(cleaner::recheck_finding(*s.tree, s.finding(), s.facts()).ok());
    }
}

}  // namespace
}  // namespace qorv
