// Who uses what, as measuring and the cleaning run judge it: programs that cannot be looked into, a
// session that cannot be seen from a sandbox, what the kernel holds, and trash entries in use. Fake homes
// and the test trash only; real holders are children of the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/clean/lease.h"
#include "core/clean/remove.h"
#include "core/clean/sys_measure.h"
#include "core/clean/sys_run.h"
#include "core/fs.h"
#include "support/env.h"
#include "support/rerun.h"
#include "support/sys_report.h"
#include "support/trash_home.h"
#include "support/user_child.h"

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


// A child that does `setup` (opening, mapping, making itself non-dumpable) and then waits, or runs `exe`.
struct Child : qorv::testing::UserChild {
    explicit Child(const std::function<void()>& setup, const char* exe = nullptr)
        : UserChild(nullptr, setup, exe ? exe : "") {}
};

LeaseState lease_of(const std::string& path) {
    const fs::path p(path);
    UniqueFd dir(::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return probe_lease(dir.get(), p.filename().c_str(), id_of(path));
}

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
    // A path with a line feed of its own: the kernel ends the attribute with one more.
    files.write("image\nbelow", "x");
    block.write("loop5/loop/backing_file", files.str("image\nbelow") + "\n");

    const InUse use = take_in_use(::geteuid(), proc.str(), block.str());
    const std::optional<std::string> kernel(std::string{USE_KERNEL});
    struct Case {
        const char* name;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"disk.img", kernel},       {"swap file", kernel},      {"gone.img", std::nullopt},
        {"named (deleted)", kernel}, {"partition", std::nullopt}, {"nothing", std::nullopt},
        {"image\nbelow", kernel},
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

// The session cannot be seen from a PID namespace of its own, nor from Flatpak, nor without a /proc.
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
        {"no self (no proc mounted)", nullptr, false, nullptr, true},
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

// The kernel tells whether a regular file is open anywhere, however its holder hides: open, mapped and
// closed, held by a process that cannot be looked into, run. A name that leads elsewhere now is no answer.
TEST(Leases, WhatTheKernelTellsOfAFile) {
    TempDir d;
    for (const char* f : {"idle", "open", "mapped", "agent", "other", "after"}) d.write(f, "x");
    fs::copy_file("/bin/sleep", d.str("program"));
    ::chmod(d.str("program").c_str(), 0755);
    fs::create_symlink(d.str("idle"), d.str("link"));
    const std::string open = d.str("open"), mapped = d.str("mapped"), agent = d.str("agent");
    Child opened([&] { ::open(open.c_str(), O_RDONLY); });
    Child maps([&] {
        int fd = ::open(mapped.c_str(), O_RDONLY);
        ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
    });
    Child hidden([&] {
        ::prctl(PR_SET_DUMPABLE, 0);
        ::open(agent.c_str(), O_RDONLY);
    });
    Child runs([] {}, d.str("program").c_str());
    for (int i = 0; i < 400 && lease_of(d.str("program")) != LeaseState::Open; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // until the exec has taken it
    struct Case {
        const char* name;
        LeaseState want;
    };
    const Case cases[] = {
        {"idle", LeaseState::Held},     {"open", LeaseState::Open},    {"mapped", LeaseState::Open},
        {"agent", LeaseState::Open},    {"program", LeaseState::Open}, {"link", LeaseState::Changed},
    };
    for (const Case& c : cases) EXPECT_EQ(lease_of(d.str(c.name)), c.want) << c.name;

    // Another file under the name since the look.
    UniqueFd dir(::open(d.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(probe_lease(dir.get(), "other", id_of(d.str("idle"))), LeaseState::Changed);
    // Held, it keeps others out (an open that does not wait is refused), and is given up when it goes.
    {
        FileLease held = FileLease::take(dir.get(), "after", id_of(d.str("after")));
        ASSERT_TRUE(held.held());
        EXPECT_LT(::open(d.str("after").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
    }
    UniqueFd again(::open(d.str("after").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(again);
}

// A FIFO put in at a file's name between the look and the lease is never opened, not even for a moment (a
// device node would be acted on by an open): the lease sees the name lead elsewhere without opening it.
TEST(Leases, AFifoSwappedInIsNeverOpened) {
    TempDir d;
    d.write("f", "x");
    const DirId was = id_of(d.str("f"));
    fs::remove(d.str("f"));
    ASSERT_EQ(::mkfifo(d.str("f").c_str(), 0600), 0);
    UniqueFd opens(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(opens.get(), d.str("f").c_str(), IN_OPEN), 0);
    UniqueFd dir(::open(d.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(probe_lease(dir.get(), "f", was), LeaseState::Changed);
    EXPECT_EQ(probe_lease(dir.get(), "f", id_of(d.str("f"))), LeaseState::Changed) << "its own identity, still no file";
    char events[4096];
    EXPECT_LT(::read(opens.get(), events, sizeof events), 0) << "the FIFO was opened";
}

// The folder leases reopen descriptors through is the process's own: a child of fork that took one in its
// parent gets answers about its own descriptors, not its parent's.
TEST(Leases, AChildOfForkReopensItsOwnDescriptors) {
    TempDir d;
    d.write("f", "x");
    EXPECT_EQ(lease_of(d.str("f")), LeaseState::Held);  // the parent has opened its folder
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Descriptors the parent does not have, so that the child's number names nothing there or another file.
        std::vector<UniqueFd> spare;
        for (int i = 0; i < 8; ++i) spare.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ::_exit(lease_of(d.str("f")) == LeaseState::Held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Another user's file cannot be leased (nor opened O_NOATIME): nothing is known of it.
TEST(Leases, AnotherUsersFileIsNoAnswer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    TempDir d;
    d.write("root-file", "x");
    ::chmod(d.path().c_str(), 0755);
    const std::string path = d.str("root-file");
    const DirId id = id_of(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        UniqueFd dir(::open(d.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ::_exit(probe_lease(dir.get(), "root-file", id) == LeaseState::Unavailable ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A /proc mounted hidepid does not even list the user's non-dumpable programs; the last mount over /proc counts.
TEST(InUseRules, ProcThatHidesProcesses) {
    const std::string plain = "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n";
    struct Case {
        const char* name;
        std::string mounts;
        bool want;
    };
    const Case cases[] = {
        {"plain", plain, false},
        {"invisible", "proc /proc proc rw,relatime,hidepid=invisible 0 0\n", true},
        {"numbered", "proc /proc proc rw,hidepid=2,gid=4 0 0\n", true},
        {"off", "proc /proc proc rw,hidepid=off 0 0\n", false},
        {"elsewhere", plain + "proc /mnt/proc proc rw,hidepid=invisible 0 0\n", false},
        {"mounted over", plain + "proc /proc proc rw,hidepid=ptraceable 0 0\n", true},
        {"over again", "proc /proc proc rw,hidepid=2 0 0\n" + plain, false},
    };
    for (const Case& c : cases) {
        TempDir d;
        EXPECT_EQ(proc_hides_processes(d.write("mounts", c.mounts)), c.want) << c.name;
    }
    EXPECT_FALSE(proc_hides_processes("/nonexistent/mounts"));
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

// Unseen (a sandbox with a PID namespace of its own, a container), the kernel still tells which files are
// open: items are offered, and the run judges each entry by the leases of its files. A file held open stays;
// what no lease tells of, a folder written lately, counts as used unseen; the idle rest goes.
TEST_F(UseHome, SessionUnseenJudgesFileByFile) {
    trashed("old.txt", 3);
    trashed("held.txt", 3);
    for (const char* f : {"home/.cache/app/db", "home/.cache/app", "home/.cache/busy/db"}) {
        if (!fs::exists(at(f))) file(at(f));
        if (!std::string_view(f).starts_with("home/.cache/busy")) modified(at(f), 3 * DAY);
    }
    modified(at("home/.cache"), 3 * DAY);
    InUse use;
    use.mark_unseen();
    const SysEnv e = env_with(use);
    const SysOptions o = options();
    const SysReport r = measure({}, nullptr, o, e);
    ASSERT_TRUE(find_item(r, "trash"));
    EXPECT_EQ(names_of(find_item(r, "trash")->paths), (std::vector<std::string>{"held.txt", "old.txt"}));
    for (const char* id : {"trash", "app-caches/app"}) EXPECT_EQ(find_item(r, id)->running, std::nullopt) << id;
    ASSERT_TRUE(find_item(r, "app-caches/busy"));
    EXPECT_EQ(find_item(r, "app-caches/busy")->running, std::string(USE_CHANGED_LATELY));

    const std::string held = trash("held.txt");
    Child holder([&] { ::open(held.c_str(), O_RDONLY); });
    std::vector<SysItem> forced;
    for (const SysItem& i : r.items) {
        forced.push_back(i);
        forced.back().running.reset();
    }
    auto out = clean_system({}, nullptr, forced, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, (std::vector<std::string>{std::string(USE_UNSEEN), std::string(USE_OPEN)}));
    EXPECT_EQ(out->removed, 2u);
    EXPECT_TRUE(exists(held));
    EXPECT_TRUE(exists(at("home/.local/share/Trash/info/held.txt.trashinfo")));
    EXPECT_TRUE(exists(at("home/.cache/busy/db")));
    EXPECT_FALSE(exists(trash("old.txt")));
    EXPECT_FALSE(exists(at("home/.cache/app/db")));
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

// ---------------------------------------------------------------------------------------------
// Sockets, FIFOs and device nodes

namespace {

// A Unix socket bound at `path`; -1 when it cannot be.
int bound_socket(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) return -1;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// A child listening on a Unix socket bound at `path`, named `name`; ended by the destructor.
class Server {
public:
    Server(const std::string& path, const char* name) {
        int s = bound_socket(path);
        EXPECT_GE(s, 0) << path << ": " << std::strerror(errno);
        EXPECT_EQ(::listen(s, 1), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, name);
            ::pause();
            ::_exit(0);
        }
        ::close(s);
        Holder::wait_named(pid_, name);
    }
    ~Server() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

enum class Special { Socket, Fifo, Device };

// Makes the node; false when this user may not (a device needs root).
bool make_special(const std::string& p, Special kind) {
    fs::create_directories(fs::path(p).parent_path());
    switch (kind) {
        case Special::Fifo: return ::mkfifo(p.c_str(), 0600) == 0;
        case Special::Device: return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        case Special::Socket: {
            const int s = bound_socket(p);
            if (s >= 0) ::close(s);
            return s >= 0;
        }
    }
    return false;
}

}  // namespace

// Namespaces, for real

namespace {

constexpr const char* USERNS_FIXTURE = "QORV_SYSUSE_USERNS";
constexpr const char* PIDNS_FIXTURE = "QORV_SYSUSE_PIDNS";
constexpr uid_t NOBODY = 65534;

// Inside a user namespace of nobody's: the holder outside is listed but cannot be looked into, and the
// kernel still tells its file is open.
void check_from_user_namespace(const std::string& fixture) {
    const size_t cut = fixture.find('|');
    const std::string held = fixture.substr(0, cut), name = fixture.substr(cut + 1);
    const InUse use = take_in_use(::geteuid());
    EXPECT_NE(std::find(use.hidden.begin(), use.hidden.end(), name), use.hidden.end()) << "not counted as hidden";
    EXPECT_EQ(lease_of(held), LeaseState::Open);
}

// The targets of the fake home and temporary folder below `base`, as a child run again sees them.
SysOptions options_below(const std::string& base) {
    SysPaths paths;
    paths.home = base + "/home";
    paths.tmp = base + "/tmp";
    paths.downloads = base + "/home/Downloads";
    return SysOptions::make(paths, 1, 30, {});
}

// Inside a PID namespace of its own, with the holder outside: the session is unseen, and the run keeps the
// file held open while the idle cache goes.
void check_from_pid_namespace(const std::string& base) {
    const SysEnv e = SysEnv::current();
    EXPECT_TRUE(e.in_use(e.user).unseen());
    const SysOptions o = options_below(base);
    const SysReport r = measure({}, nullptr, o, e);
    ASSERT_TRUE(find_item(r, "app-caches/held-app"));
    ASSERT_TRUE(find_item(r, "app-caches/idle-app"));
    auto out = clean_system({}, nullptr, r.items, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, std::vector<std::string>{std::string(USE_OPEN)});
    EXPECT_TRUE(exists(base + "/home/.cache/held-app/db"));
    EXPECT_FALSE(exists(base + "/home/.cache/idle-app/db"));
}

constexpr const char* NOPROC_FIXTURE = "QORV_SYSUSE_NOPROC";

// With an empty /proc: no file can be reopened from the descriptor that was checked, and no program can be
// seen. The lease is no answer then, the session counts as unseen, and a run that took nothing for used
// keeps every file all the same rather than delete it unasked.
void check_without_proc(const std::string& base) {
    const std::string old = base + "/home/.cache/app/old";
    EXPECT_EQ(lease_of(old), LeaseState::Unreachable);
    const SysEnv e = SysEnv::current();
    EXPECT_TRUE(e.in_use(e.user).unseen());
    const SysOptions o = options_below(base);
    SysEnv blind = e;
    blind.in_use = [](uid_t) { return InUse{}; };
    const SysReport r = measure({}, nullptr, o, blind);
    const SysItem* app = find_item(r, "app-caches/app");
    ASSERT_TRUE(app);
    auto out = clean_system({}, nullptr, {*app}, o.targets, blind);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->removed, 0u);
    EXPECT_TRUE(exists(old));
    UniqueFd app_dir(::open((base + "/home/.cache/app").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(entry_names(app_dir.get()), std::vector<std::string>{"old"}) << "put back under its own name";
}

}  // namespace

// No category deletes a socket, FIFO or device node, and an entry holding one stays whole: a cache folder's
// server keeps its socket (and the folder it lies in), a trash entry keeps its record.
TEST_F(UseHome, SocketsFifosAndDevicesStayWhole) {
    const struct {
        const char* name;
        Special kind;
    } cases[] = {{"socket", Special::Socket}, {"fifo", Special::Fifo}, {"device", Special::Device}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cache = at("home/.cache/app/");
        if ((cache + "server/node").size() >= sizeof(sockaddr_un::sun_path)) GTEST_SKIP() << "socket paths too long here";
        file(cache + "server/data");
        file(cache + "plain/f");
        if (!make_special(cache + "server/node", c.kind) || !make_special(cache + "node", c.kind)) {
            fs::remove_all(at("home"));
            continue;  // a device node needs root
        }
        trashed("plain", 3);
        trashed("folder", 3);
        fs::remove(trash("folder"));
        file(trash("folder/f"));
        ASSERT_TRUE(make_special(trash("folder/node"), c.kind));
        const SysOptions o = options();
        const SysEnv e = env_with({});
        SysReport r = measure({}, nullptr, o, e);
        std::vector<SysItem> chosen;
        for (const char* id : {"app-caches/app", "trash"})
            if (const SysItem* i = find_item(r, id)) chosen.push_back(*i);
        ASSERT_EQ(chosen.size(), 2u);
        auto out = clean_system({}, nullptr, chosen, o.targets, e);
        ASSERT_TRUE(out);
        EXPECT_FALSE(exists(cache + "plain"));
        EXPECT_TRUE(exists(cache + "node"));
        EXPECT_TRUE(exists(cache + "server/node"));
        EXPECT_TRUE(exists(cache + "server/data"));
        EXPECT_FALSE(exists(trash("plain")));
        EXPECT_TRUE(exists(trash("folder/node")));
        EXPECT_TRUE(exists(trash("folder/f")));
        EXPECT_TRUE(exists(at("home/.local/share/Trash/info/folder.trashinfo")));
        EXPECT_EQ(out->failed, 0u) << "kept by rule, not a failure";
        fs::remove_all(at("home"));
    }
}

// The paths of bound Unix sockets count as in use: by the program listening when it can be seen, else as a
// socket in use. A cache whose server listens in it is left alone.
TEST_F(UseHome, BoundSocketsCountAsInUse) {
    const std::string sock = at("home/.cache/server/sock");
    if (sock.size() >= sizeof(sockaddr_un::sun_path)) GTEST_SKIP() << "socket paths too long here";
    fs::create_directories(at("home/.cache/server"));
    file(at("home/.cache/server/state"));
    Server server(sock, "qorv-server");
    const DirId id = id_of(sock);
    EXPECT_EQ(take_in_use(::geteuid()).holder(id), std::optional<std::string>("qorv-server"));

    // A table naming a socket no process of the user's holds.
    TempDir proc;
    const std::string fake_proc = proc.path().string();
    fs::create_directories(fake_proc + "/net");
    {
        std::ofstream t(fake_proc + "/net/unix");
        t << "Num       RefCount Protocol Flags    Type St Inode Path\n"
          << "0000000000000000: 00000002 00000000 00010000 0001 01 99999999 " << sock << "\n"
          << "0000000000000000: 00000002 00000000 00010000 0001 01 99999998 @abstract\n"
          << "0000000000000000: 00000002 00000000 00010000 0001 01 99999997 relative/sock\n";
    }
    const InUse fake = take_in_use(::geteuid(), fake_proc, fake_proc + "/none");
    EXPECT_EQ(fake.holder(id), std::optional<std::string>(USE_SOCKET));
    EXPECT_EQ(fake.ids.size(), 1u);

    SysEnv e = env_with({});
    e.in_use = [](uid_t user) { return take_in_use(user); };
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, e);
    const SysItem* item = find_item(r, "app-caches/server");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->running, std::optional<std::string>("qorv-server"));
    SysItem forced = *item;
    forced.running.reset();  // chosen all the same: the run looks again
    auto out = clean_system({}, nullptr, {forced}, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, std::vector<std::string>{"qorv-server"});
    EXPECT_TRUE(exists(sock));
    EXPECT_TRUE(exists(at("home/.cache/server/state")));
}

// A user namespace that shares the PID namespace (toolbox-like containers) lists the user's programs but
// refuses what they hold.
TEST_F(UseHome, ProgramsSeenFromAUserNamespace) {
    if (const char* fixture = std::getenv(USERNS_FIXTURE)) return check_from_user_namespace(fixture);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a holder as nobody";
    file(at("held"));
    ASSERT_EQ(::chown(at("held").c_str(), NOBODY, NOBODY), 0);
    ::chmod(TrashHome::base().c_str(), 0755);
    ::chmod(base_.c_str(), 0755);
    const std::string held = at("held");
    const std::string name = "qns-" + std::to_string(::getpid());
    Child holder([&] {
        if (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0) ::_exit(1);
        ::prctl(PR_SET_DUMPABLE, 1);  // looked into as far as its user may
        ::prctl(PR_SET_NAME, name.c_str());
        ::open(held.c_str(), O_RDONLY);
    });
    std::vector<std::string> prefix = qorv::testing::AS_NOBODY;
    for (const char* a : {"unshare", "-U", "--map-user=65534", "--map-group=65534"}) prefix.emplace_back(a);
    const int status = qorv::testing::rerun_current_test(prefix, base_, USERNS_FIXTURE, held + "|" + name);
    ::chmod(TrashHome::base().c_str(), 0700);
    if (status < 0) GTEST_SKIP() << "no user namespace for nobody here";
    EXPECT_EQ(status, 0);
}

TEST_F(UseHome, ASandboxWithPidsOfItsOwn) {
    if (const char* fixture = std::getenv(PIDNS_FIXTURE)) return check_from_pid_namespace(fixture);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace";
    for (const char* f : {"home/.cache/held-app/db", "home/.cache/idle-app/db"}) file(at(f));
    for (const char* f : {"home/.cache/held-app/db", "home/.cache/idle-app/db", "home/.cache/held-app",
                          "home/.cache/idle-app", "home/.cache"})
        modified(at(f), 3 * DAY);
    const std::string held = at("home/.cache/held-app/db");
    Child holder([&] { ::open(held.c_str(), O_RDONLY); });
    const int status = qorv::testing::rerun_current_test({"unshare", "-p", "-f", "--mount-proc"}, base_, PIDNS_FIXTURE, base_);
    if (status < 0) GTEST_SKIP() << "no PID namespace here";
    EXPECT_EQ(status, 0);
}

TEST_F(UseHome, WithoutProcNothingIsDeletedUnasked) {
    if (const char* fixture = std::getenv(NOPROC_FIXTURE)) {
        check_without_proc(fixture);
        // A leak check at exit reads /proc, which is not there: this run ends without one.
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount over /proc";
    file(at("home/.cache/app/old"));
    for (const char* f : {"home/.cache/app/old", "home/.cache/app", "home/.cache"}) modified(at(f), 3 * DAY);
    std::vector<std::string> prefix = qorv::testing::PRIVATE_MOUNTS;
    for (const char* a : {"sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\""}) prefix.emplace_back(a);
    const int status = qorv::testing::rerun_current_test(prefix, base_, NOPROC_FIXTURE, base_);
    if (status < 0) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exists(at("home/.cache/app/old")));
}
