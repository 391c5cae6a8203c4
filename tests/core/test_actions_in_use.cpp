// Moves to the trash leave alone what a program uses: a file held open, mapped or run, a folder that is a
// program's working folder or holds a file in use or a bound socket, a disk image the kernel holds. Fake
// home and trash only; the programs are children of the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/actions.h"
#include "core/clean/lease.h"
#include "core/clean/sys_measure.h"
#include "core/trash.h"
#include "support/user_child.h"
#include "support/trash_home.h"

using namespace qorv;
namespace fs = std::filesystem;
using qorv::testing::TrashHome;
using qorv::testing::UserChild;

namespace {

const auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome("in-use"));

void write_file(const std::string& p, const std::string& content = "x") {
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

bool exists_no_follow(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The item as a scan of root would see it now.
TrashItem seen(const std::string& root, const std::string& name) {
    TrashItem item{root + "/" + name, root, {name}, Kind::File, std::nullopt};
    struct stat st;
    if (::lstat(item.path.c_str(), &st) == 0) {
        item.kind = S_ISDIR(st.st_mode) ? Kind::Dir : S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
        if (item.kind == Kind::File) item.size = static_cast<uint64_t>(st.st_size);
    }
    return item;
}

// A Unix socket listening at `path`, or -1.
int listening_socket(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) return -1;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0)) {
        ::close(s);
        return -1;
    }
    return s;
}

// Whether the kernel grants leases on the work folder's files (not where leases are off).
bool leases_here(const std::string& dir) {
    write_file(dir + "/probe");
    struct stat st {};
    ::stat((dir + "/probe").c_str(), &st);
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool held = probe_lease(fd.get(), "probe", {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) ==
                      LeaseState::Held;
    ::unlink((dir + "/probe").c_str());
    return held;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

class TrashInUse : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = TrashHome::base() + "/work-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work_);
    }
    std::string work(const std::string& name) const { return work_ + "/" + name; }
    static std::string trashed(const std::string& name) { return TrashHome::base() + "/data/Trash/files/" + name; }
    std::string work_;
};

}  // namespace

