// Who uses what, as measuring and the cleaning run judge it: programs that cannot be looked into, a
// session that cannot be seen from a sandbox, what the kernel holds, and trash entries in use. Fake homes
// and the test trash only; real holders are children of the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/clean/remove.h"
#include "core/clean/sys_measure.h"
#include "core/clean/sys_run.h"
#include "core/fs.h"
#include "support/env.h"
#include "support/rerun.h"
#include "support/sys_report.h"
#include "support/trash_home.h"

using namespace qorv;
using qorv::testing::ScopedEnv;
using qorv::testing::exists;
using qorv::testing::file;
using qorv::testing::find_item;
using qorv::testing::names_of;
using qorv::testing::TempDir;
using qorv::testing::TrashHome;

namespace fs = std::filesystem;

namespace {

const auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome("sysuse"));

constexpr int64_t MINUTE = 60;
constexpr int64_t DAY = 86400;

int64_t wall_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sets the access and modification times; the status time becomes now.
void modified(const std::string& p, int64_t seconds_ago) {
    const int64_t t = wall_now() - seconds_ago;
    timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
}
DirId id_of(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

SysEnv env_with(InUse use) {
    SysEnv e;
    e.user = ::geteuid();
    e.now = wall_now;
    e.running = [] { return RunningList(std::vector<std::string>{"bash"}); };
    e.in_use = [use = std::move(use)](uid_t) { return use; };
    return e;
}

InUse hiding(std::vector<std::string> hidden) {
    InUse use;
    use.hidden = std::move(hidden);
    return use;
}

// A fake home with its cache, trash and temporary folder, on the trash's file system.
class UseHome : public ::testing::Test {
protected:
    UseHome() {
        base_ = TrashHome::base() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(at("home"));
        fs::create_directories(at("tmp"));
        env.unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME").unset("FLATPAK_ID").unset("XDG_CONFIG_HOME");
        paths.home = at("home");
        paths.tmp = at("tmp");
        paths.downloads = at("home/Downloads");
    }
    ~UseHome() override {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    std::string at(const std::string& rel) const { return base_ + "/" + rel; }
    std::string trash(const std::string& name) const { return at("home/.local/share/Trash/files/") + name; }
    // Puts a file written `days` ago into the trash now, as a file manager does: a rename.
    void trashed(const std::string& name, int64_t days) {
        file(at("home/") + name);
        modified(at("home/") + name, days * DAY);
        file(at("home/.local/share/Trash/info/") + name + ".trashinfo", 10);
        fs::create_directories(trash(""));
        fs::rename(at("home/") + name, trash(name));
    }
    SysOptions options() const { return SysOptions::make(paths, 1, 30, {}); }
    std::string base_;
    ScopedEnv env;
    SysPaths paths;
};

// A child that holds `path` open and sleeps; killed and reaped by the destructor.
class Holder {
public:
    explicit Holder(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, "qorv-holder");
            ::pause();
            ::_exit(0);
        }
        ::close(fd);  // the child keeps its copy: O_CLOEXEC only closes on exec
        wait_named(pid_, "qorv-holder");
    }
    ~Holder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    static void wait_named(pid_t pid, const char* name) {
        const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
        for (int i = 0; i < 2000; ++i) {
            auto text = read_all(comm);
            if (text && *text == std::string(name) + "\n") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "child " << pid << " never named itself " << name;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The rules

// A program that cannot be looked into counts only for what was modified lately: a move (into the trash,
// say) changes the status time alone. Unseen, everything counts; a holder that can be seen is still named.
TEST(InUseRules, WhoUsesAnEntry) {
    constexpr int64_t NOW = 2'000'000'000;
    const DirId held{7, 70};
    InUse plain;
    plain.add(held, "vim");
    InUse agent = hiding({"ssh-agent"});
    agent.add(held, "vim");
    InUse unseen = agent;
    unseen.mark_unseen();
    unseen.mark_unseen();  // once is enough
    struct Case {
        const char* name;
        const InUse* use;
        DirId held;
        int64_t newest_write;
        int64_t newest_change;  // the status time a move gives
        std::optional<std::string> want;
    };
    const std::string lately(USE_CHANGED_LATELY), unseen_by(USE_UNSEEN);
    const Case cases[] = {
        {"nothing hides, recently written", &plain, {}, NOW, NOW, std::nullopt},
        {"held", &plain, held, 0, 0, "vim"},
        {"hidden program, written a minute ago", &agent, {}, NOW - MINUTE, NOW, lately},
        {"hidden program, written exactly at the limit", &agent, {}, NOW - HIDDEN_WRITER_SECONDS, NOW, lately},
        {"hidden program, written days ago, moved now", &agent, {}, NOW - 3 * DAY, NOW, std::nullopt},
        {"hidden program, held as well", &agent, held, NOW, NOW, "vim"},
        {"unseen, written days ago", &unseen, {}, NOW - 3 * DAY, NOW - 3 * DAY, unseen_by},
        {"unseen, held by a program seen", &unseen, held, 0, 0, "vim"},
    };
    for (const Case& c : cases) {
        DirSize size;
        size.held = c.held;
        size.newest_write = c.newest_write;
        size.newest_change = c.newest_change;
        TreeFacts facts;
        facts.held = c.held;
        facts.size.newest_write = c.newest_write;
        facts.newest_time = c.newest_change;
        EXPECT_EQ(c.use->user(size, NOW), c.want) << c.name;
        EXPECT_EQ(c.use->user(facts, NOW), c.want) << c.name;
    }
    EXPECT_EQ(unseen.hidden, (std::vector<std::string>{unseen_by, "ssh-agent"}));
    EXPECT_TRUE(unseen.unseen());
    EXPECT_FALSE(agent.unseen());
    for (std::string_view u : {USE_CHANGED_LATELY, USE_UNSEEN, USE_KERNEL}) {
        EXPECT_EQ(u.front(), '\x01') << u;
        EXPECT_GT(u.size(), 1u) << u;
    }
}

// The walks record the newest modification apart from the newest status change.
TEST(InUseRules, WalksTellModificationFromMove) {
    TempDir d;
    d.write("cache/old", "x");
    d.write("cache/sub/older", "x");
    const int64_t now = wall_now();
    for (const char* p : {"cache/old", "cache/sub/older", "cache/sub", "cache"})
        modified(d.str(p), std::string_view(p).starts_with("cache/sub") ? 5 * DAY : 3 * DAY);
    auto size = dir_size(d.str("cache"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->newest_write, now - 3 * DAY);
    EXPECT_GE(size->newest_change, now);  // utimensat itself changed the status times
    UniqueFd dir(::open(d.str("cache").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto facts = tree_facts(dir.get(), "sub", ::geteuid());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size.newest_write, now - 5 * DAY);
    EXPECT_GE(facts->newest_time, now);
}

// The kernel holds the image of each attached loop device and every swap file; matched by identity.
TEST(InUseRules, WhatTheKernelHolds) {
    TempDir proc, block, files;
    for (const char* f : {"disk.img", "swap file", "gone.img", "named (deleted)", "partition", "nothing"})
        files.write(f, "x");
    proc.write("swaps", "Filename\t\t\t\tType\t\tSize\tUsed\tPriority\n" + files.str("swap") +
                            "\\040file\tfile\t\t1024\t0\t-2\n" + files.str("partition") + "\tpartition\t1024\t0\t-3\n");
    block.write("loop0/loop/backing_file", files.str("disk.img") + "\n");
    fs::create_directories(block.str("loop2"));  // not attached
    block.write("loop3/loop/backing_file", files.str("gone.img") + " (deleted)\n");  // another file by that name now
    block.write("loop4/loop/backing_file", files.str("named (deleted)") + "\n");  // an image named so
    block.write("vda/loop/backing_file", files.str("nothing") + "\n");                // no loop device

    const InUse use = take_in_use(::geteuid(), proc.str(), block.str());
    const std::optional<std::string> kernel(std::string{USE_KERNEL});
    struct Case {
        const char* name;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"disk.img", kernel},       {"swap file", kernel},      {"gone.img", std::nullopt},
        {"named (deleted)", kernel}, {"partition", std::nullopt}, {"nothing", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(use.holder(id_of(files.str(c.name))), c.want) << c.name;
}

// The kernel cuts a process name at 15 bytes; the program is then named by its executable, or by argv[0]
// where exe cannot be read, but only where that begins with the cut name.
TEST(InUseRules, CutNamesTakenWhole) {
    TempDir proc, files;
    struct Case {
        const char* comm;
        const char* exe;      // the link's target; null: none
        std::string cmdline;  // null-separated; empty: none
        const char* want;
    };
    const Case cases[] = {
        {"at-spi-bus-laun", "/usr/libexec/at-spi-bus-launcher", "", "at-spi-bus-launcher"},
        {"at-spi-bus-laun", "/usr/libexec/at-spi-bus-launcher (deleted)", "", "at-spi-bus-launcher"},
        {"gnome-shell-cal", nullptr, std::string("/usr/libexec/gnome-shell-calendar-server\0--x\0", 45),
         "gnome-shell-calendar-server"},
        {"long-script-nam", "/usr/bin/python3.11", std::string("python3\0long-script-name.py\0", 28),
         "long-script-nam"},  // an interpreter: the cut name is all there is
        {"short", "/usr/bin/short-and-longer", "", "short"},  // not cut
        {"exactly-fifteen", "/usr/bin/exactly-fifteen", "", "exactly-fifteen"},
    };
    int pid = 100;
    std::vector<std::pair<std::string, const char*>> held;
    for (const Case& c : cases) {
        const std::string dir = std::to_string(++pid), file = "held" + dir;
        files.write(file, "x");
        proc.write(dir + "/comm", std::string(c.comm) + "\n");
        if (!c.cmdline.empty()) proc.write(dir + "/cmdline", c.cmdline);
        if (c.exe) fs::create_symlink(c.exe, proc.str(dir + "/exe"));
        fs::create_directories(proc.str(dir + "/fd"));
        fs::create_symlink(files.str(file), proc.str(dir + "/fd/3"));
        held.emplace_back(file, c.want);
    }
    const InUse use = take_in_use(::geteuid(), proc.str(), proc.str("no-block"));
    for (const auto& [file, want] : held) EXPECT_EQ(use.holder(id_of(files.str(file))), want) << file;
}

// The session cannot be seen from a PID namespace of its own, nor from Flatpak.
TEST(InUseRules, SessionUnseen) {
    struct Case {
        const char* name;
        const char* status;      // self/status; null: none
        bool ns_file;            // self/ns/pid is some file, not the first PID namespace
        const char* flatpak_id;  // null: unset
        bool want;
    };
    const Case cases[] = {
        {"one namespace", "Name:\tx\nNSpid:\t4711\n", false, nullptr, false},
        {"nested", "Name:\tx\nNSpid:\t4711\t1\n", false, nullptr, true},
        {"no NSpid line (old kernel)", "Name:\tx\n", false, nullptr, false},
        {"another PID namespace", "NSpid:\t1\n", true, nullptr, true},
        {"Flatpak", "NSpid:\t4711\n", false, "org.example.App", true},
        {"Flatpak with an empty id", "NSpid:\t4711\n", false, "", true},
        {"no self", nullptr, false, nullptr, false},
    };
    for (const Case& c : cases) {
        TempDir proc;
        ScopedEnv env;
        if (c.flatpak_id)
            env.set("FLATPAK_ID", c.flatpak_id);
        else
            env.unset("FLATPAK_ID");
        if (c.status) proc.write("self/status", c.status);
        if (c.ns_file) proc.write("self/ns/pid", "");
        EXPECT_EQ(session_unseen(proc.str()), c.want) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Measuring and cleaning with these rules

// With a program running that cannot be looked into: a file written days ago and trashed a minute ago is
// listed for emptying; one written a minute ago is shown as skipped, with why, and so is a cache written a
// minute ago; a cache only renamed lately is not. The run judges the same.
TEST_F(UseHome, ProgramsThatCannotBeLookedInto) {
    trashed("moved.txt", 3);
    trashed("written.txt", 0);
    file(at("home/.cache/busy/db"));
    file(at("home/.cache/renamed/db"));
    modified(at("home/.cache/renamed/db"), 3 * DAY);
    modified(at("home/.cache/renamed"), 3 * DAY);
    fs::rename(at("home/.cache/renamed"), at("home/.cache/renamed2"));
    fs::rename(at("home/.cache/renamed2"), at("home/.cache/renamed"));
    modified(at("home/.cache"), 3 * DAY);
    const SysEnv e = env_with(hiding({"ssh-agent"}));
    const SysOptions o = options();
    const SysReport r = measure({}, nullptr, o, e);

    const SysItem* trash_item = find_item(r, "trash");
    ASSERT_TRUE(trash_item);
    EXPECT_EQ(names_of(trash_item->paths), std::vector<std::string>{"moved.txt"});
    EXPECT_EQ(trash_item->running, std::nullopt);
    const SysItem* skipped = find_item(r, "trash/written.txt");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->running, std::string(USE_CHANGED_LATELY));
    EXPECT_EQ(skipped->path, trash("written.txt"));
    EXPECT_EQ(skipped->kind, SysItemKind::Untouched);
    EXPECT_GT(skipped->bytes, 0u);
    ASSERT_TRUE(find_item(r, "app-caches/busy"));
    EXPECT_EQ(find_item(r, "app-caches/busy")->running, std::string(USE_CHANGED_LATELY));
    ASSERT_TRUE(find_item(r, "app-caches/renamed"));
    EXPECT_EQ(find_item(r, "app-caches/renamed")->running, std::nullopt);

    // The run, given the written file as well, empties the rest and leaves it.
    SysItem both = *trash_item;
    both.paths.push_back(trash("written.txt"));
    both.entry_ids.push_back(entry_id(UniqueFd(::open(trash("").c_str(), O_RDONLY | O_DIRECTORY)).get(), "written.txt"));
    both.record_ids.push_back({});
    auto out = clean_system({}, nullptr, {both}, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, std::vector<std::string>{std::string(USE_CHANGED_LATELY)});
    EXPECT_EQ(out->removed, 1u);
    EXPECT_FALSE(exists(trash("moved.txt")));
    EXPECT_TRUE(exists(trash("written.txt")));
}

// A trash entry a program holds open is shown as skipped with that program, and the run leaves it.
TEST_F(UseHome, TrashEntryHeldOpen) {
    trashed("playing.ogg", 3);
    trashed("done.txt", 3);
    SysEnv e = env_with({});
    e.in_use = [](uid_t user) { return take_in_use(user); };
    const SysOptions o = options();
    const SysReport before = measure({}, nullptr, o, e);
    ASSERT_TRUE(find_item(before, "trash"));

    Holder holder(trash("playing.ogg"));
    const SysReport r = measure({}, nullptr, o, e);
    EXPECT_EQ(names_of(find_item(r, "trash")->paths), std::vector<std::string>{"done.txt"});
    ASSERT_TRUE(find_item(r, "trash/playing.ogg"));
    EXPECT_EQ(find_item(r, "trash/playing.ogg")->running, "qorv-holder");
    auto out = clean_system({}, nullptr, {*find_item(before, "trash")}, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, std::vector<std::string>{"qorv-holder"});
    EXPECT_TRUE(exists(trash("playing.ogg")));
    EXPECT_FALSE(exists(trash("done.txt")));
}

// Unseen, every item is measured as usual and says that it may be in use; none can be chosen, and the run
// given one anyway removes nothing.
TEST_F(UseHome, SessionUnseenOffersNothing) {
    trashed("old.txt", 3);
    file(at("home/.cache/app/db"));
    file(at("tmp/old"));
    modified(at("tmp/old"), 5 * DAY);
    InUse use;
    use.mark_unseen();
    const SysEnv e = env_with(use);
    const SysOptions o = options();
    const SysReport r = measure({}, nullptr, o, e);
    for (const char* id : {"trash", "app-caches/app"}) {
        const SysItem* i = find_item(r, id);
        ASSERT_TRUE(i) << id;
        EXPECT_EQ(i->running, std::string(USE_UNSEEN)) << id;
        EXPECT_GT(i->bytes, 0u) << id;
    }
    EXPECT_EQ(names_of(find_item(r, "trash")->paths), std::vector<std::string>{"old.txt"});

    std::vector<SysItem> forced;
    for (const SysItem& i : r.items) {
        forced.push_back(i);
        forced.back().running.reset();
    }
    auto out = clean_system({}, nullptr, forced, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->removed, 0u);
    EXPECT_FALSE(out->running.empty());
    for (const std::string& who : out->running) EXPECT_EQ(who, USE_UNSEEN);
    EXPECT_TRUE(exists(trash("old.txt")));
    EXPECT_TRUE(exists(at("home/.cache/app/db")));
}

// A process of the user that made itself non-dumpable cannot be looked into (as an ordinary user its fd
// folder is refused; root would read it); a dumpable one is looked into.
TEST(InUseRules, NonDumpableProcessIsHidden) {
    constexpr uid_t NOBODY = 65534;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t judge = ::fork();
    ASSERT_GE(judge, 0);
    if (judge == 0) {
        if (::geteuid() == 0 && (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0))
            ::_exit(2);
        auto child = [](const char* name, int dumpable) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_DUMPABLE, dumpable);
                ::prctl(PR_SET_NAME, name);
                ::pause();
                ::_exit(0);
            }
            return pid;
        };
        // Names of this run's own: a child of an earlier run may still be dying (a zombie cannot be looked
        // into either).
        const std::string tag = std::to_string(::getpid());
        const std::string hidden_name = "qnd-" + tag, open_name = "qd-" + tag;
        const pid_t hidden = child(hidden_name.c_str(), 0);
        const pid_t open = child(open_name.c_str(), 1);
        Holder::wait_named(hidden, hidden_name.c_str());
        Holder::wait_named(open, open_name.c_str());
        const InUse use = take_in_use(::geteuid());
        const auto& h = use.hidden;
        const bool ok = std::find(h.begin(), h.end(), hidden_name) != h.end() &&
                        std::find(h.begin(), h.end(), open_name) == h.end();
        ::kill(hidden, SIGKILL);
        ::kill(open, SIGKILL);
        ::waitpid(hidden, nullptr, 0);
        ::waitpid(open, nullptr, 0);
        const char verdict = ok ? 'y' : 'n';
        if (::write(report[1], &verdict, 1) != 1) ::_exit(3);
        ::_exit(0);
    }
    ::close(report[1]);
    char verdict = 0;
    const ssize_t n = ::read(report[0], &verdict, 1);
    ::close(report[0]);
    int status = 0;
    ::waitpid(judge, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an ordinary user here";
    ASSERT_EQ(n, 1);
    EXPECT_EQ(verdict, 'y');
}

// A trash entry with a mount inside is never listed: emptying would stop at it, or reach below it.
namespace {

constexpr const char* CHILD_FIXTURE = "QORV_SYSUSE_TEST_FIXTURE";

void check_mount_in_trash_entry(const std::string& base) {
    const std::string files = base + "/home/.local/share/Trash/files";
    if (::mount("tmpfs", (files + "/folder/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mount refused: " << std::strerror(errno);
    file(files + "/folder/mnt/inside");
    SysPaths paths;
    paths.home = base + "/home";
    paths.tmp = base + "/tmp";
    paths.downloads = base + "/home/Downloads";
    const SysReport r = measure({}, nullptr, SysOptions::make(paths, 1, 30, {}), env_with({}));
    const SysItem* t = find_item(r, "trash");
    ASSERT_TRUE(t);
    EXPECT_EQ(names_of(t->paths), std::vector<std::string>{"plain"});
    ::umount2((files + "/folder/mnt").c_str(), MNT_DETACH);
}

}  // namespace

TEST_F(UseHome, TrashEntryWithAMountInside) {
    if (const char* fixture = std::getenv(CHILD_FIXTURE)) return check_mount_in_trash_entry(fixture);
    trashed("plain", 3);
    fs::create_directories(trash("folder/mnt"));
    if (::geteuid() != 0) GTEST_SKIP() << "no private mount namespace here";
    const int status = qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, base_, CHILD_FIXTURE, base_);
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}
