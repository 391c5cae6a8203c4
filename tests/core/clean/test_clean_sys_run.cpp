// Measuring and cleaning the system-cleaner targets over fake homes, a fake temporary folder and the
// test trash; never the real ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <thread>

#include "core/clean/aside_journal.h"
#include "core/clean/remove.h"
#include "core/clean/sys_measure.h"
#include "core/clean/sys_run.h"
#include "core/fs.h"
#include "support/env.h"
#include "support/fake_bin.h"
#include "support/rerun.h"
#include "support/sys_report.h"
#include "support/trash_home.h"

using namespace qorv;
using qorv::testing::FakeBin;
using qorv::testing::ScopedEnv;
using qorv::testing::exists;
using qorv::testing::file;
using qorv::testing::find_item;
using qorv::testing::names_of;
using qorv::testing::TrashHome;

namespace fs = std::filesystem;

namespace {

const auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome("sysrun"));

constexpr uid_t TEMP_USER = 4242;  // the user of the fake temporary folder; root owns the rest
constexpr int64_t NOW = 2'000'000'000;

void mk(const std::string& p) { fs::create_directories(p); }
void age(const std::string& p, int64_t seconds_ago) {
    timespec t[2] = {{NOW - seconds_ago, 0}, {NOW - seconds_ago, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}
// Sets only the access time.
void accessed(const std::string& p, int64_t seconds_ago) {
    timespec t[2] = {{NOW - seconds_ago, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}
// Gives the path and everything below it to the user.
bool own(const std::string& p, uid_t uid) {
    if (::lchown(p.c_str(), uid, uid) != 0) return false;
    if (fs::is_directory(fs::symlink_status(p)))
        for (auto& e : fs::recursive_directory_iterator(p))
            if (::lchown(e.path().c_str(), uid, uid) != 0) return false;
    return true;
}
void make_socket(const std::string& p) {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(p.size(), sizeof a.sun_path);
    std::strcpy(a.sun_path, p.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << p;
    ::close(s);
}

// The owner of old temporary entries in tests that need no second user: root's never go, so root
// plays TEMP_USER; anyone else plays themselves.
uid_t temp_user() { return ::geteuid() == 0 ? TEMP_USER : ::geteuid(); }

SysEnv test_env(uid_t user, RunningList running = std::vector<std::string>{"bash"}) {
    SysEnv e;
    e.user = user;
    e.now = [] { return NOW; };
    e.running = [running] { return running; };
    return e;
}

// A fresh folder on the trash's file system for one test.
class Work : public ::testing::Test {
protected:
    Work() {
        base_ = TrashHome::base() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mk(base_);
    }
    ~Work() override {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    std::string at(const std::string& rel) const { return base_ + "/" + rel; }
    std::string base_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The deleter and the size walk

TEST_F(Work, RemovalKeepsLinkTargetsAndCountsWhatWent) {
    file(at("outside/keep"), 3000);
    file(at("cache/a/b/c"), 9000);
    file(at("cache/a/f"));
    fs::create_directory_symlink(at("outside"), at("cache/a/to-outside"));
    fs::create_symlink(at("outside/keep"), at("cache/link-file"));
    auto size = dir_size(at("cache"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->files, 4u);  // two files and two links

    int fd = open_dir_nofollow(at("cache")).value_or({}).release();
    ASSERT_GE(fd, 0);
    struct stat st;
    ::fstat(fd, &st);
    for (const char* name : {"a", "link-file"}) {
        Removal r = remove_entry(fd, name, RemoveLimits{st.st_dev, ::geteuid()});
        EXPECT_TRUE(r.ok) << name << " " << std::strerror(r.error);
    }
    ::close(fd);
    EXPECT_FALSE(exists(at("cache/a")));
    EXPECT_TRUE(exists(at("outside/keep")));
    EXPECT_EQ(fs::file_size(at("outside/keep")), 3000u);
    EXPECT_EQ(dir_size(at("cache"))->files, 0u);

    EXPECT_EQ(dir_size(at("missing")).error().code, ENOENT);
    EXPECT_FALSE(open_dir_nofollow(at("cache/../outside/keep")));
}

TEST_F(Work, EntriesOfAnotherOwnerStopTheRemovalAndAreKept) {
    file(at("cache/d/mine"));
    file(at("cache/d/theirs"));
    if (::lchown(at("cache/d/theirs").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot chown here";
    int fd = open_dir_nofollow(at("cache")).value_or({}).release();
    struct stat st;
    ::fstat(fd, &st);
    Removal r = remove_entry(fd, "d", RemoveLimits{st.st_dev, ::geteuid()});
    ::close(fd);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(exists(at("cache/d/mine")));
    EXPECT_TRUE(exists(at("cache/d/theirs")));
}

// Deleting for good goes through a private name in the entry's own folder: hidden, recognisable, never
// replacing anything, and given back without replacing anything either.
TEST_F(Work, SetAsideUnderAPrivateNameAndBack) {
    file(at("c/f"));
    file(at("c/d/x"));
    UniqueFd dir = open_dir_nofollow(at("c")).value_or({});
    ASSERT_TRUE(dir);
    auto before = tree_facts(dir.get(), "d", ::geteuid());
    ASSERT_TRUE(before);
    // The rename sets the entry's status time; the facts of the entry set aside are those it had.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto e = set_aside(dir.get(), "d");
    ASSERT_TRUE(e);
    EXPECT_TRUE(is_aside_name(e->aside));
    EXPECT_EQ(e->aside.front(), '.');
    EXPECT_FALSE(exists(at("c/d")));
    EXPECT_TRUE(exists(at("c/" + e->aside + "/x")));
    struct stat st;
    ASSERT_EQ(::stat(at("c/" + e->aside).c_str(), &st), 0);
    ASSERT_GT(st.st_ctime, before->newest_time);
    auto facts = aside_facts(dir.get(), *e, ::geteuid(), nullptr);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->newest_time, before->newest_time);
    EXPECT_EQ(facts->size.bytes, before->size.bytes);

    // Its name taken meanwhile: it stays whole under the private one, and the newcomer stays too.
    file(at("c/d"), 10);
    auto taken = put_back(dir.get(), *e);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, EEXIST);
    EXPECT_TRUE(exists(at("c/" + e->aside + "/x")));
    EXPECT_EQ(fs::file_size(at("c/d")), 10u);
    fs::remove(at("c/d"));
    EXPECT_TRUE(put_back(dir.get(), *e));
    EXPECT_TRUE(exists(at("c/d/x")));

    const EntryId other = entry_id(dir.get(), "d");
    EXPECT_EQ(set_aside(dir.get(), "f", &other).error().code, ESTALE);  // not the entry expected
    EXPECT_EQ(set_aside(dir.get(), "missing").error().code, ENOENT);
    EXPECT_TRUE(exists(at("c/f")));
    auto again = set_aside(dir.get(), "f");
    ASSERT_TRUE(again);
    EXPECT_NE(again->aside, e->aside);
    fs::remove(at("c/" + again->aside));
    EXPECT_EQ(aside_facts(dir.get(), *again, ::geteuid(), nullptr).error().code, ENOENT);
}

// Deeper than the descriptor limit and than PATH_MAX: the walks neither recurse nor keep a
// descriptor per level.
TEST_F(Work, ThirtyThousandDeepFolder) {
    constexpr int DEPTH = 30000;
    mk(at("deep"));
    int fd = ::open(at("deep").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < DEPTH; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    int f = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
    ::close(f);
    ::close(fd);
    auto size = dir_size(at("deep"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->files, 1u);
    EXPECT_GE(size->bytes, uint64_t{DEPTH} * 512);

    int top = open_dir_nofollow(at("deep")).value_or({}).release();
    struct stat st;
    ::fstat(top, &st);
    Removal r = remove_entry(top, "d", RemoveLimits{st.st_dev, ::geteuid()});
    ::close(top);
    EXPECT_TRUE(r.ok) << std::strerror(r.error);
    EXPECT_EQ(r.freed, size->bytes);
    EXPECT_TRUE(fs::is_empty(at("deep")));
}

// ---------------------------------------------------------------------------------------------
// Running programs

TEST(SysProcesses, NamesAndMatching) {
    EXPECT_EQ(parse_process_names("  Firefox \r\nfirefox-bin\n\n\"a b\" x\n\"open\n"),
              (std::vector<std::string>{"firefox", "firefox-bin", "a b", "open"}));
    EXPECT_FALSE(parse_process_names(" \n\n"));

    SysTarget chromium = sysclean::target("browser-chromium", SysCategory::Browser, "Chromium", "/c", SysMode::WholeDir{},
                                          {"chromium", "chromium-browser"});
    SysTarget firefox = sysclean::target("browser-firefox", SysCategory::Browser, "Firefox", "/f", SysMode::WholeDir{},
                                         {"firefox", "firefox-bin", "firefox-esr"});
    struct Case {
        const SysTarget* target;
        RunningList running;
        std::optional<std::string> name;
    };
    using V = std::vector<std::string>;
    const Case cases[] = {
        {&chromium, V{"chromium-browse"}, "chromium-browser"},  // ps cuts at 15 bytes
        {&chromium, V{"chromium-browser"}, "chromium-browser"},
        {&chromium, V{"chromium"}, "chromium"},
        {&chromium, V{"chromiu"}, std::nullopt},
        {&firefox, V{"firefox-esr"}, "firefox-esr"},
        {&firefox, V{"firefox-bin", "firefox"}, "firefox"},  // the target's order decides
        {&firefox, std::nullopt, "firefox"},
        {&firefox, V{"bash"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(running_name(*c.target, c.running), c.name) << c.target->id;
    SysTarget none = sysclean::target("temp", SysCategory::Temp, "T", "/t", SysMode::OlderThan{1, true, {}}, {});
    EXPECT_EQ(running_name(none, std::nullopt), std::nullopt);
}

TEST(SysProcesses, FakePsOnPath) {
    ScopedEnv env;
    env.unset("FLATPAK_ID");
    struct Case {
        const char* name;
        const char* script;  // empty: no ps at all
        RunningList want;
    };
    using V = std::vector<std::string>;
    const Case cases[] = {
        {"prints names", "printf 'bash\\nFirefox-ESR\\n'", V{"bash", "firefox-esr"}},
        {"missing", "", std::nullopt},
        {"fails", "echo firefox; exit 1", std::nullopt},
        {"prints nothing", "exit 0", std::nullopt},
        {"hangs", "sleep 20", std::nullopt},
    };
    for (const Case& c : cases) {
        FakeBin bin(true);
        if (*c.script) bin.add("ps", c.script);
        EXPECT_EQ(running_processes(), c.want) << c.name;
    }
    FakeBin bin(true);
    bin.add("ps", "echo wrong");
    bin.add("flatpak-spawn", "[ \"$*\" = '--host ps -eo comm=' ] && echo host-firefox");
    env.set("FLATPAK_ID", "");
    EXPECT_EQ(running_processes(), (V{"host-firefox"}));
}

// A cache is in use when a program named like its folder (or known to keep its cache there) runs; only caches
// are tied to programs by name (what programs hold is found by identity, below).
TEST(SysProcesses, CachesOfRunningPrograms) {
    SysTarget apps = sysclean::target("app-caches", SysCategory::AppCache, "App-Caches", "/c",
                                      SysMode::PerEntry{{}}, {});
    SysTarget firefox = sysclean::target("browser-firefox", SysCategory::Browser, "Firefox", "/c/ff/*/cache2",
                                         SysMode::WholeDir{}, {"firefox"});
    SysTarget temp = sysclean::target("temp", SysCategory::Temp, "T", "/t", SysMode::OlderThan{1, true, {}}, {});
    SysItem ff = sysclean::item(firefox, "browser-firefox", "Firefox", "/c/ff/a/cache2", SysItemKind::ClearContents);
    ff.paths = {"/c/ff/a/cache2", "/c/ff/b/cache2"};
    SysItem old = sysclean::item(temp, "temp", "T", "/t", SysItemKind::RemoveListed);
    auto app = [&](const char* folder) {
        return sysclean::item(apps, std::string("app-caches/") + folder, folder, std::string("/c/") + folder,
                              SysItemKind::ClearContents);
    };
    SysItem deno = app("deno");
    deno.category = SysCategory::DevCache;
    struct Case {
        const char* name;
        SysItem item;
        const SysTarget* target;
        RunningList running;
        std::optional<std::string> want;
    };
    using V = std::vector<std::string>;
    const Case cases[] = {
        {"Chrome Beta", app("google-chrome-beta"), &apps, V{"bash", "chrome"}, "chrome"},
        {"Chrome Dev", app("google-chrome-unstable"), &apps, V{"chrome"}, "chrome"},
        {"Edge", app("microsoft-edge"), &apps, V{"msedge"}, "msedge"},
        {"Vivaldi", app("vivaldi"), &apps, V{"vivaldi-bin"}, "vivaldi-bin"},
        {"Opera", app("opera"), &apps, V{"opera"}, "opera"},
        {"a program named like its folder", app("Spotify"), &apps, V{"spotify"}, "Spotify"},
        {"a development cache's program", deno, &apps, V{"deno"}, "deno"},
        {"nothing of it runs", app("spotify"), &apps, V{"bash", "chromium"}, std::nullopt},
        {"a known browser while ps fails", app("microsoft-edge"), &apps, std::nullopt, "msedge"},
        {"an ordinary cache while ps fails", app("spotify"), &apps, std::nullopt, std::nullopt},
        {"a browser's own program", ff, &firefox, V{"firefox"}, "firefox"},
        {"without a target", app("some-app"), nullptr, V{"some-app"}, std::nullopt},
        {"a temporary entry", old, &temp, V{"t"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(item_running(c.item, c.target, c.running), c.want) << c.name;
}

// What a process folder tells about the user's programs: every process of the user but this one, by the
// identity of what its fd, maps, cwd, root and exe lead to; anyone's locks; and the user's processes that
// cannot be looked into.
TEST(SysProcesses, InUseOfTheUsersProcesses) {
    constexpr uid_t USER = 4242;
    qorv::testing::TempDir proc;
    qorv::testing::TempDir files;
    for (const char* f : {"fd0", "fd3", "cwd/x", "root/x", "exe", "mapped", "other", "own", "nopid", "theirs"})
        files.write(f, "x");
    auto id = [&](const char* rel) {
        struct stat st;
        EXPECT_EQ(::stat(files.str(rel).c_str(), &st), 0) << rel;
        return DirId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    };
    auto process = [&](const std::string& pid, const char* comm, uid_t owner,
                       std::vector<std::pair<const char*, std::string>> links, const std::string& maps = "",
                       const char* status = "") {
        proc.write(pid + "/comm", comm);
        proc.write(pid + "/maps", maps);
        proc.write(pid + "/status", status);
        fs::create_directories(proc.str(pid + "/fd"));
        for (const auto& [n, to] : links) fs::create_symlink(to, proc.str(pid + "/" + n));
        ASSERT_EQ(::lchown(proc.str(pid).c_str(), owner, owner), 0);
    };
    if (::geteuid() != 0) GTEST_SKIP() << "the fake process folders need other owners";
    process("120", "holder\n", USER,
            {{"fd/0", files.str("fd0")}, {"fd/3", files.str("fd3")}, {"fd/4", "socket:[77]"},
             {"cwd", files.str("cwd")}, {"root", files.str("root")}, {"exe", files.str("exe")}},
            std::string("55d0-55d1 r--p 00000000 08:01 12 /usr/bin/holder\n7f00-7f01 rw-p 00000000 00:00 0 [heap]\n"
            "7f02-7f03 r--s 00000000 fe:01 99 /x/cache/my file (deleted)\n7f04-7f05 rw-p 00000000 00:00 0\n") +
                // a file of a stacked file system (overlayfs): maps gives the lower device, stat another
                "7f06-7f07 r--p 00000000 f0:0f " + std::to_string(id("mapped").ino) + " " + files.str("mapped") + "\n");
    process("7", "other\n", USER, {{"fd/9", files.str("other")}});
    process(std::to_string(::getpid()), "self\n", USER, {{"fd/3", files.str("own")}});
    process("not-a-pid", "x\n", USER, {{"fd/3", files.str("nopid")}});
    process("997", "theirs\n", 4343, {{"fd/3", files.str("theirs")}}, "", "Uid:\t4343\t4343\t4343\t4343\n");
    process("998", "rootd\n", 0, {}, "", "Uid:\t0\t0\t0\t0\n");
    process("999", "agent\n", 0, {}, "", "Name:\tagent\nUid:\t4242\t4242\t4242\t4242\nGid:\t1\n");
    proc.write("locks", "1: FLOCK  ADVISORY  WRITE 7 fe:00:10961246 0 EOF\n2: POSIX  ADVISORY  WRITE -1 08:01:555 0 EOF\n"
                        "3: -> FLOCK  ADVISORY  WRITE 120 08:01:556 0 EOF\n4: garbage\n");

    const InUse use = take_in_use(USER, proc.str());
    struct Case {
        DirId id;
        std::optional<std::string> program;
    };
    const Case cases[] = {
        {id("fd0"), "holder"},
        {id("fd3"), "holder"},
        {id("cwd"), "holder"},
        {id("exe"), "holder"},
        {id("root"), "holder"},
        {id("mapped"), "holder"},                                // as stat gives it
        {{makedev(0xf0, 0x0f), id("mapped").ino}, "holder"},     // as maps gives it
        {id("other"), "other"},
        {{makedev(8, 1), 12}, "holder"},
        {{makedev(0xfe, 1), 99}, "holder"},          // a deleted file still mapped
        {{makedev(0xfe, 0), 10961246}, "other"},    // its lock, named after the locking process
        {{makedev(8, 1), 555}, "posix"},             // an open-file lock names no process
        {{makedev(8, 1), 556}, "holder"},
        {id("own"), std::nullopt},
        {id("nopid"), std::nullopt},
        {id("theirs"), std::nullopt},
        {id("cwd/x"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(use.holder(c.id), c.program) << c.id.dev << ":" << c.id.ino;
    EXPECT_EQ(use.hidden, std::vector<std::string>{"agent"});
    EXPECT_EQ(take_in_use(USER, proc.str("missing")), InUse{});
    EXPECT_EQ(take_in_use(4343, proc.str()).hidden, std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Measuring a fake home

class SysHome : public Work {
protected:
    SysHome() {
        env.unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME").unset("FLATPAK_ID").unset("XDG_CONFIG_HOME");
        mk(at("home"));
        mk(at("tmp"));
        paths.home = at("home");
        paths.tmp = at("tmp");
        paths.downloads = at("home/Downloads");
        paths.dev_caches = {at("home/.cache/pip")};
    }
    SysOptions options() { return SysOptions::make(paths, 1, 30, {}); }
    SysReport run_measure(const SysEnv& e) { return measure({}, nullptr, options(), e); }
    // The fake home and temporary folder empty again, for the next case of a table.
    void empty_home() {
        for (const char* d : {"tmp", "home"}) {
            fs::remove_all(at(d));
            mk(at(d));
        }
    }
    ScopedEnv env;
    SysPaths paths;
};

TEST_F(SysHome, MeasuresCachesTrashAndInstallers) {
    file(at("home/.cache/mozilla/firefox/p1/cache2/x"));
    file(at("home/.cache/mozilla/firefox/p2/cache2/y"));
    mk(at("home/.cache/mozilla/firefox/p3"));
    file(at("home/.cache/google-chrome/Default/z"));
    file(at("home/.cache/pip/wheel"));
    file(at("home/.cache/JetBrains/a"));
    file(at("home/.cache/jetbrains/a"));
    file(at("home/.cache/CloudKit/a"));
    file(at("home/.cache/cloudkit/a"));
    file(at("home/.cache/empty/zero"), 0);
    file(at("home/.cache/plain-file"));
    file(at("home/.local/share/Trash/files/old.txt"));
    file(at("home/.local/share/Trash/info/old.txt.trashinfo"), 10);
    struct Inst {
        const char* name;
        int64_t days;
        bool listed;
    };
    const Inst inst[] = {{"Setup.DEB", 31, true}, {".deb", 31, false}, {"pkg.tar.deb", 31, true},
                         {"new.rpm", 29, false},  {"x.AppImage", 30, true}, {"notes.txt", 90, false},
                         {"future.deb", -3, false}};  // a bad clock, or an archive's times
    for (const Inst& i : inst) {
        file(at("home/Downloads/") + i.name);
        age(at("home/Downloads/") + i.name, i.days * 86400);
    }
    mk(at("home/Downloads/dir.deb"));
    fs::create_symlink(at("home/Downloads/Setup.DEB"), at("home/Downloads/link.deb"));

    SysReport r = run_measure(test_env(0, std::vector<std::string>{"firefox"}));
    const SysItem* ff = find_item(r, "browser-firefox");
    ASSERT_TRUE(ff);
    EXPECT_EQ(ff->path, at("home/.cache/mozilla/firefox/p1/cache2"));
    EXPECT_EQ(ff->paths.size(), 2u);
    EXPECT_EQ(ff->files, 2u);
    EXPECT_EQ(ff->running, "firefox");
    EXPECT_EQ(find_item(r, "browser-chrome")->running, std::nullopt);
    for (const char* never : {"app-caches/google-chrome", "app-caches/mozilla", "app-caches/pip",
                              "app-caches/CloudKit", "app-caches/empty", "app-caches/plain-file"})
        EXPECT_FALSE(find_item(r, never)) << never;
    EXPECT_EQ(find_item(r, "app-caches/JetBrains")->category, SysCategory::DevCache);
    EXPECT_EQ(find_item(r, "app-caches/jetbrains")->category, SysCategory::DevCache);
    EXPECT_EQ(find_item(r, "app-caches/cloudkit")->category, SysCategory::AppCache);

    const SysItem* trash = find_item(r, "trash");
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->kind, SysItemKind::RemoveListed);
    EXPECT_EQ(names_of(trash->paths), std::vector<std::string>{"old.txt"});
    const SysItem* installers = find_item(r, "installers");
    ASSERT_TRUE(installers);
    EXPECT_FALSE(installers->permanent);
    EXPECT_EQ(names_of(installers->paths), (std::vector<std::string>{"Setup.DEB", "pkg.tar.deb", "x.AppImage"}));
    for (size_t i = 1; i < r.items.size(); ++i) EXPECT_LE(r.items[i - 1].category, r.items[i].category);
}

TEST_F(SysHome, ProgressAndCancel) {
    SysOptions none;
    auto job = Job<SysReport>::spawn("t", [&](ProgressSender s, CancelFlag c) {
        return JobResult<SysReport>(measure(s, c, none, test_env(0)));
    });
    auto out = std::move(job).wait();
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->items.empty());

    CancelFlag cancel = std::make_shared<std::atomic<bool>>(true);
    auto ch = std::make_shared<ProgressChannel>();
    SysReport r = measure(ProgressSender(ch), cancel, options(), test_env(0));
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(ch->drain_latest<SystemProgress>(), (SystemProgress{8, 8}));
}

constexpr const char* UNREADABLE_FIXTURE = "QORV_SYSRUN_UNREADABLE_FIXTURE";

TEST_F(SysHome, UnreadableCacheAsAnotherUser) {
    auto check = [&](const std::string& home) {
        SysPaths p = paths;
        p.home = home;
        p.downloads = home + "/Downloads";
        p.dev_caches = {home + "/.cache/pip"};
        SysReport r = measure({}, nullptr, SysOptions::make(p, 1, 30, {}), test_env(::geteuid()));
        const SysItem* chrome = find_item(r, "browser-chrome");
        ASSERT_TRUE(chrome);
        EXPECT_EQ(chrome->status, ErrorKind::PermissionDenied);
        EXPECT_EQ(chrome->bytes, 0u);
    };
    if (const char* home = std::getenv(UNREADABLE_FIXTURE)) return check(home);  // the re-run as nobody
    file(at("home/.cache/google-chrome/x"));
    ::chmod(at("home/.cache/google-chrome").c_str(), 0);
    if (::geteuid() != 0) {
        check(at("home"));
    } else {
        // Root reads every folder: the folder's mode keeps out only another user, so run it as nobody.
        ::chmod(TrashHome::base().c_str(), 0755);
        const int status = qorv::testing::rerun_current_test(qorv::testing::AS_NOBODY, base_, UNREADABLE_FIXTURE,
                                                             at("home"));
        ::chmod(TrashHome::base().c_str(), 0700);
        if (status < 0) {
            ::chmod(at("home/.cache/google-chrome").c_str(), 0755);
            GTEST_SKIP() << "setpriv cannot run here";
        }
        EXPECT_EQ(status, 0) << "the check as uid 65534 failed";
    }
    ::chmod(at("home/.cache/google-chrome").c_str(), 0755);
}

// Old temporary entries: only this user's, nothing live, ages from the newest time inside.
TEST_F(SysHome, OldTemporaryEntries) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool listed;
    };
    const int64_t day = 86400;
    const Case cases[] = {
        {"old-file", [&](const std::string& p) { file(p); age(p, 2 * day); }, true},
        {"exactly-a-day", [&](const std::string& p) { file(p); age(p, day); }, true},
        {"fresh", [&](const std::string& p) { file(p); age(p, day - 1); }, false},
        {"future", [&](const std::string& p) { file(p); age(p, -day); }, false},
        {"old-dir-new-inside", [&](const std::string& p) { file(p + "/f"); age(p + "/f", 60); age(p, 9 * day); }, false},
        {"old-dir", [&](const std::string& p) { file(p + "/f"); age(p + "/f", 3 * day); age(p, 9 * day); }, true},
        // Read an hour ago, written days ago: a PDF opened from here.
        {"read-lately", [&](const std::string& p) { file(p); age(p, 9 * day); accessed(p, 3600); }, false},
        {"old-dir-read-inside", [&](const std::string& p) {
             file(p + "/f");
             age(p + "/f", 9 * day);
             accessed(p + "/f", 3600);
             age(p, 9 * day);
         }, false},
        {"sock", [&](const std::string& p) { make_socket(p); age(p, 9 * day); }, false},
        {"fifo", [&](const std::string& p) { ::mkfifo(p.c_str(), 0600); age(p, 9 * day); }, false},
        {"tmux-dir", [&](const std::string& p) { mk(p); make_socket(p + "/s"); age(p + "/s", 9 * day); age(p, 9 * day); }, false},
    };
    for (const Case& c : cases) c.make(at("tmp/") + c.name);
    if (!own(at("tmp"), TEMP_USER)) GTEST_SKIP() << "cannot chown here";
    file(at("tmp/other-user"));
    age(at("tmp/other-user"), 9 * day);
    mk(at("tmp/mixed"));
    file(at("tmp/mixed/theirs"));
    ::lchown(at("tmp/mixed").c_str(), TEMP_USER, TEMP_USER);
    age(at("tmp/mixed/theirs"), 9 * day);
    age(at("tmp/mixed"), 9 * day);

    SysReport r = run_measure(test_env(TEMP_USER));
    const SysItem* temp = find_item(r, "temp");
    ASSERT_TRUE(temp);
    std::vector<std::string> want;
    for (const Case& c : cases)
        if (c.listed) want.push_back(c.name);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_of(temp->paths), want);
    EXPECT_EQ(temp->kind, SysItemKind::RemoveListed);

    // Running as root lists nothing at all.
    EXPECT_FALSE(find_item(run_measure(test_env(0)), "temp"));
    // Day counts past 64 bits are never reached.
    int fd = open_dir_nofollow(at("tmp")).value_or({}).release();
    EXPECT_FALSE(old_temp_entry(fd, "old-file", UINT64_MAX / 1000, TEMP_USER, NOW));
    EXPECT_FALSE(old_temp_entry(fd, "fresh", UINT64_MAX / 86400 + 1, TEMP_USER, NOW));  // wraps to hours
    EXPECT_TRUE(old_temp_entry(fd, "fresh", 0, TEMP_USER, NOW));
    ::close(fd);
}

// A file moved, unpacked or copied into the temporary or download folder keeps its old modification time:
// it is aged from when it arrived (its status change), however old its modification time.
TEST_F(SysHome, EntriesThatJustArrivedAreNotOld) {
    const int64_t day = 86400;
    const int64_t now = ::time(nullptr);
    auto made_at = [](const std::string& p, int64_t t) {
        timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
    };
    file(at("tmp/moved-draft"));
    file(at("tmp/unpacked/src/main.c"));
    for (const char* p : {"tmp/moved-draft", "tmp/unpacked/src/main.c", "tmp/unpacked/src", "tmp/unpacked"})
        made_at(at(p), now - 9 * day);
    if (!own(at("tmp"), TEMP_USER)) GTEST_SKIP() << "cannot chown here";
    file(at("home/Downloads/tool.deb"));
    made_at(at("home/Downloads/tool.deb"), now - 90 * day);

    auto env_at = [&](int64_t t) {
        SysEnv e = test_env(TEMP_USER);
        e.now = [t] { return t; };
        return e;
    };
    auto listed = [](const SysReport& r, const char* id) {
        const SysItem* i = find_item(r, id);
        return i ? names_of(i->paths) : std::vector<std::string>{};
    };
    SysReport fresh = run_measure(env_at(now + 60));
    EXPECT_EQ(listed(fresh, "temp"), std::vector<std::string>{});
    EXPECT_EQ(listed(fresh, "installers"), std::vector<std::string>{});
    int fd = open_dir_nofollow(at("tmp")).value_or({}).release();
    EXPECT_FALSE(old_temp_entry(fd, "moved-draft", 1, TEMP_USER, now + 60));  // nor when the run checks again
    ::close(fd);

    // Once they have been there long enough, they are old like any other.
    SysReport later = run_measure(env_at(now + 31 * day));
    EXPECT_EQ(listed(later, "temp"), (std::vector<std::string>{"moved-draft", "unpacked"}));
    EXPECT_EQ(listed(later, "installers"), std::vector<std::string>{"tool.deb"});
}

// A home inside the temporary folder, or below one of its entries, is never an old temporary entry, however
// long nothing in it has changed: not when measured, not when the run checks an entry again.
TEST_F(SysHome, AHomeInTheTemporaryFolderStays) {
    const int64_t day = 86400;
    for (const char* home : {"tmp/alice", "tmp/homes/bob"}) {
        SCOPED_TRACE(home);
        paths.home = at(home);
        file(paths.home + "/notes.txt");
        file(at("tmp/old"));
        if (!own(at("tmp"), TEMP_USER)) GTEST_SKIP() << "cannot chown here";
        for (const std::string& p : {paths.home + "/notes.txt", paths.home, at("tmp/homes"), at("tmp/old")})
            if (exists(p)) age(p, 9 * day);

        SysReport r = run_measure(test_env(TEMP_USER));
        const SysItem* temp = find_item(r, "temp");
        ASSERT_TRUE(temp);
        EXPECT_EQ(names_of(temp->paths), std::vector<std::string>{"old"});

        const std::string top = fs::path(home).lexically_relative("tmp").begin()->string();
        const SysTarget* target = nullptr;
        const SysOptions o = options();
        for (const SysTarget& t : o.targets)
            if (t.id == "temp") target = &t;
        ASSERT_TRUE(target);
        int fd = open_dir_nofollow(at("tmp")).value_or({}).release();
        EXPECT_FALSE(old_temp_entry(fd, top.c_str(), 1, TEMP_USER, NOW, target->mode.get<SysMode::OlderThan>()->keep));
        EXPECT_TRUE(old_temp_entry(fd, top.c_str(), 1, TEMP_USER, NOW));  // only the home makes it stay
        ::close(fd);
        fs::remove_all(at("tmp"));
        mk(at("tmp"));
    }
}

// ---------------------------------------------------------------------------------------------
// The cleaning run

TEST_F(SysHome, CleansWhatWasShownAndKeepsTheRest) {
    file(at("home/.cache/chromium/c1"));
    file(at("home/.cache/some-app/a/b"));
    fs::create_directory_symlink(at("home/keep"), at("home/.cache/some-app/link"));
    file(at("home/keep/precious"));
    file(at("home/.local/share/Trash/files/gone.txt"));
    file(at("home/.local/share/Trash/info/gone.txt.trashinfo"), 10);
    file(at("home/.local/share/Trash/files/stuck/mine"));
    file(at("home/.local/share/Trash/files/stuck/theirs"));
    file(at("home/.local/share/Trash/info/stuck.trashinfo"), 10);
    bool chowned = ::lchown(at("home/.local/share/Trash/files/stuck/theirs").c_str(), 65534, 65534) == 0;
    file(at("tmp/old"));
    age(at("tmp/old"), 5 * 86400);
    if (!chowned || !own(at("tmp"), TEMP_USER)) GTEST_SKIP() << "cannot chown here";

    SysOptions o = options();
    SysEnv e = test_env(0);
    SysReport r = measure({}, nullptr, o, e);
    // What arrives after measuring is not what the user chose.
    file(at("home/.local/share/Trash/files/new-since.txt"));
    file(at("home/.local/share/Trash/info/new-since.txt.trashinfo"), 10);
    file(at("tmp/new-old"));
    age(at("tmp/new-old"), 5 * 86400);
    own(at("tmp/new-old"), TEMP_USER);

    e.user = TEMP_USER;
    SysReport temp = measure({}, nullptr, o, e);
    std::vector<SysItem> chosen;
    for (const SysItem& i : r.items)
        if (i.id != "temp" && i.id != "installers") chosen.push_back(i);
    const SysItem* t = find_item(temp, "temp");
    ASSERT_TRUE(t);
    SysItem temp_item = *t;
    std::erase_if(temp_item.paths, [&](const std::string& p) { return p != at("tmp/old"); });

    // The user started Chromium in the meantime.
    auto ch = std::make_shared<ProgressChannel>();
    auto root_run = clean_system(ProgressSender(ch), nullptr, chosen, o.targets,
                                 test_env(0, std::vector<std::string>{"chromium-browse"}));
    ASSERT_TRUE(root_run);
    EXPECT_EQ(root_run->running, std::vector<std::string>{"chromium-browser"});
    EXPECT_TRUE(exists(at("home/.cache/chromium/c1")));
    EXPECT_FALSE(exists(at("home/.cache/some-app/a")));
    EXPECT_FALSE(exists(at("home/.cache/some-app/link")));
    EXPECT_TRUE(exists(at("home/keep/precious")));
    EXPECT_FALSE(exists(at("home/.local/share/Trash/files/gone.txt")));
    EXPECT_FALSE(exists(at("home/.local/share/Trash/info/gone.txt.trashinfo")));
    // A trash entry that could not go keeps its restore record.
    EXPECT_TRUE(exists(at("home/.local/share/Trash/files/stuck/theirs")));
    EXPECT_TRUE(exists(at("home/.local/share/Trash/info/stuck.trashinfo")));
    EXPECT_TRUE(exists(at("home/.local/share/Trash/files/new-since.txt")));
    EXPECT_TRUE(exists(at("home/.local/share/Trash/info/new-since.txt.trashinfo")));
    EXPECT_EQ(root_run->removed, 3u);  // some-app's a and link, gone.txt
    EXPECT_EQ(root_run->failed, 1u);   // stuck
    EXPECT_GT(root_run->freed, 0u);
    auto progress = ch->drain();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(std::get<SystemProgress>(progress.back()), (SystemProgress{chosen.size(), chosen.size()}));

    auto temp_run = clean_system({}, nullptr, {temp_item}, o.targets, test_env(TEMP_USER));
    ASSERT_TRUE(temp_run);
    EXPECT_EQ(temp_run->failed, 0u);
    EXPECT_EQ(temp_run->removed, 1u);
    EXPECT_FALSE(exists(at("tmp/old")));
    EXPECT_TRUE(exists(at("tmp/new-old")));
}

// A folder between the measured root and the item swapped for a link since measuring: the run must
// not follow it into the folder it now names, at any depth.
TEST_F(SysHome, RefusesAFolderOnTheWaySwappedForALink) {
    struct Case {
        const char* item;     // id of the measured item
        const char* swapped;  // the ancestor of its folder that becomes a link
        const char* inside;   // what the link's target holds where the item's contents were
    };
    const Case cases[] = {
        {"browser-firefox", "home/.cache/mozilla/firefox/p1", "elsewhere/cache2/precious"},
        {"app-caches/some-app", "home/.cache/some-app", "elsewhere/precious"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        file(at("home/.cache/mozilla/firefox/p1/cache2/x"));
        file(at("home/.cache/some-app/y"));
        SysOptions o = options();
        SysReport r = measure({}, nullptr, o, test_env(0));
        const SysItem* item = find_item(r, c.item);
        ASSERT_TRUE(item);
        fs::remove_all(at(c.swapped));
        file(at(c.inside));
        fs::create_directory_symlink(at("elsewhere"), at(c.swapped));
        auto out = clean_system({}, nullptr, {*item}, o.targets, test_env(0));
        ASSERT_TRUE(out);
        EXPECT_TRUE(exists(at(c.inside)));
        EXPECT_EQ(out->removed, 0u);
        fs::remove_all(at("home/.cache"));
        fs::remove_all(at("elsewhere"));
    }
}

// The measured folder itself replaced since measuring, by another folder or by a link (the cache
// folder that per-entry measuring follows included): the run finds a different folder and leaves it
// alone, counting the item's folder as failed.
TEST_F(SysHome, RefusesTheMeasuredFolderSwapped) {
    auto move_away = [this](const char* rel) { fs::rename(at(rel), at(std::string(rel) + ".old")); };
    struct Case {
        const char* name;
        const char* item;
        std::function<void()> before;  // the home as measured, beyond the common files
        std::function<void()> swap;    // what changes before the run
        const char* kept;              // must survive the run
    };
    const Case cases[] = {
        {"chrome cache replaced by a new folder", "browser-chrome", [] {},
         [&] {
             move_away("home/.cache/google-chrome");
             file(at("home/.cache/google-chrome/precious"));
         },
         "home/.cache/google-chrome/precious"},
        {"chrome cache replaced by a link", "browser-chrome", [] {},
         [&] {
             move_away("home/.cache/google-chrome");
             file(at("elsewhere/precious"));
             fs::create_directory_symlink(at("elsewhere"), at("home/.cache/google-chrome"));
         },
         "elsewhere/precious"},
        {"cache folder replaced by a link", "app-caches/some-app", [] {},
         [&] {
             move_away("home/.cache");
             file(at("elsewhere/some-app/precious"));
             fs::create_directory_symlink(at("elsewhere"), at("home/.cache"));
         },
         "elsewhere/some-app/precious"},
        {"trash folder replaced by a new one", "trash", [] {},
         [&] {
             move_away("home/.local/share/Trash/files");
             file(at("home/.local/share/Trash/files/old.txt"));
         },
         "home/.local/share/Trash/files/old.txt"},
        // Another temporary folder with the same names put in its place: none of its entries is one shown.
        {"temporary folder replaced by one with the same names", "temp",
         [&] {
             file(at("tmp/old"));
             ASSERT_TRUE(own(at("tmp"), temp_user()));
         },
         [&] {
             move_away("tmp");
             file(at("tmp/old"));
             ASSERT_TRUE(own(at("tmp"), temp_user()));
         },
         "tmp/old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        file(at("home/.cache/google-chrome/Default/z"));
        file(at("home/.cache/some-app/y"));
        file(at("home/.local/share/Trash/files/old.txt"));
        SysOptions o = options();
        const uid_t user = std::string_view(c.item) == "temp" ? temp_user() : 0;
        SysReport r = measure({}, nullptr, o, test_env(user));
        const SysItem* item = find_item(r, c.item);
        ASSERT_TRUE(item);
        c.swap();
        auto out = clean_system({}, nullptr, {*item}, o.targets, test_env(user));
        ASSERT_TRUE(out);
        EXPECT_TRUE(exists(at(c.kept)));
        EXPECT_EQ(out->removed, 0u);
        EXPECT_EQ(out->failed, 1u);
        for (const char* rel : {"home", "elsewhere", "real-cache", "tmp", "tmp.old"}) fs::remove_all(at(rel));
        mk(at("home"));
        mk(at("tmp"));
    }
}

TEST_F(SysHome, ChecksAgainRightBeforeDeleting) {
    file(at("home/.cache/some-app/x"));
    file(at("home/elsewhere/important"));
    file(at("tmp/t1"));
    file(at("tmp/t2"));
    file(at("tmp/t3/f"));
    for (const char* n : {"t1", "t2", "t3/f", "t3"}) age(at("tmp/") + n, 5 * 86400);
    if (!own(at("tmp"), TEMP_USER)) GTEST_SKIP() << "cannot chown here";
    SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(TEMP_USER));
    ASSERT_TRUE(find_item(r, "temp"));
    ASSERT_TRUE(find_item(r, "app-caches/some-app"));

    // Swapped for a link, touched, handed to another user, deleted, or given a socket since then.
    fs::remove_all(at("home/.cache/some-app"));
    fs::create_directory_symlink(at("home/elsewhere"), at("home/.cache/some-app"));
    age(at("tmp/t1"), 60);
    ::lchown(at("tmp/t2").c_str(), 0, 0);
    make_socket(at("tmp/t3/s"));
    ::lchown(at("tmp/t3/s").c_str(), TEMP_USER, TEMP_USER);
    age(at("tmp/t3"), 5 * 86400);

    SysItem listed = *find_item(r, "temp");
    listed.paths.push_back(at("home/elsewhere/important"));  // not below the item's folder
    listed.paths.push_back(at("tmp/vanished"));
    auto out = clean_system({}, nullptr, {*find_item(r, "app-caches/some-app"), listed}, o.targets,
                            test_env(TEMP_USER));
    ASSERT_TRUE(out);
    EXPECT_TRUE(exists(at("home/elsewhere/important")));
    for (const char* n : {"t1", "t2", "t3/s"}) EXPECT_TRUE(exists(at("tmp/") + n)) << n;
    EXPECT_EQ(out->removed, 0u);
    EXPECT_EQ(out->failed, 4u);  // t1, t2, t3 and the swapped cache folder
}

// A program that keeps a cache file open, or one named like the cache, is found from the running system at
// measuring and again at cleaning; its cache stays, the others go.
TEST_F(SysHome, CachesOfRunningProgramsAreSkipped) {
    file(at("home/.cache/held/db/index"));
    file(at("home/.cache/microsoft-edge/Cache/data_0"));
    file(at("home/.cache/idle-app/blob"));
    SysEnv e = test_env(::geteuid());
    e.in_use = [](uid_t user) { return take_in_use(user); };
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, e);
    for (const char* id : {"app-caches/held", "app-caches/microsoft-edge", "app-caches/idle-app"}) {
        ASSERT_TRUE(find_item(r, id)) << id;
        EXPECT_EQ(find_item(r, id)->running, std::nullopt) << id;
    }

    // After measuring, a program opens a file in one cache and Edge starts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 3, at("home/.cache/held/db/index").c_str(), O_RDONLY, 0);
    char sleep_name[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep_name, seconds, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const std::string comm = "/proc/" + std::to_string(child) + "/comm";
    auto started = [&] {
        auto text = read_all(comm);
        return text && *text == "sleep\n";
    };
    for (int i = 0; i < 2000 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    SysReport held = measure({}, nullptr, o, e);
    EXPECT_EQ(find_item(held, "app-caches/held")->running, "sleep");
    e.running = [] { return RunningList(std::vector<std::string>{"bash", "msedge"}); };
    auto run = clean_system({}, nullptr, r.items, o.targets, e);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->running, (std::vector<std::string>{"sleep", "msedge"}));  // in item order
    EXPECT_TRUE(exists(at("home/.cache/held/db/index")));
    EXPECT_TRUE(exists(at("home/.cache/microsoft-edge/Cache/data_0")));
    EXPECT_FALSE(exists(at("home/.cache/idle-app/blob")));
}

TEST_F(SysHome, EligibilityCancelAndInstallers) {
    SysTarget cache = sysclean::target("c", SysCategory::AppCache, "C", at("c"), SysMode::WholeDir{}, {});
    SysItem info = sysclean::item(cache, "c", "C", at("c"), SysItemKind::Untouched);
    info.info_only = true;
    info.bytes = 10;
    SysItem blocked = sysclean::item(cache, "c", "C", at("c"), SysItemKind::ClearContents);
    blocked.bytes = 10;
    blocked.running = "x";
    SysItem broken = blocked;
    broken.running.reset();
    broken.status = ErrorKind::PermissionDenied;
    SysItem empty = broken;
    empty.status.reset();
    empty.bytes = 0;
    file(at("c/f"));
    auto ch = std::make_shared<ProgressChannel>();
    auto out = clean_system(ProgressSender(ch), nullptr, {info, blocked, broken, empty}, {cache}, test_env(0));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, SysCleanResult{});
    EXPECT_EQ(ch->drain(), (std::vector<Progress>{SystemProgress{0, 0}}));
    EXPECT_TRUE(exists(at("c/f")));

    CancelFlag cancel = std::make_shared<std::atomic<bool>>(true);
    SysItem good = empty;
    good.bytes = 10;
    EXPECT_EQ(clean_system({}, cancel, {good}, {cache}, test_env(0)).error(), JobError::Cancelled);
    EXPECT_TRUE(exists(at("c/f")));

}

// Installers go to the trash: only the very files measured, unchanged. One gone meanwhile (another run moved
// it) is neither moved nor failed; one listed by hand, never measured, is not moved.
TEST_F(Work, InstallersGoToTheTrash) {
    mk(at("dl"));
    file(at("dl/a.deb"));
    file(at("dl/gone.deb"));
    SysTarget inst = sysclean::target("installers", SysCategory::Installers, "I", at("dl"),
                                      SysMode::InstallerFiles{{"deb"}, 0}, {});
    SysOptions o;
    o.targets = {inst};
    SysReport r = measure({}, nullptr, o, test_env(0));
    ASSERT_EQ(r.items.size(), 1u);
    const SysItem& measured = r.items.front();
    EXPECT_EQ(measured.stamps.size(), 2u);
    file(at("dl/unmeasured.deb"));
    SysItem by_hand = measured;
    by_hand.paths = {at("dl/unmeasured.deb")};
    by_hand.stamps.clear();
    fs::remove(at("dl/gone.deb"));
    auto moved = clean_system({}, nullptr, {measured, by_hand}, {inst}, test_env(0));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->removed, 1u);
    EXPECT_EQ(moved->failed, 1u);  // the one never measured
    EXPECT_FALSE(exists(at("dl/a.deb")));
    EXPECT_TRUE(exists(at("dl/unmeasured.deb")));
    EXPECT_TRUE(exists(TrashHome::base() + "/data/Trash/files/a.deb"));
}

// An installer replaced or rewritten after measuring is another file than the one shown: it stays.
TEST_F(Work, InstallersChangedSinceMeasuringStay) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        bool moved;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, true},
        // The old file stays alive under another name, so the new one cannot get its inode.
        {"replaced by a new file", [](const std::string& p) { fs::rename(p, p + ".was"); file(p); }, false},
        {"rewritten in place", [](const std::string& p) {
             int fd = ::open(p.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "y", 1, 0), 1);
             ::close(fd);
         }, false},
        {"grown", [](const std::string& p) { file(p, 9000); }, false},
    };
    SysTarget inst = sysclean::target("installers", SysCategory::Installers, "I", at("dl"),
                                      SysMode::InstallerFiles{{"deb"}, 0}, {});
    SysOptions o;
    o.targets = {inst};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = at("dl/tool.deb");
        file(p);
        // A step of the clock, so that a rewrite within the same tick still shows.
        timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
        SysReport r = measure({}, nullptr, o, test_env(0));
        ASSERT_EQ(r.items.size(), 1u);
        c.change(p);
        auto out = clean_system({}, nullptr, r.items, {inst}, test_env(0));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->removed, c.moved ? 1u : 0u);
        EXPECT_EQ(out->failed, c.moved ? 0u : 1u);
        EXPECT_EQ(exists(p), !c.moved);
        fs::remove_all(at("dl"));
    }
}

// The worker's name is what the system shows: a fake ps started by the run records its parent's threads.
TEST_F(SysHome, RunThreadName) {
    ScopedEnv e;
    e.unset("FLATPAK_ID");
    FakeBin bin;
    bin.add("ps", "cat /proc/$PPID/task/*/comm > " + at("threads") + "; echo bash");
    auto out = std::move(start_system_clean({}, {})).wait();
    ASSERT_TRUE(out);
    std::string threads = qorv::testing::read_file(at("threads"));
    EXPECT_NE(threads.find("qorv-sysclean-r\n"), std::string::npos) << threads;
}

// A tmpfs and a bind mount inside a cache: neither measured nor emptied, and the entry they lie in stays
// whole (nothing of it is deleted around them); the entry beside it goes.
void check_mounts_in_cache(const std::string& base) {
    const std::string cache = base + "/cache";
    if (::mount("tmpfs", (cache + "/app/tmpfs").c_str(), "tmpfs", 0, "size=1m") != 0 ||
        ::mount((base + "/outside").c_str(), (cache + "/app/bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "mount refused: " << std::strerror(errno);
    file(cache + "/app/tmpfs/on-tmpfs");
    auto size = dir_size(cache + "/app");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->files, 1u);  // plain only
    SysTarget t = sysclean::target("c", SysCategory::AppCache, "C", cache, SysMode::WholeDir{}, {});
    SysItem item = sysclean::item(t, "c", "C", cache, SysItemKind::ClearContents);
    item.bytes = size->bytes;
    auto out = clean_system({}, nullptr, {item}, {t}, test_env(0));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->failed, 1u);
    EXPECT_TRUE(exists(cache + "/app/plain"));
    EXPECT_FALSE(exists(cache + "/other/beside"));
    EXPECT_TRUE(exists(cache + "/app/tmpfs/on-tmpfs"));
    EXPECT_TRUE(exists(base + "/outside/kept"));
    ::umount2((cache + "/app/tmpfs").c_str(), MNT_DETACH);
    ::umount2((cache + "/app/bound").c_str(), MNT_DETACH);
}

constexpr const char* CHILD_FIXTURE = "QORV_SYSRUN_TEST_FIXTURE";

TEST_F(Work, MountsInsideACache) {
    if (const char* fixture = std::getenv(CHILD_FIXTURE)) return check_mounts_in_cache(fixture);
    mk(at("cache/app/tmpfs"));
    mk(at("cache/app/bound"));
    file(at("cache/app/plain"));
    file(at("cache/other/beside"));
    file(at("outside/kept"));
    if (::geteuid() != 0) GTEST_SKIP() << "no private mount namespace here";
    const int status = qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, base_, CHILD_FIXTURE, base_);
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exists(at("outside/kept")));
}

// A temporary folder that is a mount of its own (/tmp on tmpfs, as on many systems): its old entries
// are listed and removed; only the folders on the way to a measured folder must share its file system.
void check_temp_on_its_own_mount(const std::string& base) {
    const std::string tmp = base + "/tmp";
    if (::mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=1m,mode=1777") != 0)
        GTEST_SKIP() << "mount refused: " << std::strerror(errno);
    file(tmp + "/old");
    age(tmp + "/old", 5 * 86400);
    ASSERT_EQ(::lchown((tmp + "/old").c_str(), TEMP_USER, TEMP_USER), 0);
    SysPaths paths;
    paths.home = base + "/home";
    paths.tmp = tmp;
    paths.downloads = base + "/home/Downloads";
    SysOptions o = SysOptions::make(paths, 1, 30, {});
    SysReport r = measure({}, nullptr, o, test_env(TEMP_USER));
    const SysItem* temp = find_item(r, "temp");
    ASSERT_TRUE(temp);
    EXPECT_EQ(names_of(temp->paths), std::vector<std::string>{"old"});
    auto out = clean_system({}, nullptr, {*temp}, o.targets, test_env(TEMP_USER));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->removed, 1u);
    EXPECT_EQ(out->failed, 0u) << out->removed;
    EXPECT_FALSE(exists(tmp + "/old"));
    ::umount2(tmp.c_str(), MNT_DETACH);
}

TEST_F(Work, TemporaryFolderOnItsOwnMount) {
    if (const char* fixture = std::getenv(CHILD_FIXTURE)) return check_temp_on_its_own_mount(fixture);
    mk(at("tmp"));
    mk(at("home"));
    if (::geteuid() != 0) GTEST_SKIP() << "no private mount namespace here";
    ScopedEnv env;
    env.unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME").unset("FLATPAK_ID").unset("XDG_CONFIG_HOME");
    const int status = qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, base_, CHILD_FIXTURE, base_);
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// A folder bound or mounted where a cache, a browser's cache or the trash's files should be: measuring
// counts nothing there and the run, even with an item made by hand, empties nothing behind it. A cache
// folder that is a mount of its own is still measured and cleaned.
void check_mounts_as_cache_folders(const std::string& base) {
    const std::string home = base + "/home";
    struct Mount {
        const char* source;  // empty: a fresh tmpfs
        const char* at;
    };
    const Mount mounts[] = {
        {"Documents", ".cache/zapp"},
        {"Pictures", ".cache/google-chrome"},
        {"Music", ".local/share/Trash/files"},
        {"", ".cache/on-tmpfs"},
        {"", "tmpfs-home/.cache"},
    };
    for (const Mount& m : mounts) {
        const std::string target = home + "/" + m.at;
        const int rc = *m.source ? ::mount((home + "/" + m.source).c_str(), target.c_str(), nullptr, MS_BIND, nullptr)
                                 : ::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m");
        if (rc != 0) GTEST_SKIP() << "mount refused: " << std::strerror(errno);
    }
    file(home + "/.cache/on-tmpfs/f");
    file(home + "/tmpfs-home/.cache/some-app/f");
    file(home + "/tmpfs-home/.cache/google-chrome/f");

    SysPaths paths;
    paths.home = home;
    paths.tmp = base + "/tmp";
    paths.downloads = home + "/Downloads";
    SysOptions o = SysOptions::make(paths, 1, 30, {});
    SysReport r = measure({}, nullptr, o, test_env(0));
    for (const char* never : {"app-caches/zapp", "browser-chrome", "trash", "app-caches/on-tmpfs"})
        EXPECT_FALSE(find_item(r, never)) << never;
    EXPECT_TRUE(find_item(r, "app-caches/plain"));

    // Items as a window holding an older report would pass them.
    std::vector<SysItem> items = r.items;
    for (const SysTarget& t : o.targets) {
        std::string path = t.path;
        if (t.id == "app-caches") path = home + "/.cache/zapp";
        if (t.id != "app-caches" && t.id != "browser-chrome" && t.id != "trash") continue;
        SysItem i = sysclean::item(t, t.id == "app-caches" ? "app-caches/zapp" : t.id, "x", path,
                                   t.id == "trash" ? SysItemKind::RemoveListed : SysItemKind::ClearContents);
        if (t.id == "trash") i.paths = {path + "/song"};
        i.bytes = 4096;
        items.push_back(i);
    }
    auto out = clean_system({}, nullptr, items, o.targets, test_env(0));
    ASSERT_TRUE(out);
    for (const char* kept : {"Documents/precious", "Pictures/photo", "Music/song", ".cache/on-tmpfs/f"})
        EXPECT_TRUE(exists(home + "/" + kept)) << kept;
    EXPECT_FALSE(exists(home + "/.cache/plain/f"));
    EXPECT_EQ(out->removed, 1u);

    // The home's whole cache folder on a tmpfs of its own is an ordinary cache.
    paths.home = home + "/tmpfs-home";
    paths.downloads = paths.home + "/Downloads";
    o = SysOptions::make(paths, 1, 30, {});
    r = measure({}, nullptr, o, test_env(0));
    ASSERT_TRUE(find_item(r, "app-caches/some-app"));
    ASSERT_TRUE(find_item(r, "browser-chrome"));
    out = clean_system({}, nullptr, r.items, o.targets, test_env(0));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->removed, 2u);
    EXPECT_FALSE(exists(paths.home + "/.cache/some-app/f"));
    EXPECT_FALSE(exists(paths.home + "/.cache/google-chrome/f"));
    for (const Mount& m : mounts) ::umount2((home + "/" + m.at).c_str(), MNT_DETACH);
}

TEST_F(Work, MountPointsAsCacheFolders) {
    if (const char* fixture = std::getenv(CHILD_FIXTURE)) return check_mounts_as_cache_folders(fixture);
    for (const char* f : {"Documents/precious", "Pictures/photo", "Music/song", ".cache/plain/f",
                          ".local/share/Trash/info/song.trashinfo"})
        file(at("home/") + f);
    for (const char* d : {".cache/zapp", ".cache/google-chrome", ".local/share/Trash/files", ".cache/on-tmpfs",
                          "tmpfs-home/.cache"})
        mk(at("home/") + d);
    mk(at("tmp"));
    if (::geteuid() != 0) GTEST_SKIP() << "no private mount namespace here";
    ScopedEnv env;
    env.unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME").unset("FLATPAK_ID").unset("XDG_CONFIG_HOME");
    const int status = qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, base_, CHILD_FIXTURE, base_);
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
    for (const char* kept : {"Documents/precious", "Pictures/photo", "Music/song"})
        EXPECT_TRUE(exists(at("home/") + kept)) << kept;
}

// A cache folder or trash that is a link when measuring (swapped in for a moment, or there all along) is
// not followed: nothing behind it becomes an item, so the run cannot reach the user's own folders.
TEST_F(SysHome, MeasuresNoBaseBehindALink) {
    struct Case {
        const char* name;
        const char* link;    // made a link
        const char* target;  // to this folder
    };
    const Case cases[] = {
        {"cache folder to the home", "home/.cache", "home"},
        {"cache folder to another folder", "home/.cache", "elsewhere"},
        {"trash files to the home", "home/.local/share/Trash/files", "home"},
        {"trash to a folder holding files", "home/.local/share/Trash", "elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file(at("home/Documents/precious"));
        file(at("home/google-chrome/cookies"));
        file(at("elsewhere/some-app/x"));
        file(at("elsewhere/files/x"));
        mk(std::string(c.link).ends_with("Trash") ? at("elsewhere/info") : at("home/.local/share/Trash/info"));
        mk(fs::path(at(c.link)).parent_path());
        fs::create_directory_symlink(at(c.target), at(c.link));
        SysReport r = run_measure(test_env(0));
        for (const SysItem& i : r.items) EXPECT_NE(i.category, SysCategory::AppCache) << i.id;
        for (const char* never : {"browser-chrome", "trash", "app-caches/Documents"})
            EXPECT_FALSE(find_item(r, never)) << never;
        auto out = clean_system({}, nullptr, r.items, options().targets, test_env(0));
        ASSERT_TRUE(out);
        for (const char* kept : {"home/Documents/precious", "home/google-chrome/cookies", "elsewhere/some-app/x",
                                 "elsewhere/files/x"})
            EXPECT_TRUE(exists(at(kept))) << kept;
        fs::remove_all(at("home"));
        fs::remove_all(at("elsewhere"));
        mk(at("home"));
    }
}

// Emptying the trash removes the entries that were shown: one restored since and another trashed under
// its name stays with its record; an unchanged one goes with its record.
TEST_F(SysHome, TrashEntriesAreTheOnesMeasured) {
    const std::string files = at("home/.local/share/Trash/files/");
    const std::string info = at("home/.local/share/Trash/info/");
    for (const char* n : {"notes.txt", "old.txt", "dir-now.txt"}) {
        file(files + n);
        file(info + n + ".trashinfo", 10);
    }
    file(files + "record-new.txt");
    file(info + "record-new.txt.trashinfo", 10);
    SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(0));
    const SysItem* trash = find_item(r, "trash");
    ASSERT_TRUE(trash);
    fs::rename(files + "notes.txt", at("home/notes.txt"));  // restored
    fs::remove(info + "notes.txt.trashinfo");
    file(files + "notes.txt", 2 << 20);  // another one trashed
    file(info + "notes.txt.trashinfo", 10);
    fs::remove(files + "dir-now.txt");  // a folder now where a file was
    file(files + "dir-now.txt/inside");
    file(at("home/record"), 20);  // the record written again
    fs::rename(at("home/record"), info + "record-new.txt.trashinfo");

    auto out = clean_system({}, nullptr, {*trash}, o.targets, test_env(0));
    ASSERT_TRUE(out);
    for (const std::string& kept : {files + "notes.txt", info + "notes.txt.trashinfo", files + "dir-now.txt/inside",
                                    info + "dir-now.txt.trashinfo", info + "record-new.txt.trashinfo",
                                    at("home/notes.txt")})
        EXPECT_TRUE(exists(kept)) << kept;
    for (const std::string& gone : {files + "old.txt", info + "old.txt.trashinfo", files + "record-new.txt"})
        EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_EQ(out->removed, 2u);
    EXPECT_EQ(out->failed, 2u);  // notes.txt and dir-now.txt are not what was shown
}

// Listed entries whose folder is not the item's (beside it, below it, outside it) are never touched,
// even when an entry of the same name lies in the item's folder.
TEST_F(Work, ListedEntriesOutsideTheirFolderStay) {
    const char* const all[] = {"t/files/x", "t/files/sub/x", "elsewhere/x", "t/x", "dl/a.deb", "dl/sub/a.deb", "other/a.deb"};
    for (const char* f : all) file(at(f));
    SysTarget trash = sysclean::target("trash", SysCategory::Trash, "T", at("t/files"), SysMode::WholeDir{}, {});
    SysTarget temp = sysclean::target("temp", SysCategory::Temp, "T", at("t/files"), SysMode::OlderThan{0, false, {}}, {});
    SysTarget inst = sysclean::target("installers", SysCategory::Installers, "I", at("dl"),
                                      SysMode::InstallerFiles{{"deb"}, 0}, {});
    const std::vector<std::string> stray = {at("t/files/sub/x"), at("elsewhere/x"), at("t/x"), at("t/files/sub/../x")};
    std::vector<SysItem> items;
    for (const SysTarget* t : {&trash, &temp}) {
        SysItem i = sysclean::item(*t, t->id, "T", at("t/files"), SysItemKind::RemoveListed);
        i.paths = stray;
        i.bytes = 4096;
        items.push_back(i);
    }
    SysItem installers = sysclean::item(inst, "installers", "I", at("dl"), SysItemKind::RemoveListed);
    installers.paths = {at("other/a.deb"), at("dl/sub/a.deb")};
    installers.bytes = 4096;
    items.push_back(installers);
    auto out = clean_system({}, nullptr, items, {trash, temp, inst}, test_env(::geteuid()));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, SysCleanResult{});
    for (const char* kept : all) EXPECT_TRUE(exists(at(kept))) << kept;
}

// The deleter's checks between looking at a folder and opening it: a hook changes the folder right there.
class WalkSwap : public Work {
public:
    using Work::at;

protected:
    ~WalkSwap() override { before_walk_open = nullptr; }
    static inline std::function<void(int, const char*)> change;
    static void hook(int dirfd, const char* name) {
        if (change) std::exchange(change, nullptr)(dirfd, name);
    }
    Removal remove(const char* name) {
        before_walk_open = hook;
        UniqueFd fd = open_dir_nofollow(at("cache")).value_or({});
        struct stat st;
        ::fstat(fd.get(), &st);
        Removal r = remove_entry(fd.get(), name, RemoveLimits{st.st_dev, ::geteuid()});
        before_walk_open = nullptr;
        return r;
    }
};

TEST_F(WalkSwap, AFolderChangedBeforeItIsOpenedIsKept) {
    struct Case {
        const char* name;
        std::function<void(WalkSwap&)> change;  // done when the walk is about to open cache/d
        const char* kept;
    };
    const Case cases[] = {
        // Another folder moved in: only its identity tells it from the folder looked at.
        {"another folder", [](WalkSwap& w) {
             fs::rename(w.at("cache/d"), w.at("cache/d.was"));
             fs::rename(w.at("outside"), w.at("cache/d"));
         }, "cache/d/precious"},
        // The very folder moved out and a link to it left: same identity, but not where it was.
        {"a link to it", [](WalkSwap& w) {
             fs::rename(w.at("cache/d"), w.at("moved"));
             fs::create_directory_symlink(w.at("moved"), w.at("cache/d"));
         }, "moved/inner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file(at("cache/d/inner"));
        file(at("outside/precious"));
        change = [&](int, const char* name) {
            if (std::strcmp(name, "d") == 0) c.change(*this);
        };
        Removal r = remove("d");
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error, 0);
        EXPECT_TRUE(exists(at(c.kept)));
        for (const char* rel : {"cache", "outside", "moved"}) fs::remove_all(at(rel));
    }
}

// Deeper than the open descriptors kept, a closed parent is found again through "..": a folder moved
// out meanwhile leads there to another parent, which the walk must not take for the old one.
TEST_F(WalkSwap, AParentFoundAgainElsewhereStopsTheWalk) {
    std::string deep = at("cache/top");
    for (int i = 0; i < 100; ++i) deep += "/d";
    file(deep + "/leaf");
    mk(at("outside"));
    // At the first ".." open, the folder just emptied moves into the outside folder under its own name.
    std::function<void(int, const char*)> watch = [&](int dirfd, const char* name) {
        if (std::strcmp(name, "..") == 0) {
            char buf[PATH_MAX];
            ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(dirfd)).c_str(), buf, sizeof buf - 1);
            ASSERT_GT(n, 0);
            buf[n] = 0;
            fs::rename(buf, at("outside/d"));
            return;
        }
        change = watch;
    };
    change = watch;
    Removal r = remove("top");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(exists(at("outside/d")));
    EXPECT_TRUE(exists(at("cache/top")));
}

// ---------------------------------------------------------------------------------------------
// What running programs use

// An entry that vanishes once its removal has looked at it (removed, or moved away while it was being
// emptied, as a restore from the trash does) is a failure: it did not go by this walk, and what moved may
// still be somewhere.
TEST_F(WalkSwap, AnEntryThatVanishesOnceTheWalkStartedFails) {
    struct Case {
        const char* name;
        const char* at;  // the folder about to be opened when it vanishes
        std::function<void(WalkSwap&)> change;
    };
    const Case cases[] = {
        {"removed before it is opened", "d", [](WalkSwap& w) { fs::remove_all(w.at("cache/d")); }},
        {"moved away while emptied", "sub", [](WalkSwap& w) { fs::rename(w.at("cache/d"), w.at("outside/d")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file(at("cache/d/sub/inner"));
        mk(at("outside"));
        std::function<void(int, const char*)> watch = [&](int, const char* name) {
            if (std::strcmp(name, c.at) == 0)
                c.change(*this);
            else
                change = watch;
        };
        change = watch;
        Removal r = remove("d");
        EXPECT_FALSE(r.gone);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, ENOENT);
        for (const char* rel : {"cache", "outside"}) fs::remove_all(at(rel));
    }
    file(at("cache/here"));
    mk(at("cache/empty"));
    EXPECT_TRUE(remove("missing").gone);  // not there at the first look: gone, not failed
    EXPECT_TRUE(remove("here").ok);
}

// Two runs over the same cache at once (two windows, or a window and the driver): each entry is counted by
// the one run that removed it.
TEST_F(Work, TwoRunsAtOnceCountEachEntryOnce) {
    constexpr int FILES = 2000, FOLDERS = 200;
    mk(at("c"));
    for (int i = 0; i < FILES; ++i) file(at("c/f" + std::to_string(i)), 10);
    for (int i = 0; i < FOLDERS; ++i)
        for (int j = 0; j < 3; ++j) file(at("c/d" + std::to_string(i) + "/" + std::to_string(j)), 10);
    SysTarget t = sysclean::target("c", SysCategory::AppCache, "C", at("c"), SysMode::WholeDir{}, {});
    SysOptions o;
    o.targets = {t};
    SysReport r = measure({}, nullptr, o, test_env(0));
    ASSERT_EQ(r.items.size(), 1u);
    JobResult<SysCleanResult> a = Err{JobError::Cancelled}, b = Err{JobError::Cancelled};
    std::thread first([&] { a = clean_system({}, nullptr, r.items, o.targets, test_env(0)); });
    b = clean_system({}, nullptr, r.items, o.targets, test_env(0));
    first.join();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->removed + b->removed, uint64_t{FILES + FOLDERS});
    EXPECT_EQ(a->failed + b->failed, 0u);
    EXPECT_TRUE(fs::is_empty(at("c")));
}

// Listing a folder sets its access time on relatime mounts; measuring must not make old folders young, or
// the run's own check would find them so.
TEST_F(SysHome, MeasuringLeavesAccessTimesAlone) {
    const int64_t now = ::time(nullptr);
    file(at("tmp/old-dir/sub/f"));
    if (!own(at("tmp"), TEMP_USER)) GTEST_SKIP() << "cannot chown here";
    const int64_t then = now - 3 * 86400;
    for (const char* p : {"tmp/old-dir/sub/f", "tmp/old-dir/sub", "tmp/old-dir"}) {
        timespec t[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, at(p).c_str(), t, 0), 0);
    }
    SysEnv e = test_env(TEMP_USER);
    e.now = [now] { return now + 5 * 86400; };
    for (int round = 0; round < 2; ++round) {
        SysReport r = run_measure(e);
        ASSERT_TRUE(find_item(r, "temp")) << round;
        EXPECT_EQ(names_of(find_item(r, "temp")->paths), std::vector<std::string>{"old-dir"}) << round;
    }
    for (const char* p : {"tmp/old-dir", "tmp/old-dir/sub"}) {
        struct stat st;
        ASSERT_EQ(::stat(at(p).c_str(), &st), 0);
        EXPECT_EQ(st.st_atime, then) << p;
    }
}

// Older-than targets without the owner rule keep the same guard against a future-dated entry.
TEST_F(Work, OlderThanForAnyOwnerSkipsFutureEntries) {
    for (const char* f : {"plain/old", "plain/future", "plain/fresh"}) file(at(f));
    age(at("plain/old"), 2 * 86400);
    age(at("plain/future"), -86400);
    age(at("plain/fresh"), 60);
    SysOptions o;
    o.targets = {sysclean::target("logs", SysCategory::Logs, "L", at("plain"), SysMode::OlderThan{1, false, {}}, {})};
    SysReport r = measure({}, nullptr, o, test_env(0));
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(names_of(r.items.front().paths), std::vector<std::string>{"old"});
}

// A process of the user that made itself non-dumpable cannot be looked into: while one runs, what changed in
// the last minutes counts as its (a download it is writing), at measuring and in the run.
TEST_F(SysHome, AProgramThatCannotBeLookedIntoKeepsWhatItWrites) {
    file(at("home/.cache/dl-app/download.part"));
    age(at("home/.cache/dl-app/download.part"), 60);
    file(at("home/.cache/quiet-app/x"));
    age(at("home/.cache/quiet-app/x"), 2 * 86400);
    file(at("tmp/recent"));
    age(at("tmp/recent"), 60);
    if (!own(at("tmp"), TEMP_USER) || !own(at("home"), TEMP_USER)) GTEST_SKIP() << "cannot chown here";
    SysEnv plain = test_env(TEMP_USER);
    SysEnv hidden = plain;
    hidden.in_use = [](uid_t) {
        InUse u;
        u.hidden = {"agent"};
        return u;
    };
    const SysOptions o = SysOptions::make(paths, 0, 30, {});  // temporary entries of any age

    SysReport seen = measure({}, nullptr, o, hidden);
    EXPECT_EQ(find_item(seen, "app-caches/dl-app")->running, std::string(USE_CHANGED_LATELY));  // names no program
    EXPECT_EQ(find_item(seen, "app-caches/quiet-app")->running, std::nullopt);
    EXPECT_FALSE(find_item(seen, "temp"));

    SysReport r = measure({}, nullptr, o, plain);
    EXPECT_EQ(find_item(r, "app-caches/dl-app")->running, std::nullopt);
    ASSERT_TRUE(find_item(r, "temp"));
    EXPECT_EQ(names_of(find_item(r, "temp")->paths), std::vector<std::string>{"recent"});
    auto out = clean_system({}, nullptr, r.items, o.targets, hidden);  // it started after measuring
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, (std::vector<std::string>(2, std::string(USE_CHANGED_LATELY))));
    EXPECT_TRUE(exists(at("home/.cache/dl-app/download.part")));
    EXPECT_TRUE(exists(at("tmp/recent")));
    EXPECT_FALSE(exists(at("home/.cache/quiet-app/x")));
}

namespace {

// A real process that uses something, as user `uid`. `setup` runs in the child before it drops to the user
// (opening, locking, changing folder) and gives a descriptor for ExecFd; then the child runs sleep, the
// program behind that descriptor, or waits, looked into or not.
enum class Then { Sleep, ExecFd, Pause, PauseHidden };
class Holder {
public:
    Holder(uid_t uid, const std::function<int()>& setup, Then then, const char* comm = "holder") {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(p[0]);
            const int fd = setup();
            if (uid != ::geteuid() &&
                (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
                ::_exit(1);
            char sleep_name[] = "sleep";
            char seconds[] = "120";
            char* argv[] = {sleep_name, seconds, nullptr};
            switch (then) {
                case Then::Sleep: ::execve("/bin/sleep", argv, environ); break;
                case Then::ExecFd: ::syscall(SYS_execveat, fd, "", argv, environ, AT_EMPTY_PATH); break;
                case Then::Pause:
                case Then::PauseHidden:
                    ::prctl(PR_SET_DUMPABLE, then == Then::Pause ? 1 : 0);
                    ::prctl(PR_SET_NAME, comm);
                    ::close(p[1]);
                    for (;;) ::pause();
            }
            ::_exit(1);
        }
        ::close(p[1]);
        char c;
        while (::read(p[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::close(p[0]);
        // The pipe closes as the new program starts; its process folder is the user's once it runs.
        if (then == Then::Sleep || then == Then::ExecFd) {
            const std::string dir = "/proc/" + std::to_string(pid_);
            for (int i = 0; i < 4000; ++i) {
                struct stat st;
                auto comm_now = read_all(dir + "/comm");
                if (::stat(dir.c_str(), &st) == 0 && st.st_uid == uid && comm_now && *comm_now != "test_clean_sys_\n" &&
                    *comm_now != "holder\n")
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

void copy_program(const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file("/bin/sleep", to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
}

}  // namespace

// Old temporary entries and installers that running programs use stay, at measuring and in the run: a log
// held open, the folder a program runs from, a working folder, locks (one held by a program that cannot be
// looked into), a mapped file, an AppImage started from the download folder. The idle ones go.
TEST_F(SysHome, EntriesInUseStay) {
    constexpr uid_t USER = 4243;  // its own, so that holders of other tests are not its
    if (::geteuid() != 0) GTEST_SKIP() << "holders of another user need root";
    const int64_t now = ::time(nullptr) + 40 * 86400;
    for (const char* f : {"held.log", "work-dir/x", "lock-dir/x", "app.lock", "mapped.bin", "idle.log", "idle-dir/x",
                          "read.pdf"})
        file(at("tmp/") + f);
    copy_program(at("tmp/app-x/app"));
    timespec read_lately[2] = {{now - 3600, 0}, {now - 9 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("tmp/read.pdf").c_str(), read_lately, 0), 0);
    file(at("home/Downloads/old.deb"));
    copy_program(at("home/Downloads/tool.AppImage"));
    if (!own(at("tmp"), USER)) GTEST_SKIP() << "cannot chown here";
    SysEnv e = test_env(USER);
    e.now = [now] { return now; };
    e.in_use = [](uid_t user) { return take_in_use(user); };
    const SysOptions o = options();
    SysReport before = measure({}, nullptr, o, e);
    ASSERT_TRUE(find_item(before, "temp"));
    EXPECT_EQ(names_of(find_item(before, "temp")->paths),
              (std::vector<std::string>{"app-x", "app.lock", "held.log", "idle-dir", "idle.log", "lock-dir",
                                        "mapped.bin", "work-dir"}));  // not read.pdf: read an hour ago
    ASSERT_TRUE(find_item(before, "installers"));
    EXPECT_EQ(names_of(find_item(before, "installers")->paths), (std::vector<std::string>{"old.deb", "tool.AppImage"}));

    const std::string log = at("tmp/held.log"), work = at("tmp/work-dir"), lock_dir = at("tmp/lock-dir"),
                      lock_file = at("tmp/app.lock"), mapped = at("tmp/mapped.bin");
    UniqueFd app(::open(at("tmp/app-x/app").c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd tool(::open(at("home/Downloads/tool.AppImage").c_str(), O_RDONLY | O_CLOEXEC));
    Holder writer(USER, [&] { return ::open(log.c_str(), O_WRONLY | O_APPEND); }, Then::Sleep);
    Holder runs(USER, [&] { return app.get(); }, Then::ExecFd);
    Holder works(USER, [&] { return ::chdir(work.c_str()); }, Then::Sleep);
    Holder locks(USER, [&] {
        ::flock(::open(lock_dir.c_str(), O_RDONLY | O_DIRECTORY), LOCK_EX);
        return ::flock(::open(lock_file.c_str(), O_RDONLY), LOCK_EX);
    }, Then::PauseHidden, "lock-keeper");
    Holder maps(USER, [&] {
        int fd = ::open(mapped.c_str(), O_RDONLY);
        ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        return ::close(fd);
    }, Then::Pause, "mapper");
    Holder installer(USER, [&] { return tool.get(); }, Then::ExecFd);
    for (const Holder* h : {&writer, &runs, &works, &locks, &maps, &installer}) ASSERT_TRUE(h->started());

    std::vector<SysItem> chosen = {*find_item(before, "temp"), *find_item(before, "installers")};
    auto out = clean_system({}, nullptr, chosen, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running.size(), 7u);
    for (const char* name : {"sleep", "lock-keeper", "mapper"})
        EXPECT_NE(std::find(out->running.begin(), out->running.end(), name), out->running.end()) << name;
    EXPECT_EQ(out->removed, 3u);
    EXPECT_EQ(out->failed, 0u) << out->removed;
    for (const char* kept : {"tmp/held.log", "tmp/app-x/app", "tmp/work-dir/x", "tmp/lock-dir/x", "tmp/app.lock",
                             "tmp/mapped.bin", "tmp/read.pdf", "home/Downloads/tool.AppImage"})
        EXPECT_TRUE(exists(at(kept))) << kept;
    for (const char* gone : {"tmp/idle.log", "tmp/idle-dir", "home/Downloads/old.deb"})
        EXPECT_FALSE(exists(at(gone))) << gone;

    file(at("tmp/idle-again"));
    own(at("tmp/idle-again"), USER);
    SysReport held = measure({}, nullptr, o, e);
    ASSERT_TRUE(find_item(held, "temp"));
    EXPECT_EQ(names_of(find_item(held, "temp")->paths), std::vector<std::string>{"idle-again"});
    EXPECT_FALSE(find_item(held, "installers"));
}

// Caches a program uses stay, found by what the program holds, not by path: a development cache, a file
// deeper than PATH_MAX, a working folder, all reached through a home that is a link.
TEST_F(SysHome, CachesInUseStayWhateverThePath) {
    constexpr uid_t USER = 4244;
    if (::geteuid() != 0) GTEST_SKIP() << "holders of another user need root";
    file(at("real-home/.cache/JetBrains/idx/held"));
    file(at("real-home/.cache/worker-app/x"));
    file(at("real-home/.cache/idle-app/x"));
    mk(at("real-home/.cache/deep-app"));
    if (!own(at("real-home"), USER)) GTEST_SKIP() << "cannot chown here";
    UniqueFd deep(::open(at("real-home/.cache/deep-app").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string part(200, 'd');
    for (int i = 0; i < 25; ++i) {  // some 5,000 bytes below the cache
        ASSERT_EQ(::mkdirat(deep.get(), part.c_str(), 0755), 0);
        ASSERT_EQ(::fchownat(deep.get(), part.c_str(), USER, USER, 0), 0);
        deep.reset(::openat(deep.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(deep);
    }
    UniqueFd deep_file(::openat(deep.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(deep_file);
    ASSERT_EQ(::fchown(deep_file.get(), USER, USER), 0);
    ASSERT_EQ(::write(deep_file.get(), "x", 1), 1);
    fs::remove_all(at("home"));
    fs::create_directory_symlink(at("real-home"), at("home"));  // the home the paths name is a link
    SysEnv e = test_env(USER);
    e.now = [] { return static_cast<int64_t>(::time(nullptr)); };
    e.in_use = [](uid_t user) { return take_in_use(user); };
    const SysOptions o = options();
    SysReport before = measure({}, nullptr, o, e);
    for (const char* id : {"app-caches/JetBrains", "app-caches/worker-app", "app-caches/idle-app", "app-caches/deep-app"}) {
        ASSERT_TRUE(find_item(before, id)) << id;
        EXPECT_EQ(find_item(before, id)->running, std::nullopt) << id;
    }
    EXPECT_EQ(find_item(before, "app-caches/JetBrains")->category, SysCategory::DevCache);

    const std::string held = at("real-home/.cache/JetBrains/idx/held"), work = at("real-home/.cache/worker-app");
    Holder dev(USER, [&] { return ::open(held.c_str(), O_RDONLY); }, Then::Sleep);
    Holder deep_holder(USER, [&] { return ::fcntl(deep_file.get(), F_DUPFD, 0); }, Then::Sleep);
    Holder works(USER, [&] { return ::chdir(work.c_str()); }, Then::Sleep);
    for (const Holder* h : {&dev, &deep_holder, &works}) ASSERT_TRUE(h->started());

    SysReport now_held = measure({}, nullptr, o, e);
    for (const char* id : {"app-caches/JetBrains", "app-caches/worker-app", "app-caches/deep-app"})
        EXPECT_EQ(find_item(now_held, id)->running, "sleep") << id;
    EXPECT_EQ(find_item(now_held, "app-caches/idle-app")->running, std::nullopt);

    auto out = clean_system({}, nullptr, before.items, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, (std::vector<std::string>{"sleep", "sleep", "sleep"}));
    EXPECT_EQ(out->removed, 1u);
    EXPECT_TRUE(exists(held));
    EXPECT_TRUE(exists(at("real-home/.cache/worker-app/x")));
    EXPECT_FALSE(exists(at("real-home/.cache/idle-app/x")));
    struct stat st;
    EXPECT_EQ(::fstat(deep_file.get(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);  // still there
    UniqueFd cache = open_dir_nofollow(at("real-home/.cache")).value_or({});
    ::fstat(cache.get(), &st);
    EXPECT_TRUE(remove_entry(cache.get(), "deep-app", RemoveLimits{st.st_dev, USER}).ok);  // deeper than remove_all goes
}

// What programs use is looked at again after the entries were renamed out of reach: a program that opens and
// locks an old temporary entry or a trash entry while the run is under way (after its first look) keeps it,
// as one that opened it between measuring and the run does. A part deep in a trashed folder counts too.
TEST_F(SysHome, UseThatStartsDuringTheRunKeepsTheEntry) {
    const uid_t user = ::geteuid() == 0 ? 4245 : ::geteuid();  // its own, so that holders of other tests are not its
    enum class When { AfterMeasuring, DuringTheRun };
    struct Case {
        const char* name;
        const char* item;
        const char* held;    // opened and locked
        const char* kept;    // the entry that stays
        const char* record;  // its restore record, when a trash entry
        When when;
    };
    const Case cases[] = {
        {"temporary folder, opened during the run", "temp", "tmp/old-dir/f", "tmp/old-dir", nullptr, When::DuringTheRun},
        {"temporary folder, opened after measuring", "temp", "tmp/old-dir/f", "tmp/old-dir", nullptr,
         When::AfterMeasuring},
        {"trash file, opened during the run", "trash", "home/.local/share/Trash/files/movie.mkv",
         "home/.local/share/Trash/files/movie.mkv", "home/.local/share/Trash/info/movie.mkv.trashinfo",
         When::DuringTheRun},
        {"trash folder, its song opened after measuring", "trash", "home/.local/share/Trash/files/album/cd1/song.ogg",
         "home/.local/share/Trash/files/album", "home/.local/share/Trash/info/album.trashinfo", When::AfterMeasuring},
        {"trash folder, its song opened during the run", "trash", "home/.local/share/Trash/files/album/cd1/song.ogg",
         "home/.local/share/Trash/files/album", "home/.local/share/Trash/info/album.trashinfo", When::DuringTheRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"tmp/old-dir/f", "tmp/idle", "home/.local/share/Trash/files/movie.mkv",
                              "home/.local/share/Trash/files/album/cd1/song.ogg", "home/.local/share/Trash/files/idle"})
            file(at(f));
        for (const char* f : {"movie.mkv", "album", "idle"})
            file(at("home/.local/share/Trash/info/") + f + ".trashinfo", 10);
        if (!own(at("tmp"), user) || !own(at("home"), user)) GTEST_SKIP() << "cannot chown here";
        const SysOptions o = options();
        SysEnv e = test_env(user);
        SysReport r = measure({}, nullptr, o, e);
        const SysItem* item = find_item(r, c.item);
        ASSERT_TRUE(item);
        ASSERT_EQ(item->paths.size(), c.item == std::string_view("temp") ? 2u : 3u);

        const std::string held = at(c.held);
        std::unique_ptr<Holder> holder;
        auto start = [&] {
            holder = std::make_unique<Holder>(user, [&] {
                const int fd = ::open(held.c_str(), O_RDONLY);
                return ::flock(fd, LOCK_EX) == 0 ? fd : -1;
            }, Then::Sleep);
        };
        if (c.when == When::AfterMeasuring) start();
        e.in_use = [&](uid_t u) {
            InUse use = take_in_use(u);
            if (!holder) start();  // right after the run's first look
            return use;
        };
        auto out = clean_system({}, nullptr, {*item}, o.targets, e);
        ASSERT_TRUE(holder && holder->started());
        holder.reset();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->running, std::vector<std::string>{"sleep"});
        EXPECT_EQ(out->removed, item->paths.size() - 1);  // all but the one held
        EXPECT_EQ(out->failed, 0u) << out->removed;
        EXPECT_TRUE(exists(held));
        EXPECT_TRUE(exists(at(c.kept)));
        if (c.record) {
            EXPECT_TRUE(exists(at(c.record)));
        }
        EXPECT_FALSE(exists(at(c.item == std::string_view("temp") ? "tmp/idle" : "home/.local/share/Trash/files/idle")));
        empty_home();
    }
}

// A file written into an old temporary folder just after the check walked past the place it lands in: the
// folder is no longer what was checked, and stays whole.
TEST_F(SysHome, AFileWrittenAfterTheCheckStaysWithItsFolder) {
    file(at("tmp/old-dir/a"));
    file(at("tmp/old-dir/sub/b"));
    file(at("tmp/idle"));
    if (!own(at("tmp"), temp_user())) GTEST_SKIP() << "cannot chown here";
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(temp_user()));
    ASSERT_TRUE(find_item(r, "temp"));
    ASSERT_EQ(names_of(find_item(r, "temp")->paths), (std::vector<std::string>{"idle", "old-dir"}));
    static std::string late;
    late = at("tmp/old-dir/late");
    // The first walk into old-dir/sub: old-dir has been listed by then.
    before_walk_open = [](int, const char* name) {
        if (std::strcmp(name, "sub") != 0 || late.empty()) return;
        file(late, 100);
        late.clear();
    };
    auto out = clean_system({}, nullptr, {*find_item(r, "temp")}, o.targets, test_env(temp_user()));
    before_walk_open = nullptr;
    ASSERT_TRUE(out);
    EXPECT_TRUE(late.empty());
    for (const char* kept : {"tmp/old-dir/late", "tmp/old-dir/a", "tmp/old-dir/sub/b"}) EXPECT_TRUE(exists(at(kept))) << kept;
    EXPECT_FALSE(exists(at("tmp/idle")));
    EXPECT_EQ(out->removed, 1u);
    EXPECT_EQ(out->failed, 1u);
}

// A restore from the trash racing the run (trash-restore, the desktop's "Restore": a rename of the entry out
// of the trash) either gets the whole folder back or fails; it never gets back an emptied one. An entry moved
// away by its private name while it is being removed is a failure, not a removal.
TEST_F(SysHome, ARestoreRacingTheRunGetsAllOrNothing) {
    const std::string files = at("home/.local/share/Trash/files/");
    const std::string info = at("home/.local/share/Trash/info/");
    struct Case {
        const char* name;
        bool private_name;  // moved by the name it has while being removed, not by its own
        uint64_t removed, failed;
    };
    const Case cases[] = {
        {"restored by its own name", false, 1, 0},
        {"moved by its private name", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int SONGS = 50;
        for (int i = 0; i < SONGS; ++i) file(files + "album/sub/" + std::to_string(i), 100);
        file(info + "album.trashinfo", 10);
        SysOptions o = options();
        SysReport r = measure({}, nullptr, o, test_env(::geteuid()));
        ASSERT_TRUE(find_item(r, "trash"));
        static std::string from, to;
        static bool by_private;
        static int restore_error;
        from = files;
        to = at("home/album");
        by_private = c.private_name;
        restore_error = -1;
        // While the removal walks into the album: once it is set aside.
        before_walk_open = [](int, const char* name) {
            if (std::strcmp(name, "sub") != 0 || restore_error != -1 || exists(from + "album")) return;
            std::string entry = from + "album";
            if (by_private)
                for (const auto& d : fs::directory_iterator(from))
                    if (is_aside_name(d.path().filename().string())) entry = d.path().string();
            restore_error = ::rename(entry.c_str(), to.c_str()) == 0 ? 0 : errno;
        };
        auto out = clean_system({}, nullptr, {*find_item(r, "trash")}, o.targets, test_env(::geteuid()));
        before_walk_open = nullptr;
        ASSERT_TRUE(out);
        EXPECT_NE(restore_error, -1);
        if (exists(at("home/album")) && !c.private_name) {
            size_t songs = 0;
            for ([[maybe_unused]] const auto& f : fs::directory_iterator(at("home/album/sub"))) ++songs;
            EXPECT_EQ(songs, size_t{SONGS}) << "a restored folder must be whole";
        }
        if (!c.private_name) {
            EXPECT_EQ(restore_error, ENOENT);
        }
        EXPECT_EQ(out->removed, c.removed);
        EXPECT_EQ(out->failed, c.failed);
        EXPECT_EQ(exists(info + "album.trashinfo"), c.removed == 0);
        fs::remove_all(at("home"));
        mk(at("home"));
    }
}

// An entry that fails its last look goes back under its own name; when a program made a new entry of that name
// meanwhile, both stay, the old one under its private name, and the run says where it is.
TEST_F(SysHome, AnEntryThatCannotGoBackStaysWholeAndIsTold) {
    for (const bool alone : {true, false}) {  // alone, it is the entry the program's use is found at
        SCOPED_TRACE(alone ? "alone" : "beside another");
        file(at("home/.cache/editor/index"), 300);
        if (!alone) file(at("home/.cache/editor/other"), 300);
        const SysOptions o = options();
        SysReport r = measure({}, nullptr, o, test_env(0));
        const SysItem* item = find_item(r, "app-caches/editor");
        ASSERT_TRUE(item);
        struct stat st;
        ASSERT_EQ(::stat(at("home/.cache/editor").c_str(), &st), 0);
        const DirId folder{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        SysEnv e = test_env(0);
        int looks = 0;
        e.in_use = [&](uid_t) {
            InUse use;
            if (++looks == 1 || exists(at("home/.cache/editor/index"))) return use;  // before the renames: nothing used
            // After the renames: the editor has started in its cache folder and made a new index.
            file(at("home/.cache/editor/index"), 10);
            use.add(folder, "editor");
            use.sort();
            return use;
        };
        auto out = clean_system({}, nullptr, {*item}, o.targets, e);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->running, std::vector<std::string>{"editor"});
        EXPECT_EQ(out->removed, 0u);
        ASSERT_EQ(out->stranded.size(), 1u);
        EXPECT_TRUE(is_aside_name(fs::path(out->stranded.front().path).filename().string()));
        EXPECT_EQ(fs::path(out->stranded.front().path).parent_path(), fs::path(at("home/.cache/editor")));
        EXPECT_EQ(out->stranded.front().name, at("home/.cache/editor/index"));
        EXPECT_EQ(out->stranded.front().error, EEXIST);
        EXPECT_EQ(out->failed, 1u);  // not cleaned, and hidden: told as a failure besides the program
        EXPECT_EQ(fs::file_size(out->stranded.front().path), 300u);
        EXPECT_EQ(fs::file_size(at("home/.cache/editor/index")), 10u);
        if (!alone) {
            EXPECT_EQ(fs::file_size(at("home/.cache/editor/other")), 300u);
        }
        fs::remove_all(at("home"));
        mk(at("home"));
    }
}

// ---------------------------------------------------------------------------------------------
// What the kernel tells of files in use, and the looks that guard each rename

namespace {

DirId id_at(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}
InUse holding(std::vector<DirId> ids, const char* program) {
    InUse use;
    for (const DirId& id : ids) use.add(id, program);
    use.sort();
    return use;
}
// The private name an entry of `folder` has now; empty when none.
std::string aside_in(const std::string& folder) {
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(folder, ec))
        if (is_aside_name(d.path().filename().string())) return d.path().string();
    return {};
}

}  // namespace

// A program that /proc does not show (a user namespace sharing the PID namespace, /proc mounted hidepid, a
// sandbox) or cannot look into (a non-dumpable agent) holding an old cache file, trash entry or temporary
// file open keeps it: the kernel refuses the lease, before the rename and at the private name. The idle
// neighbours go.
TEST_F(SysHome, FilesHeldOpenWhereProcShowsNothingStay) {
    InUse unseen;
    unseen.mark_unseen();
    struct Case {
        const char* name;
        InUse use;
    };
    const Case cases[] = {{"nothing seen", InUse{}}, {"a hidden program runs", holding({}, "x")}, {"session unseen", unseen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InUse use = c.use;
        if (std::string_view(c.name) == "a hidden program runs") use.hidden = {"agent"};
        for (const char* f : {"home/.cache/held-app/db", "home/.cache/idle-app/db", "home/.local/share/Trash/files/held.ogg",
                              "home/.local/share/Trash/files/idle.ogg", "tmp/held.log", "tmp/idle.log"})
            file(at(f));
        for (const char* f : {"held.ogg", "idle.ogg"}) file(at("home/.local/share/Trash/info/") + f + ".trashinfo", 10);
        if (!own(at("tmp"), temp_user()) || !own(at("home"), temp_user())) GTEST_SKIP() << "cannot chown here";
        const SysOptions o = options();
        SysReport r = measure({}, nullptr, o, test_env(temp_user()));
        for (const char* id : {"app-caches/held-app", "app-caches/idle-app", "trash", "temp"}) ASSERT_TRUE(find_item(r, id)) << id;
        const std::string a = at("home/.cache/held-app/db"), b = at("home/.local/share/Trash/files/held.ogg"),
                          t = at("tmp/held.log");
        Holder holder(::geteuid(), [&] {
            for (const std::string& p : {a, b, t}) ::open(p.c_str(), O_RDONLY);
            return 0;
        }, Then::Pause, "quiet-holder");
        ASSERT_TRUE(holder.started());
        SysEnv e = test_env(temp_user());
        e.in_use = [&](uid_t) { return use; };
        auto out = clean_system({}, nullptr, r.items, o.targets, e);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->running, std::vector<std::string>(3, std::string(USE_OPEN)));
        EXPECT_EQ(out->removed, 3u);
        for (const std::string& kept : {a, b, t}) EXPECT_TRUE(exists(kept)) << kept;
        EXPECT_TRUE(exists(at("home/.local/share/Trash/info/held.ogg.trashinfo")));
        for (const char* gone : {"home/.cache/idle-app/db", "home/.local/share/Trash/files/idle.ogg", "tmp/idle.log"})
            EXPECT_FALSE(exists(at(gone))) << gone;
        empty_home();
    }
}

// Each item's last looks are its own: the look taken after one item's renames is not the next item's.
TEST_F(SysHome, EachItemLooksAfterItsOwnRenames) {
    file(at("home/.cache/one/x"));
    file(at("home/.cache/two/sub/x"));
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(0));
    const DirId sub = id_at(at("home/.cache/two/sub"));
    SysEnv e = test_env(0);
    const std::string first = at("home/.cache/one/x");
    // Once the second item's entry is set aside, a program starts working in it; the items are cleaned side
    // by side, so the first may be looked at before or after that.
    e.in_use = [&](uid_t) { return exists(at("home/.cache/two/sub")) ? InUse{} : holding({sub}, "worker"); };
    auto out = clean_system({}, nullptr, {*find_item(r, "app-caches/one"), *find_item(r, "app-caches/two")}, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, std::vector<std::string>{"worker"});
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(exists(at("home/.cache/two/sub/x")));
}

// A cache file a program opens once it is set aside stays; so does a file of a folder held behind an entry of
// another user, which the last look walks past (as `sudo pip` leaves root's files in a user's cache).
TEST_F(SysHome, AHolderAtThePrivateNameKeepsTheCacheEntry) {
    file(at("home/.cache/app/db"));
    for (int i = 0; i < 8; ++i) file(at("home/.cache/pkg/pkg/f" + std::to_string(i)));
    if (!own(at("home"), TEMP_USER)) GTEST_SKIP() << "cannot chown here";
    UniqueFd pkg(::open(at("home/.cache/pkg/pkg").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::vector<std::string> order = entry_names(pkg.get());
    ASSERT_EQ(::lchown(at("home/.cache/pkg/pkg/" + order.front()).c_str(), 0, 0), 0);  // listed first: root's
    const std::string held_in_pkg = order.back();
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(TEMP_USER));
    struct Case {
        const char* item;
        const char* folder;  // where the entry is set aside
        std::string held;    // below its private name
    };
    const Case cases[] = {{"app-caches/app", "home/.cache/app", ""}, {"app-caches/pkg", "home/.cache/pkg", "/" + held_in_pkg}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        SysEnv e = test_env(TEMP_USER);
        e.in_use = [&](uid_t) {
            const std::string aside = aside_in(at(c.folder));
            return aside.empty() ? InUse{} : holding({id_at(aside + c.held)}, "late");
        };
        auto out = clean_system({}, nullptr, {*find_item(r, c.item)}, o.targets, e);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->running, std::vector<std::string>{"late"});
        EXPECT_EQ(out->removed, 0u);
    }
    EXPECT_TRUE(exists(at("home/.cache/app/db")));
    EXPECT_TRUE(exists(at("home/.cache/pkg/pkg/" + held_in_pkg)));
}

// A cache with one entry in use stays whole, however many entries it has: none of the others goes first.
TEST_F(SysHome, ACacheWithOneEntryInUseStaysWhole) {
    constexpr int ENTRIES = 1100;  // more than one batch of renames
    for (int i = 0; i < ENTRIES; ++i) file(at("home/.cache/app/e" + std::to_string(i)), 10);
    UniqueFd app(::open(at("home/.cache/app").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const DirId last = id_at(at("home/.cache/app/" + entry_names(app.get()).back()));
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(0));
    SysEnv e = test_env(0);
    e.in_use = [&](uid_t) { return holding({last}, "editor"); };
    auto out = clean_system({}, nullptr, {*find_item(r, "app-caches/app")}, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, std::vector<std::string>{"editor"});
    EXPECT_EQ(out->removed, 0u);
    EXPECT_EQ(entry_names(app.get()).size(), size_t{ENTRIES});
}

// An entry another run set aside a moment ago is that run's, as its journal, held, tells: left alone, while its
// neighbours go.
TEST_F(SysHome, AnotherRunsFreshPrivateNamesAreLeftAlone) {
    const std::string theirs = std::string(ASIDE_PREFIX) + "00000000000000ab";
    file(at("home/.cache/app/" + theirs));
    file(at("home/.cache/app/mine"));
    auto busy = AsideJournal::create(aside_journal_dir());
    ASSERT_TRUE(busy) << busy.error().text();
    struct stat folder;
    ASSERT_EQ(::stat(at("home/.cache/app").c_str(), &folder), 0);
    UniqueFd app(::open(at("home/.cache/app").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    busy->folder(at("home/.cache/app"), {static_cast<uint64_t>(folder.st_dev), static_cast<uint64_t>(folder.st_ino)});
    ASSERT_TRUE(busy->plan({{"theirs", theirs, entry_id(app.get(), theirs.c_str()), {}}}));
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(0));
    auto out = clean_system({}, nullptr, {*find_item(r, "app-caches/app")}, o.targets, test_env(0));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->removed, 1u);
    EXPECT_TRUE(exists(at("home/.cache/app/" + theirs)));
    EXPECT_FALSE(exists(at("home/.cache/app/mine")));
}

// A variable may put the cache folder above the run's journals (our own state folder), or the state folder
// inside the trash: the journal folder and the folders leading to it are no entry of any item, however a link
// spells the way, and no run removes them, while the rest goes (or the whole target is refused).
TEST_F(SysHome, TheJournalFolderIsNoEntryOfAnyItem) {
    struct Case {
        const char* name;
        const char* var;
        std::string value;
        std::string journal;  // the journal folder the variable gives, as it spells it
        std::string entry;    // the entry that leads to it, which must neither show nor go
        std::string other;    // a file beside it
        bool other_goes;      // false: it stays too (the target refused altogether, say)
    };
    const std::string trash = at("home/.local/share/Trash/files");
    const std::string state = at("home/.local/state/qorvane");
    const Case cases[] = {
        {"the cache folder our state folder", "XDG_CACHE_HOME", state, state + "/aside", state + "/aside",
         state + "/app/blob", true},
        {"the cache folder our state folder through a link", "XDG_CACHE_HOME", at("to-state"), state + "/aside",
         at("to-state/aside"), state + "/app/blob", false},  // shown, but the run opens no base through a link
        {"the state folder the trash's files", "XDG_STATE_HOME", trash, trash + "/qorvane/aside", trash + "/qorvane",
         trash + "/old", false},
        {"the state folder in the trash through a link", "XDG_STATE_HOME", at("to-trash"), at("to-trash/qorvane/aside"),
         trash + "/qorvane", trash + "/old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv e;
        e.set("HOME", at("home")).unset("XDG_STATE_HOME").set(c.var, c.value);
        mk(trash);
        mk(at("home/.local/share/Trash/info"));
        mk(state);
        fs::create_symlink(trash, at("to-trash"));
        fs::create_symlink(state, at("to-state"));
        file(c.other);
        ASSERT_EQ(aside_journal_dir(), c.journal);
        {
            // Another run, busy, with a line written: its journal is no empty file.
            auto busy = AsideJournal::create(c.journal);
            ASSERT_TRUE(busy) << busy.error().text();
            busy->folder(at("home"), id_at(at("home")));
            ASSERT_TRUE(busy->plan({{"x", fresh_aside_name(), EntryId{{1, 2}, S_IFREG}, {}}}));
            const SysOptions o = options();
            SysReport r = measure({}, nullptr, o, test_env(0));
            for (const SysItem& i : r.items) {
                EXPECT_NE(i.path, c.entry) << i.id;
                if (i.kind != SysItemKind::RemoveListed) continue;
                for (const std::string& p : i.paths) EXPECT_FALSE(path_starts_with(c.entry, p)) << i.id << " " << p;
            }
            auto out = clean_system({}, nullptr, r.items, o.targets, test_env(0));
            ASSERT_TRUE(out);
            EXPECT_TRUE(exists(busy->path()));
            EXPECT_NE(exists(c.other), c.other_goes);
        }
        fs::remove(at("to-trash"));
        fs::remove(at("to-state"));
        empty_home();
    }
}

// A cache folder that holds our state folder, not yet made, is emptied as the run goes: the journal, made during
// the run once the first entry is set aside, is no entry of what follows either.
TEST_F(SysHome, AJournalMadeDuringTheRunIsNoEntry) {
    const std::string state = at("home/.cache/app/state");
    file(at("home/.cache/app/d/blob"));  // the state folder is not there yet
    const SysOptions o = options();
    ScopedEnv e;
    e.set("HOME", at("home"));
    SysReport r = measure({}, nullptr, o, test_env(0));
    const SysItem* app = find_item(r, "app-caches/app");
    ASSERT_TRUE(app);
    // Measured before the state folder was named: the variable changes for the run alone.
    e.set("XDG_STATE_HOME", state);
    std::vector<SysItem> items{*app, *app};  // the second time round the journal is there
    items[1].id = "app-caches/app";
    auto out = clean_system({}, nullptr, items, o.targets, test_env(0));
    ASSERT_TRUE(out);
    EXPECT_TRUE(fs::is_directory(state + "/qorvane"));
    // Not even looked at: our own open journal would count as a program holding it.
    EXPECT_EQ(out->running, std::vector<std::string>{});
    EXPECT_EQ(out->failed, 0u) << out->removed;
    EXPECT_FALSE(exists(at("home/.cache/app/d")));
}

// The last look at an old temporary entry finds it as the check before the rename saw it, times included:
// one read or written in between (same size, same files) stays.
TEST_F(SysHome, ATemporaryEntryTouchedBetweenTheLooksStays) {
    file(at("tmp/old-dir/a"), 100);
    if (!own(at("tmp"), temp_user())) GTEST_SKIP() << "cannot chown here";
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(temp_user()));
    ASSERT_TRUE(find_item(r, "temp"));
    SysEnv e = test_env(temp_user());
    e.in_use = [&](uid_t) {
        const std::string aside = aside_in(at("tmp"));
        if (!aside.empty()) {
            timespec t[2] = {{NOW - 2 * 86400, 0}, {NOW - 2 * 86400, 0}};
            ::utimensat(AT_FDCWD, (aside + "/a").c_str(), t, 0);
        }
        return InUse{};
    };
    auto out = clean_system({}, nullptr, {*find_item(r, "temp")}, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->removed, 0u);
    EXPECT_EQ(out->failed, 1u);
    EXPECT_TRUE(exists(at("tmp/old-dir/a")));
}

// A look at what programs use is taken again once it is a second old: a program that starts using an entry
// while the run is slow over the one before keeps it.
TEST_F(SysHome, ALookGrownOldIsTakenAgain) {
    file(at("home/.cache/app/e1/x"));
    file(at("home/.cache/app/e2/x"));
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(0));
    const DirId e1 = id_at(at("home/.cache/app/e1")), e2 = id_at(at("home/.cache/app/e2"));
    static bool slowed;
    slowed = false;
    // The last look at the first entry set aside takes longer than a look may be kept.
    before_walk_open = [](int, const char* name) {
        if (slowed || !is_aside_name(name)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        slowed = true;
    };
    SysEnv e = test_env(0);
    e.in_use = [&](uid_t) { return slowed ? holding({e1, e2}, "late") : InUse{}; };
    auto out = clean_system({}, nullptr, {*find_item(r, "app-caches/app")}, o.targets, e);
    before_walk_open = nullptr;
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, std::vector<std::string>{"late"});
    EXPECT_EQ(out->removed, 1u);
    EXPECT_NE(exists(at("home/.cache/app/e1/x")), exists(at("home/.cache/app/e2/x")));
}

namespace {
constexpr const char* OVERLAY_FIXTURE = "QORV_SYSRUN_OVERLAY";
}

// On overlayfs a folder of the lower layer cannot be renamed (EXDEV without redirects): it is deleted where it
// lies, each file under its lease, so a file held open keeps its entry; a lower file is set aside as usual.
TEST_F(SysHome, AFolderOfAnOverlaysLowerLayerIsDeletedInPlace) {
    auto check = [&](const std::string& base) {
        const std::string cache = base + "/home/.cache";
        const std::string layers = "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base +
                                   "/work,redirect_dir=off";
        if (::mount("overlay", cache.c_str(), "overlay", 0, layers.c_str()) != 0)
            GTEST_SKIP() << "overlay refused: " << std::strerror(errno);
        SysPaths p;
        p.home = base + "/home";
        p.tmp = base + "/tmp";
        p.downloads = base + "/home/Downloads";
        const SysOptions o = SysOptions::make(p, 1, 30, {});
        SysReport r = measure({}, nullptr, o, test_env(0));
        const std::string held = cache + "/held-app/dir/f";
        Holder holder(0, [&] { return ::open(held.c_str(), O_RDONLY); }, Then::Pause, "overlay-holder");
        ASSERT_TRUE(find_item(r, "app-caches/app"));
        auto out = clean_system({}, nullptr, r.items, o.targets, test_env(0));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->running, std::vector<std::string>{std::string(USE_OPEN)});
        EXPECT_EQ(out->failed, 0u) << out->removed;
        EXPECT_EQ(out->removed, 2u);
        EXPECT_FALSE(exists(cache + "/app/dir"));
        EXPECT_FALSE(exists(cache + "/app/file"));
        EXPECT_TRUE(exists(held));
        ::umount2(cache.c_str(), MNT_DETACH);
    };
    if (const char* fixture = std::getenv(OVERLAY_FIXTURE)) return check(fixture);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an overlay";
    for (const char* f : {"lower/app/dir/a", "lower/app/dir/sub/b", "lower/app/file", "lower/held-app/dir/f"}) file(at(f));
    for (const char* d : {"upper", "work", "home/.cache"}) mk(at(d));
    const int status = qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, base_, OVERLAY_FIXTURE, base_);
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// A program that starts using an old temporary folder during the run, and makes it again when it vanishes
// (a tool with a fixed path in /tmp), keeps it where it is: the check right before the rename takes a fresh
// look, so the folder is never hidden under a private name with a new one in its place.
TEST_F(SysHome, AFolderTakenIntoUseDuringTheRunIsNotHidden) {
    file(at("tmp/tool-dir/log.txt"), 100);
    file(at("tmp/idle"));
    if (!own(at("tmp"), temp_user())) GTEST_SKIP() << "cannot chown here";
    const SysOptions o = options();
    SysReport r = measure({}, nullptr, o, test_env(temp_user()));
    ASSERT_TRUE(find_item(r, "temp"));
    ASSERT_EQ(names_of(find_item(r, "temp")->paths), (std::vector<std::string>{"idle", "tool-dir"}));
    const DirId tool = id_at(at("tmp/tool-dir"));
    int looks = 0;
    SysEnv e = test_env(temp_user());
    e.in_use = [&](uid_t) {
        if (++looks == 1) return InUse{};  // the run's first look: the tool has not started yet
        if (!exists(at("tmp/tool-dir"))) mk(at("tmp/tool-dir"));  // it makes its folder again
        return holding({tool}, "tool");
    };
    auto out = clean_system({}, nullptr, {*find_item(r, "temp")}, o.targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->running, std::vector<std::string>{"tool"});
    EXPECT_TRUE(out->stranded.empty());
    EXPECT_EQ(id_at(at("tmp/tool-dir")), tool);
    EXPECT_TRUE(exists(at("tmp/tool-dir/log.txt")));
    EXPECT_FALSE(exists(at("tmp/idle")));
}