// Every kind of use a program makes of an entry keeps it where it is, named by the program where /proc
// tells it; what no program uses still moves.
TEST_F(TrashInUse, WhatAProgramUsesStays) {
    struct Row {
        const char* what;
        const char* item;
        std::function<std::unique_ptr<UserChild>(const std::string& at)> start;  // at: the item's path
        const char* user;  // who uses it; null: it moves
    };
    const Row rows[] = {
        {"a file held open", "db.sqlite",
         [](const std::string& at) {
             write_file(at);
             return std::make_unique<UserChild>("qorv-holder", [at] { ::open(at.c_str(), O_RDONLY); });
         },
         "qorv-holder"},
        {"a file mapped, then closed", "lib.so",
         [](const std::string& at) {
             write_file(at);
             return std::make_unique<UserChild>("qorv-mapper", [at] {
                 int fd = ::open(at.c_str(), O_RDONLY);
                 ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
                 ::close(fd);
             });
         },
         "qorv-mapper"},
        {"a running executable", "server",
         [](const std::string& at) {
             fs::copy_file("/bin/sleep", at);
             ::chmod(at.c_str(), 0755);
             return std::make_unique<UserChild>("qorv-runner", [] {}, at);
         },
         "server"},
        {"a folder that is a program's working folder", "node_modules",
         [](const std::string& at) {
             fs::create_directories(at + "/pkg/lib");
             write_file(at + "/pkg/index.js");
             const std::string cwd = at + "/pkg/lib";
             return std::make_unique<UserChild>("qorv-devserver", [cwd] { (void)::chdir(cwd.c_str()); });
         },
         "qorv-devserver"},
        {"a folder with a file held open deep inside", "target",
         [](const std::string& at) {
             const std::string log = at + "/debug/build/a/b/out.log";
             write_file(at + "/debug/idle.rlib");
             write_file(log);
             return std::make_unique<UserChild>("qorv-writer", [log] { ::open(log.c_str(), O_WRONLY | O_APPEND); });
         },
         "qorv-writer"},
        {"a folder with a socket a program listens on", "run",
         [](const std::string& at) {
             write_file(at + "/pid");
             const std::string sock = at + "/control.sock";
             return std::make_unique<UserChild>("qorv-listener", [sock] { (void)listening_socket(sock); });
         },
         "qorv-listener"},
        {"an idle file", "old.iso", [](const std::string& at) { write_file(at); return std::unique_ptr<UserChild>(); },
         nullptr},
        {"an idle folder", "build",
         [](const std::string& at) {
             write_file(at + "/a/b/c.o");
             return std::unique_ptr<UserChild>();
         },
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string at = work(row.item);
        auto child = row.start(at);
        auto r = move_to_trash({seen(work_, row.item)});
        if (!row.user) {
            EXPECT_TRUE(r.ok()) << debug_string(r);
            EXPECT_FALSE(exists_no_follow(at));
            EXPECT_TRUE(exists_no_follow(trashed(row.item)));
            continue;
        }
        EXPECT_FALSE(r.ok()) << "moved under the program";
        if (r.ok()) continue;
        EXPECT_EQ(r.error().cause, TrashCause::InUse) << debug_string(r);
        EXPECT_EQ(r.error().user, row.user);
        EXPECT_EQ(r.error().path, at);
        EXPECT_TRUE(exists_no_follow(at));
        EXPECT_FALSE(exists_no_follow(trashed(row.item)));
        child.reset();  // once the program ends, it moves
        auto again = move_to_trash({seen(work_, row.item)});
        EXPECT_TRUE(again.ok()) << debug_string(again);
    }
}

// A disk image attached to a loop device is held by the kernel, which no process shows.
TEST_F(TrashInUse, AnAttachedDiskImageStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    const std::string img = work("disk.img");
    write_file(img);
    fs::resize_file(img, 1 << 20);
    const std::string dev_file = work("loop-device");
    if (shell("losetup -f --show '" + img + "' > '" + dev_file + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "no loop device here";
    std::string dev;
    std::ifstream(dev_file) >> dev;
    auto r = move_to_trash({seen(work_, "disk.img")});
    shell("losetup -d '" + dev + "'");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().cause, TrashCause::InUse);
    EXPECT_EQ(r.error().user, USE_KERNEL);
    EXPECT_TRUE(exists_no_follow(img));
}

// What no lease and no look at /proc can judge keeps the cleaner's rules, blaming no program: a session
// that cannot be seen keeps what it cannot lease and what changed lately, a hidden program what changed
// lately. A regular file whose lease is granted is open nowhere, and a file is nobody's working folder.
TEST_F(TrashInUse, WhatCannotBeSeenKeepsTheCleanersRules) {
    if (!leases_here(work_)) GTEST_SKIP() << "no leases here";
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const int64_t old = now - 2 * HIDDEN_WRITER_SECONDS;
    struct Row {
        const char* what;
        bool unseen;  // else a hidden program runs
        bool folder;
        int64_t written;
        const char* user;  // null: it moves
    };
    const Row rows[] = {
        {"unseen: a folder changed lately", true, true, now, USE_UNSEEN.data()},
        {"unseen: a folder left alone", true, true, old, nullptr},
        {"unseen: a file changed lately", true, false, now, nullptr},
        {"hidden: a folder changed lately", false, true, now, USE_CHANGED_LATELY.data()},
        {"hidden: a folder left alone", false, true, old, nullptr},
        {"hidden: a file changed lately", false, false, now, nullptr},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "entry" + std::to_string(n++);
        const std::string file = row.folder ? work(name + "/inner/f") : work(name);
        write_file(file);
        const timespec times[2] = {{row.written, 0}, {row.written, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        if (row.folder) {
            ::utimensat(AT_FDCWD, work(name + "/inner").c_str(), times, 0);
            ::utimensat(AT_FDCWD, work(name).c_str(), times, 0);
        }
        SysEnv env = SysEnv::current();
        env.in_use = [&row](uid_t) {
            InUse use;
            if (row.unseen)
                use.mark_unseen();
            else
                use.hidden.emplace_back("agent");
            return use;
        };
        TrashUse use(std::move(env));
        auto r = move_to_trash({seen(work_, name)}, use);
        if (!row.user) {
            EXPECT_TRUE(r.ok()) << debug_string(r);
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().cause, TrashCause::InUse);
        EXPECT_EQ(r.error().user, row.user);
        EXPECT_TRUE(exists_no_follow(work(name)));
    }
}

// One look at /proc serves a batch, across the calls of a flow that moves its items one at a time.
TEST_F(TrashInUse, OneLookServesTheBatch) {
    int looks = 0;
    SysEnv env = SysEnv::current();
    env.in_use = [&](uid_t) {
        ++looks;
        return InUse{};
    };
    TrashUse use(std::move(env));
    for (const char* name : {"a", "b", "c"}) write_file(work(name));
    ASSERT_TRUE(move_to_trash({seen(work_, "a"), seen(work_, "b")}, use).ok());
    ASSERT_TRUE(move_to_trash({seen(work_, "c")}, use).ok());
    EXPECT_EQ(looks, 1);
}

// The lease stays held across the rename into the trash: a program that opens the file between the check
// and the move does not get it (an open that would wait is refused here) and the file goes unopened.
TEST_F(TrashInUse, NoProgramOpensTheFileBetweenTheCheckAndTheMove) {
    if (!leases_here(work_)) GTEST_SKIP() << "no leases here";
    write_file(work("report.pdf"), "pages");
    const std::string path = work("report.pdf");
    int opened = 0, refused = 0;
    qorv::testing::set_trash_rename_seam([&](int, const std::string&) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ++opened;
            ::close(fd);
        } else if (errno == EWOULDBLOCK) {
            ++refused;
        }
    });
    auto r = move_to_trash({seen(work_, "report.pdf")});
    qorv::testing::set_trash_rename_seam({});
    ASSERT_TRUE(r.ok()) << debug_string(r);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(exists_no_follow(trashed("report.pdf")));
}
