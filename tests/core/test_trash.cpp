// The trash itself: which trash takes an entry, what it refuses and why, and what a refused move leaves.
#include "core/trash.h"

#include "core/actions.h"
#include "core/fs.h"
#include "core/identity.h"
#include "support/env.h"
#include "support/rerun.h"
#include "support/scanned.h"
#include "support/trash_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qorv::TrashCause;
using qorv::TrashFailure;
using qorv::testing::read_file;
using qorv::testing::ScopedEnv;
using qorv::testing::TrashHome;

const auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome("trash"));

bool exists_no_follow(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

void write_file(const std::string& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// Moves the entry at `path` as the re-check hands it over: its open folder, its name and its lstat.
qorv::Result<qorv::Ok, TrashFailure> trash(const std::string& path) {
    const size_t slash = path.rfind('/');
    qorv::UniqueFd parent(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!parent || ::lstat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
        return qorv::Err{TrashFailure{errno, "fixture"}};
    }
    return qorv::trash_entry_at(parent.get(), path.substr(slash + 1), st);
}

std::string failure_text(const qorv::Result<qorv::Ok, TrashFailure>& r) {
    return r.ok() ? "moved" : r.error().text();
}

bool empty_or_missing(const std::string& dir) { return !exists_no_follow(dir) || fs::is_empty(dir); }

// Each test in a folder of its own, with a home and a data folder there whose trash does not exist yet.
class Trash : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TrashHome::base() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(home());
        fs::create_directories(data());
        env_.set("HOME", home()).set("XDG_DATA_HOME", data()).unset("FLATPAK_ID");
    }
    std::string at(const std::string& rel) const { return dir_ + "/" + rel; }
    std::string home() const { return at("home"); }
    std::string data() const { return at("home/.local/share"); }
    std::string trash_dir() const { return data() + "/Trash"; }

    std::string dir_;
    ScopedEnv env_;
};

TEST_F(Trash, MovesIntoTheHomeTrashWithItsRecord) {
    write_file(at("a.txt"), "alpha");
    auto r = trash(at("a.txt"));
    ASSERT_TRUE(r.ok()) << failure_text(r);
    EXPECT_FALSE(exists_no_follow(at("a.txt")));
    EXPECT_EQ(read_file(trash_dir() + "/files/a.txt"), "alpha");
    EXPECT_NE(read_file(trash_dir() + "/info/a.txt.trashinfo").find("\nPath=" + at("a.txt") + "\n"), std::string::npos);
}

// A home trash that is a link is followed once, to a real folder of the user on the entry's mount that
// no other data lives in; anything else is refused with its cause and leaves the entry and the target alone.
TEST_F(Trash, HomeTrashLinkIsFollowedOnlyToAFolderThatMayHoldIt) {
    fs::create_directories(at("elsewhere/Trash"));
    fs::create_directories(home() + "/Documents");
    fs::create_directories(at("real"));
    fs::create_directory_symlink(at("real"), at("hop"));
    struct Row {
        const char* what;
        std::string target;           // what the link says
        std::string lands;            // the folder that takes the entry; empty: refused
        TrashCause cause = TrashCause::None;
    };
    const Row rows[] = {
        {"absolute target", at("elsewhere/Trash"), at("elsewhere/Trash")},
        {"relative target", "../../../elsewhere/Trash", at("elsewhere/Trash")},
        {"the home", "../..", "", TrashCause::HomeTrashLink},
        {"a user folder", home() + "/Documents", "", TrashCause::HomeTrashLink},
        {"a folder above the home", dir_, "", TrashCause::HomeTrashLink},
        {"nothing", at("missing"), "", TrashCause::HomeTrashLink},
        {"a second link", at("hop"), "", TrashCause::HomeTrashLink},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(trash_dir());
        fs::create_directory_symlink(row.target, trash_dir());
        const std::string item = at("item" + std::to_string(n++));
        write_file(item, "mine");
        auto r = trash(item);
        const std::string name = fs::path(item).filename();
        if (!row.lands.empty()) {
            ASSERT_TRUE(r.ok()) << failure_text(r);
            EXPECT_EQ(read_file(row.lands + "/files/" + name), "mine");
            EXPECT_NE(read_file(row.lands + "/info/" + name + ".trashinfo").find("\nPath=" + item + "\n"),
                      std::string::npos);
            EXPECT_TRUE(fs::is_symlink(trash_dir()));
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().cause, row.cause) << r.error().text();
        EXPECT_EQ(read_file(item), "mine");
        for (const std::string& d : {home(), dir_, at("real"), home() + "/Documents"}) {
            EXPECT_FALSE(exists_no_follow(d + "/files")) << d;
            EXPECT_FALSE(exists_no_follow(d + "/info")) << d;
        }
    }
}

TEST_F(Trash, HomeTrashLinkToAnotherUsersFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
    fs::create_directories(at("theirs"));
    ASSERT_EQ(::chown(at("theirs").c_str(), 65534, 65534), 0);
    fs::create_directory_symlink(at("theirs"), trash_dir());
    write_file(at("item"), "mine");
    auto r = trash(at("item"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().cause, TrashCause::HomeTrashLink) << r.error().text();
    EXPECT_TRUE(fs::is_empty(at("theirs")));
    EXPECT_EQ(read_file(at("item")), "mine");
}

// The link pointed at another folder after it was followed: refused right before the rename, and
// neither folder keeps a record.
TEST_F(Trash, HomeTrashLinkRepointedBeforeTheRenameIsRefused) {
    fs::create_directories(at("first"));
    fs::create_directories(at("second"));
    fs::create_directory_symlink(at("first"), trash_dir());
    write_file(at("item"), "mine");
    qorv::testing::set_trash_rename_seam([&](int, const std::string&) {
        fs::remove(trash_dir());
        fs::create_directory_symlink(at("second"), trash_dir());
    });
    auto r = trash(at("item"));
    qorv::testing::set_trash_rename_seam({});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().cause, TrashCause::TrashChanged) << r.error().text();
    EXPECT_EQ(read_file(at("item")), "mine");
    EXPECT_TRUE(empty_or_missing(at("first/info")));
    EXPECT_TRUE(empty_or_missing(at("first/files")));
    EXPECT_TRUE(fs::is_empty(at("second")));
}

// A link inside the home trash is never followed: the decoy it leads to stays empty.
TEST_F(Trash, LinkedFoldersInsideTheTrashAreRefused) {
    for (const char* linked : {"files", "info"}) {
        SCOPED_TRACE(linked);
        fs::remove_all(trash_dir());
        fs::remove_all(at("decoy"));
        fs::create_directories(trash_dir());
        fs::create_directories(at("decoy"));
        fs::create_directory_symlink(at("decoy"), trash_dir() + "/" + linked);
        write_file(at("item"), "mine");
        auto r = trash(at("item"));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().cause, TrashCause::TrashLink) << r.error().text();
        EXPECT_TRUE(fs::is_empty(at("decoy")));
        EXPECT_EQ(read_file(at("item")), "mine");
    }
}

// A folder inside the trash made by the move and swapped for a link before it is opened: the link is not
// followed either.
TEST_F(Trash, FolderSwappedForALinkRightAfterItWasMadeIsRefused) {
    for (const char* swapped : {"files", "info"}) {
        SCOPED_TRACE(swapped);
        fs::remove_all(trash_dir());
        fs::remove_all(at("decoy"));
        fs::create_directories(at("decoy"));
        write_file(at("item"), "mine");
        qorv::testing::set_trash_made_seam([&](int dirfd, const char* name) {
            if (std::strcmp(name, swapped) != 0) return;
            ASSERT_EQ(::unlinkat(dirfd, name, AT_REMOVEDIR), 0);
            ASSERT_EQ(::symlinkat(at("decoy").c_str(), dirfd, name), 0);
        });
        auto r = trash(at("item"));
        qorv::testing::set_trash_made_seam({});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().cause, TrashCause::TrashLink) << r.error().text();
        EXPECT_TRUE(fs::is_empty(at("decoy")));
        EXPECT_EQ(read_file(at("item")), "mine");
    }
}

// A relative HOME names no folder: nothing is made below the working folder.
TEST_F(Trash, RelativeHomeIsNoTrashBase) {
    write_file(at("item"), "mine");
    env_.set("HOME", "rel-home").unset("XDG_DATA_HOME");
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    auto r = trash(at("item"));
    fs::current_path(before);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().cause, TrashCause::NoHome) << r.error().text();
    EXPECT_FALSE(exists_no_follow(at("rel-home")));
    EXPECT_EQ(read_file(at("item")), "mine");
}

// An entry whose name was taken in files/ after the name was chosen: the other entry stays as it was and
// the item takes the next name.
TEST_F(Trash, NameTakenRightBeforeTheRenameIsNotOverwritten) {
    write_file(at("a.txt"), "mine");
    bool once = false;
    qorv::testing::set_trash_rename_seam([&](int files_fd, const std::string& target) {
        if (std::exchange(once, true)) return;
        qorv::UniqueFd fd(::openat(files_fd, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.valid());
        ASSERT_TRUE(qorv::write_all(fd.get(), "theirs"));
    });
    auto r = trash(at("a.txt"));
    qorv::testing::set_trash_rename_seam({});
    ASSERT_TRUE(r.ok()) << failure_text(r);
    EXPECT_EQ(read_file(trash_dir() + "/files/a.txt"), "theirs");
    EXPECT_EQ(read_file(trash_dir() + "/files/a.2.txt"), "mine");
    EXPECT_FALSE(exists_no_follow(trash_dir() + "/info/a.txt.trashinfo"));
    EXPECT_TRUE(exists_no_follow(trash_dir() + "/info/a.2.txt.trashinfo"));
}

// Where the file system refuses RENAME_NOREPLACE, the plain rename would replace what it finds: an entry
// in files/ without a record keeps its name, and the item takes the next one.
TEST_F(Trash, EntryWithoutRecordIsNotOverwrittenByThePlainRename) {
    fs::create_directories(trash_dir() + "/files");
    write_file(trash_dir() + "/files/a.txt", "orphan");
    write_file(at("a.txt"), "mine");
    std::vector<unsigned> flags;
    qorv::testing::set_trash_rename_call([&](int from_fd, const char* from, int to_fd, const char* to, unsigned f) {
        flags.push_back(f);
        if (f & RENAME_NOREPLACE) {
            errno = EINVAL;
            return -1;
        }
        return ::renameat(from_fd, from, to_fd, to);
    });
    auto r = trash(at("a.txt"));
    qorv::testing::set_trash_rename_call({});
    ASSERT_TRUE(r.ok()) << failure_text(r);
    EXPECT_EQ(flags, (std::vector<unsigned>{RENAME_NOREPLACE, 0}));
    EXPECT_EQ(read_file(trash_dir() + "/files/a.txt"), "orphan");
    EXPECT_EQ(read_file(trash_dir() + "/files/a.2.txt"), "mine");
    EXPECT_FALSE(exists_no_follow(trash_dir() + "/info/a.txt.trashinfo"));
    EXPECT_TRUE(exists_no_follow(trash_dir() + "/info/a.2.txt.trashinfo"));
}

// A rename that fails keeps no record, and the trash folders this move made go again.
TEST_F(Trash, FailedRenameLeavesNoRecordAndNoFoldersItMade) {
    write_file(at("item"), "mine");
    qorv::testing::set_trash_rename_seam([&](int, const std::string&) { fs::rename(at("item"), at("item.away")); });
    auto r = trash(at("item"));
    qorv::testing::set_trash_rename_seam({});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().err, ENOENT) << r.error().text();
    EXPECT_EQ(read_file(at("item.away")), "mine");
    EXPECT_FALSE(exists_no_follow(trash_dir()));

    // Folders that were there before stay, empty of any record.
    fs::create_directories(trash_dir() + "/info");
    write_file(at("item"), "mine");
    qorv::testing::set_trash_rename_seam([&](int, const std::string&) { fs::remove(at("item")); });
    r = trash(at("item"));
    qorv::testing::set_trash_rename_seam({});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(fs::is_empty(trash_dir() + "/info"));
    EXPECT_FALSE(exists_no_follow(trash_dir() + "/files"));
}

// The record reaches the disk whole before the entry moves; when it cannot, the entry stays.
TEST_F(Trash, RecordIsFlushedBeforeTheRename) {
    write_file(at("item"), "mine");
    std::vector<std::string> synced;
    qorv::testing::set_trash_info_sync([&](int fd) {
        const std::string text = read_file("/proc/self/fd/" + std::to_string(fd));
        synced.push_back(exists_no_follow(at("item")) ? text : "after the rename");
        return ::fsync(fd);
    });
    auto r = trash(at("item"));
    ASSERT_TRUE(r.ok()) << failure_text(r);
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0], read_file(trash_dir() + "/info/item.trashinfo"));

    write_file(at("item2"), "mine");
    qorv::testing::set_trash_info_sync([](int) {
        errno = EIO;
        return -1;
    });
    r = trash(at("item2"));
    qorv::testing::set_trash_info_sync({});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().err, EIO);
    EXPECT_EQ(read_file(at("item2")), "mine");
    EXPECT_FALSE(exists_no_follow(trash_dir() + "/info/item2.trashinfo"));
    EXPECT_FALSE(exists_no_follow(trash_dir() + "/files/item2"));
}

// A medium gone between the record and the rename leaves a record that cannot be taken back: the next
// move into that trash removes it while its entry is still missing and the record is still ours, in this
// process or in one started after it (the record is kept in the state folder).
class TrashLeftover : public Trash {
protected:
    void TearDown() override { qorv::testing::forget_trash_leftovers(); }

    // Moves `name` while the medium is "gone": the rename and the taking back of its record fail.
    void leave_record(const std::string& name) {
        write_file(at(name), "img");
        auto gone = [](auto...) {
            errno = EIO;
            return -1;
        };
        qorv::testing::set_trash_rename_call(gone);
        qorv::testing::set_trash_drop_call(gone);
        auto r = trash(at(name));
        qorv::testing::set_trash_rename_call({});
        qorv::testing::set_trash_drop_call({});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().err, EIO) << r.error().text();
        ASSERT_TRUE(exists_no_follow(record(name)));
    }
    std::string record(const std::string& name) const { return trash_dir() + "/info/" + name + ".trashinfo"; }
    // Reaches the trash again with a move of its own, which must work.
    void move_another(const std::string& name) {
        write_file(at("next" + name), "n");
        auto next = trash(at("next" + name));
        ASSERT_TRUE(next.ok()) << failure_text(next);
        EXPECT_TRUE(exists_no_follow(record("next" + name)));
    }
    std::string state_file() const { return home() + "/.local/state/qorvane/trash-leftovers"; }
};

TEST_F(TrashLeftover, RecordLeftByAMediumGoneIsRemovedWhenTheTrashIsReachedAgain) {
    struct Row {
        const char* what;
        std::function<void(const std::string& record)> after;  // what happens before the trash is reached again
        bool removed;
    };
    const std::string files = trash_dir() + "/files/";
    const Row rows[] = {
        {"entry still missing", [](const std::string&) {}, true},
        {"an entry of that name arrived",
         [&](const std::string& rec) {
             const std::string name = fs::path(rec).stem().string();
             write_file(files + name, "theirs");
         },
         false},
        {"the record was written anew by another program",
         [](const std::string& rec) { write_file(rec, "[Trash Info]\nPath=/x\n"); }, false},
        {"another file with the same text took its place",
         [](const std::string& rec) {
             const std::string text = read_file(rec);
             write_file(rec + ".new", text);
             ASSERT_EQ(::rename((rec + ".new").c_str(), rec.c_str()), 0);
         },
         false},
    };
    int n = 0;
    for (const bool restarted : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (restarted ? ", program started anew" : ""));
            const std::string name = "photo" + std::to_string(n++) + ".jpg";
            leave_record(name);
            if (restarted) qorv::testing::forget_trash_leftovers();
            row.after(record(name));
            move_another(name);
            EXPECT_EQ(exists_no_follow(record(name)), !row.removed);
            EXPECT_EQ(read_file(at(name)), "img");
        }
    }
    // Every entry was resolved one way or the other: nothing is kept for later.
    EXPECT_FALSE(exists_no_follow(state_file()));
}

// The state file is the program's own, but a broken one costs only what it held: moves go on, and a record
// left later is still taken care of when the file can be written.
TEST_F(TrashLeftover, UnreadableStateFileIsPassedOver) {
    struct Row {
        const char* what;
        std::function<void(const std::string& path)> make;
        bool kept;  // whether a record left now outlives the process
    };
    const Row rows[] = {
        {"garbage", [](const std::string& p) { write_file(p, std::string("\0\xff garbage\n", 11)); }, true},
        {"bad fields", [](const std::string& p) { write_file(p, "qorvane trash leftovers 1\nL zz 61 1 2 -\nL -\n"); },
         true},
        {"cut short", [](const std::string& p) { write_file(p, "qorvane trash leftovers 1\nL 2f 61 1"); }, true},
        {"a folder in its place", [](const std::string& p) { fs::create_directories(p + "/x"); }, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ec;
        fs::remove_all(state_file(), ec);
        fs::create_directories(fs::path(state_file()).parent_path());
        row.make(state_file());
        qorv::testing::forget_trash_leftovers();
        const std::string name = "pic" + std::to_string(n++) + ".jpg";
        leave_record(name);
        qorv::testing::forget_trash_leftovers();
        move_another(name);
        EXPECT_EQ(exists_no_follow(record(name)), !row.kept);
    }
}

// A folder deeper than the kernel can name: refused as such, not as a folder that cannot be found.
TEST_F(Trash, PathLongerThanTheKernelTellsIsRefusedAsTooLong) {
    qorv::UniqueFd cur(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string part(200, 'd');
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(::mkdirat(cur.get(), part.c_str(), 0700), 0);
        cur.reset(::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(cur.valid());
    }
    qorv::UniqueFd f(::openat(cur.get(), "item", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(f.valid());
    struct stat st;
    ASSERT_EQ(::fstatat(cur.get(), "item", &st, AT_SYMLINK_NOFOLLOW), 0);
    auto r = qorv::trash_entry_at(cur.get(), "item", st);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().cause, TrashCause::PathTooLong) << r.error().text();
    EXPECT_EQ(::fstatat(cur.get(), "item", &st, AT_SYMLINK_NOFOLLOW), 0);
}

// Kernel file systems have no trash of their own: refused before a trash folder is tried there. The folders
// hold no mount below them (/sys/kernel may carry tracefs, which is refused as across mounts first).
TEST_F(Trash, KernelFileSystemsAreRefused) {
    for (const char* path : {"/proc/self/fd", "/sys/kernel/mm"}) {
        SCOPED_TRACE(path);
        struct stat probe;
        if (::lstat(path, &probe) != 0) continue;
        auto r = trash(path);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().cause, TrashCause::SystemMount) << r.error().text();
    }
}

// The output of a shell command, its status in `status`.
std::string command_output(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    status = ::pclose(pipe);
    return out;
}

// Another reader of the same trash lists what was moved, through a home trash link too, and puts it back.
TEST_F(Trash, AnotherTrashReaderListsAndRestoresIt) {
    int status = 0;
    command_output("command -v trash-list trash-restore >/dev/null 2>&1", status);
    if (status != 0) GTEST_SKIP() << "trash-cli is not installed";
    fs::create_directories(at("linked"));
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked home trash" : "home trash");
        fs::remove_all(trash_dir());
        if (linked) fs::create_directory_symlink(at("linked"), trash_dir());
        const std::string folder = at(linked ? "from-linked" : "from-plain");
        fs::create_directories(folder);
        write_file(folder + "/a b.txt", "mine");
        auto r = trash(folder + "/a b.txt");
        ASSERT_TRUE(r.ok()) << failure_text(r);
        const std::string listed = command_output("trash-list 2>&1", status);
        EXPECT_EQ(status, 0) << listed;
        EXPECT_NE(listed.find(" " + folder + "/a b.txt\n"), std::string::npos) << listed;
        command_output("cd '" + folder + "' && echo 0 | trash-restore '" + folder + "' 2>&1", status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file(folder + "/a b.txt"), "mine");
        EXPECT_TRUE(fs::is_empty(trash_dir() + "/files"));
    }
}

// Cases that mount: as root in a private mount namespace, the test's own binary run again.
constexpr const char* MOUNT_FIXTURE = "QORV_TRASH_MOUNT_FIXTURE";

void with_private_mounts(const char* tag, const std::function<void(const std::string&)>& make) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounts need root";
    const std::string dir = qorv::testing::make_trashable_temp_dir(tag);
    make(dir);
    const int status = qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, dir, MOUNT_FIXTURE, dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// An entry under a bind mount of the home's file system: no desktop lists a trash at the top of the bind
// mount and the home trash cannot take it by a rename, so it is refused and nothing is made anywhere.
TEST(TrashMounts, BindMountOfTheHomesFileSystemIsRefused) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string d = dir;
        ScopedEnv env;
        env.set("HOME", d + "/home").unset("XDG_DATA_HOME").unset("FLATPAK_ID");
        ASSERT_EQ(::mount((d + "/vol").c_str(), (d + "/mnt").c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        auto r = trash(d + "/mnt/sub/item");
        // The same through the move of a scanned item, as the window words it.
        auto moved = qorv::move_to_trash(
            {qorv::TrashItem{d + "/mnt/sub/item", d + "/mnt", {"sub", "item"}, qorv::Kind::File, std::nullopt}});
        const bool stayed = exists_no_follow(d + "/mnt/sub/item");
        const bool top_trash = exists_no_follow(d + "/mnt/.Trash-" + std::to_string(::geteuid()));
        ::umount2((d + "/mnt").c_str(), MNT_DETACH);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().cause, TrashCause::AcrossMounts) << r.error().text();
        EXPECT_EQ(r.error().text(), "cannot move to the trash across mounts");
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().cause, TrashCause::AcrossMounts);
        EXPECT_EQ(moved.error().detail, "Error during a `trash` operation: cannot move to the trash across mounts");
        EXPECT_TRUE(stayed);
        EXPECT_FALSE(top_trash);
        EXPECT_FALSE(exists_no_follow(d + "/home/.local"));
        return;
    }
    with_private_mounts("trash-bind", [](const std::string& dir) {
        fs::create_directories(dir + "/home");
        fs::create_directories(dir + "/vol/sub");
        fs::create_directories(dir + "/mnt");
        write_file(dir + "/vol/sub/item", "i");
    });
}

// A rename the kernel refuses across layers (a folder of an overlay's lower layer): said as such, and
// neither the home trash nor a mount's keeps a record or a folder of this move.
TEST(TrashMounts, RenameAcrossLayersIsRefusedAsAcrossMounts) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string d = dir, ov = d + "/ov";
        const std::string options = "lowerdir=" + d + "/lower,upperdir=" + d + "/upper,workdir=" + d + "/work,redirect_dir=off";
        if (::mount("overlay", ov.c_str(), "overlay", 0, options.c_str()) != 0) {
            std::printf("no overlay here: %s\n", std::strerror(errno));
            return;
        }
        ScopedEnv env;
        env.set("HOME", ov + "/home").unset("XDG_DATA_HOME").unset("FLATPAK_ID");
        auto r = trash(ov + "/proj");
        const bool stayed = exists_no_follow(ov + "/proj/f");
        const bool home_trash = exists_no_follow(ov + "/home/.local/share/Trash");
        const bool top_trash = exists_no_follow(ov + "/.Trash-" + std::to_string(::geteuid()));
        ::umount2(ov.c_str(), MNT_DETACH);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().err, EXDEV) << r.error().text();
        EXPECT_EQ(r.error().cause, TrashCause::AcrossMounts) << r.error().text();
        EXPECT_TRUE(stayed);
        EXPECT_FALSE(home_trash);
        EXPECT_FALSE(top_trash);
        return;
    }
    with_private_mounts("trash-overlay", [](const std::string& dir) {
        for (const char* sub : {"/lower/proj", "/lower/home", "/upper", "/work", "/ov"}) fs::create_directories(dir + sub);
        write_file(dir + "/lower/proj/f", "f");
    });
}

// The trash at the top of another file system's mount: only a sticky .Trash that is no link, and only
// folders of the user, are used; links there lead nowhere; a memory file system has none.
TEST(TrashMounts, TopTrashTakesOnlyTheUsersOwnFolders) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string d = dir;
        // The home on a file system of its own, so the volume below is another file system than the home's.
        ASSERT_EQ(::mount("tmpfs", (d + "/home").c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        ScopedEnv env;
        env.set("HOME", d + "/home").unset("XDG_DATA_HOME").unset("FLATPAK_ID");
        const std::string uid = std::to_string(::geteuid());
        const std::string vol = d + "/vol";
        struct Row {
            const char* what;
            std::function<void()> make;
            std::string lands;  // the trash folder that takes the entry, below vol; empty: refused
            TrashCause cause = TrashCause::None;
            std::string untouched = {};  // a folder, below d, that must stay empty
            std::function<void(int top_fd)> after_check = {};  // between the look at .Trash and its opening
        };
        const Row rows[] = {
            {"no .Trash", [] {}, ".Trash-" + uid},
            {".Trash without the sticky bit",
             [&] {
                 fs::create_directory(vol + "/.Trash");
                 ::chmod((vol + "/.Trash").c_str(), 0777);
             },
             ".Trash-" + uid, TrashCause::None, "vol/.Trash"},
            {"sticky .Trash", [&] {
                 fs::create_directory(vol + "/.Trash");
                 ::chmod((vol + "/.Trash").c_str(), 01777);
             },
             ".Trash/" + uid},
            {".Trash as a link to a sticky folder",
             [&] {
                 ::chmod((d + "/decoy").c_str(), 01777);
                 fs::create_directory_symlink(d + "/decoy", vol + "/.Trash");
             },
             ".Trash-" + uid, TrashCause::None, "decoy"},
            {".Trash swapped for a link to a sticky folder after its check",
             [&] {
                 fs::create_directory(vol + "/.Trash");
                 ::chmod((vol + "/.Trash").c_str(), 01777);
                 ::chmod((d + "/decoy").c_str(), 01777);
             },
             ".Trash-" + uid, TrashCause::None, "decoy",
             [&](int top_fd) {
                 ASSERT_EQ(::renameat(top_fd, ".Trash", top_fd, ".Trash.old"), 0) << std::strerror(errno);
                 ASSERT_EQ(::symlinkat((d + "/decoy").c_str(), top_fd, ".Trash"), 0) << std::strerror(errno);
             }},
            {".Trash/uid as a link",
             [&] {
                 fs::create_directory(vol + "/.Trash");
                 ::chmod((vol + "/.Trash").c_str(), 01777);
                 fs::create_directory_symlink(d + "/decoy", vol + "/.Trash/" + uid);
             },
             ".Trash-" + uid, TrashCause::None, "decoy"},
            {".Trash/uid of another user",
             [&] {
                 fs::create_directories(vol + "/.Trash/" + uid);
                 ::chmod((vol + "/.Trash").c_str(), 01777);
                 ASSERT_EQ(::chown((vol + "/.Trash/" + uid).c_str(), 65534, 65534), 0);
             },
             ".Trash-" + uid, TrashCause::None, "vol/.Trash/" + uid},
            {".Trash-uid as a link", [&] { fs::create_directory_symlink(d + "/decoy", vol + "/.Trash-" + uid); }, "",
             TrashCause::TrashLink, "decoy"},
            {".Trash-uid of another user",
             [&] {
                 fs::create_directory(vol + "/.Trash-" + uid);
                 ASSERT_EQ(::chown((vol + "/.Trash-" + uid).c_str(), 65534, 65534), 0);
             },
             "", TrashCause::OtherOwner, "vol/.Trash-" + uid},
        };
        int n = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            fs::remove_all(vol + "/.Trash");
            fs::remove_all(vol + "/.Trash.old");
            fs::remove_all(vol + "/.Trash-" + uid);
            fs::remove_all(d + "/decoy");
            fs::create_directory(d + "/decoy");
            row.make();
            const std::string name = "item" + std::to_string(n++);
            write_file(vol + "/sub/" + name, "i");
            ASSERT_EQ(::mount(vol.c_str(), (d + "/mnt").c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
            qorv::testing::set_trash_shared_seam(row.after_check);
            auto r = trash(d + "/mnt/sub/" + name);
            qorv::testing::set_trash_shared_seam({});
            ::umount2((d + "/mnt").c_str(), MNT_DETACH);
            if (!row.untouched.empty()) {
                EXPECT_TRUE(fs::is_empty(d + "/" + row.untouched)) << row.untouched;
            }
            if (row.lands.empty()) {
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(r.error().cause, row.cause) << r.error().text();
                EXPECT_EQ(read_file(vol + "/sub/" + name), "i");
                continue;
            }
            ASSERT_TRUE(r.ok()) << failure_text(r);
            EXPECT_EQ(read_file(vol + "/" + row.lands + "/files/" + name), "i");
            EXPECT_NE(read_file(vol + "/" + row.lands + "/info/" + name + ".trashinfo").find("\nPath=sub/" + name + "\n"),
                      std::string::npos);
        }

        // A memory file system: refused, and no trash folder is made on it.
        ASSERT_EQ(::mount("tmpfs", (d + "/mnt").c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        write_file(d + "/mnt/item", "i");
        auto r = trash(d + "/mnt/item");
        const bool stayed = exists_no_follow(d + "/mnt/item");
        const bool made = exists_no_follow(d + "/mnt/.Trash-" + uid);
        ::umount2((d + "/mnt").c_str(), MNT_DETACH);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().cause, TrashCause::SystemMount) << r.error().text();
        EXPECT_TRUE(stayed);
        EXPECT_FALSE(made);
        return;
    }
    with_private_mounts("trash-top", [](const std::string& dir) {
        fs::create_directories(dir + "/home");
        fs::create_directories(dir + "/vol/sub");
        fs::create_directories(dir + "/mnt");
    });
}

// A mount below a folder travels with it whatever path it was made through: through another path of a
// bind-mounted home, a file bound over a file there, over the folder itself, or made between the first
// check and the rename.
// Each is refused as a move across mounts and leaves neither the home trash nor a record.
TEST(TrashMounts, MountBelowAFolderIsFoundByIdentity) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string d = dir, home = d + "/home", view = d + "/view";
        ScopedEnv env;
        env.set("HOME", home).unset("XDG_DATA_HOME").unset("FLATPAK_ID");
        ASSERT_EQ(::mount(home.c_str(), view.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        struct Row {
            const char* what;
            std::string item;
            std::string mounted;             // the mount made before the move
            bool file = false;               // a file bound over a file, not a tmpfs
            std::string at_rename = {};      // a tmpfs mounted right before the rename instead
        };
        const Row rows[] = {
            {"a tmpfs mounted through the other path", home + "/p1", view + "/p1/deep/sub"},
            {"a file bound over a file through the other path", home + "/p2", view + "/p2/f", true},
            {"a tmpfs mounted right before the rename", home + "/p3", "", false, home + "/p3/sub"},
            {"a tmpfs mounted over the folder itself through the other path", home + "/p4", view + "/p4"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            const std::string mp = row.mounted.empty() ? row.at_rename : row.mounted;
            if (row.file) {
                ASSERT_EQ(::mount((d + "/other").c_str(), mp.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
            } else if (!row.mounted.empty()) {
                ASSERT_EQ(::mount("tmpfs", mp.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
            }
            qorv::testing::set_trash_rename_seam([&](int, const std::string&) {
                if (!row.at_rename.empty()) {
                    ASSERT_EQ(::mount("tmpfs", mp.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
                }
            });
            auto r = trash(row.item);
            qorv::testing::set_trash_rename_seam({});
            const bool stayed = exists_no_follow(row.item);
            ::umount2(mp.c_str(), MNT_DETACH);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().cause, TrashCause::AcrossMounts) << r.error().text();
            EXPECT_TRUE(stayed);
            EXPECT_FALSE(exists_no_follow(home + "/.local/share/Trash/info/" + row.item.substr(home.size() + 1) + ".trashinfo"));
        }
        ::umount2(view.c_str(), MNT_DETACH);
        return;
    }
    with_private_mounts("trash-bind-home", [](const std::string& dir) {
        for (const char* sub : {"/home/p1/deep/sub", "/home/p2", "/home/p3/sub", "/home/p4", "/view"})
            fs::create_directories(dir + sub);
        write_file(dir + "/home/p2/f", "f");
        write_file(dir + "/other", "o");
    });
}

int shell(const std::string& command) { return std::system(command.c_str()); }

// A loop image made by `mkfs` (a shell command given the image's path last) mounted at d/m in a private
// mount namespace; the child exits 77 where no loop device can be had. Skips without the tool.
constexpr int NO_LOOP = 77;
void with_loop_image(const char* tag, const std::string& mkfs, const char* size) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop images need root";
    const std::string tool = mkfs.substr(0, mkfs.find(' '));
    if (shell("command -v " + tool + " >/dev/null 2>&1 && command -v losetup >/dev/null 2>&1") != 0)
        GTEST_SKIP() << tool << " is not installed";
    const std::string dir = qorv::testing::make_trashable_temp_dir(tag);
    fs::create_directories(dir + "/m");
    fs::create_directories(dir + "/home");
    const std::string img = dir + "/disk.img";
    const bool made = shell("truncate -s " + std::string(size) + " '" + img + "' && " + mkfs + " '" + img + "' >/dev/null 2>&1") == 0;
    const int status = made ? qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, dir, MOUNT_FIXTURE, dir) : -2;
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!made) GTEST_SKIP() << "cannot make the image with " << tool;
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    if (status == NO_LOOP) GTEST_SKIP() << "no loop device here";
    EXPECT_EQ(status, 0);
}

// In the fixture's child: the image mounted at d/m, else the child ends as "no loop device".
void mount_image(const std::string& d) {
    if (shell("mount -o loop '" + d + "/disk.img' '" + d + "/m' 2>/dev/null") != 0) std::exit(NO_LOOP);
}

// On btrfs a folder may hold a subvolume or a snapshot that no mount names: a rename would take it into
// the trash, where a snapshot can never be emptied. A folder holding one is refused as a move across
// mounts, found on disk right before the rename too; a subvolume itself, and an entry inside a nested one,
// is a file system with no trash of its own; an entry of a read-only snapshot is on a read-only disk.
// Nothing is moved and no trash folder is made; an ordinary entry beside them still moves.
TEST(TrashBtrfs, SubvolumesStayWhereTheyAre) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string d = dir, m = d + "/m", home = m + "/home";
        mount_image(d);
        ScopedEnv env;
        env.set("HOME", home).unset("XDG_DATA_HOME").unset("FLATPAK_ID");
        for (const char* sub : {"/p1", "/p2", "/p3", "/p4"}) fs::create_directories(home + sub);
        ASSERT_EQ(shell("cd '" + home + "' && btrfs -q subvolume create p1/vm >/dev/null && echo v > p1/vm/f && "
                        "btrfs -q subvolume create p2/vm >/dev/null && echo v > p2/vm/f && "
                        "btrfs -q subvolume snapshot -r p2/vm p2/snap >/dev/null && rm -r p2/vm/f && "
                        "btrfs -q subvolume delete p2/vm >/dev/null && "
                        "btrfs -q subvolume create p3/vm >/dev/null && echo v > p3/vm/f"),
                  0);
        write_file(home + "/p3/plain", "p");
        struct Row {
            const char* what;
            std::string item;
            TrashCause cause;
            bool late = false;  // the subvolume is made right before the rename
        };
        const Row rows[] = {
            {"a folder holding a subvolume", home + "/p1", TrashCause::AcrossMounts},
            {"a folder holding a read-only snapshot", home + "/p2", TrashCause::AcrossMounts},
            {"a folder given a subvolume right before the rename", home + "/p4", TrashCause::AcrossMounts, true},
            {"a subvolume itself", home + "/p3/vm", TrashCause::SeparateFs},
            {"an entry of a nested subvolume", home + "/p3/vm/f", TrashCause::SeparateFs},
            {"an entry of a read-only snapshot", home + "/p2/snap/f", TrashCause::ReadOnly},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            qorv::testing::set_trash_rename_seam([&](int, const std::string&) {
                if (row.late) {
                    ASSERT_EQ(shell("btrfs -q subvolume create '" + row.item + "/late' >/dev/null"), 0);
                }
            });
            auto r = trash(row.item);
            qorv::testing::set_trash_rename_seam({});
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().cause, row.cause) << r.error().text();
            EXPECT_TRUE(exists_no_follow(row.item));
            EXPECT_FALSE(exists_no_follow(home + "/.local")) << "a trash was made";
            EXPECT_FALSE(exists_no_follow(m + "/.Trash-" + std::to_string(::geteuid()))) << "a trash was made";
        }
        // As a scan saw them, the subvolume is what it was: the move says why it stays, not that it changed.
        const qorv::Tree tree = qorv::testing::scan_folder(home);
        for (const char* rel : {"/p1", "/p3/vm"}) {
            auto moved = qorv::move_to_trash({qorv::trash_item(tree, qorv::testing::node_at(tree, home + rel))});
            ASSERT_FALSE(moved.ok()) << rel;
            EXPECT_EQ(moved.error().cause, std::string(rel) == "/p1" ? TrashCause::AcrossMounts : TrashCause::SeparateFs)
                << qorv::debug_string(moved);
        }

        auto plain = trash(home + "/p3/plain");
        EXPECT_TRUE(plain.ok()) << failure_text(plain);
        EXPECT_EQ(read_file(home + "/.local/share/Trash/files/plain"), "p");
        return;
    }
    with_loop_image("trash-btrfs", "mkfs.btrfs -q", "128M");
}

// On a disk without birth times (ext4 with small inodes) a folder's change time stands in for its
// birth, and each move changes its folder's: moves of one scan, here from the disk's top, each go
// through, while a folder changed by someone else since is still another one.
TEST(TrashMounts, OwnMovesOnADiskWithoutBirthTimesKeepTheirFolders) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string d = dir, m = d + "/m";
        mount_image(d);
        // The home elsewhere, so the disk's own trash at its top takes the entries.
        ASSERT_EQ(::mount("tmpfs", (d + "/home").c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        ScopedEnv env;
        env.set("HOME", d + "/home").unset("XDG_DATA_HOME").unset("FLATPAK_ID");
        for (const char* sub : {"/r/c", "/r/e"}) fs::create_directories(m + sub);
        for (const char* f : {"/r/a", "/r/b", "/r/c/x", "/r/d", "/r/g"}) write_file(m + f, "f");
        struct statx sx;
        ASSERT_EQ(::statx(AT_FDCWD, m.c_str(), 0, STATX_BTIME, &sx), 0);
        if (sx.stx_mask & STATX_BTIME) {
            std::printf("this ext4 keeps birth times\n");
            return;
        }
        // A scan of the disk's top.
        const qorv::Tree tree = qorv::testing::scan_folder(m);
        auto scanned = [&](const char* rel) { return qorv::trash_item(tree, qorv::testing::node_at(tree, m + rel)); };
        const auto a = scanned("/r/a"), b = scanned("/r/b"), x = scanned("/r/c/x"), c = scanned("/r/c"),
                   e = scanned("/r/e"), g = scanned("/r/g");
        // The disk keeps whole seconds: own changes from here on read as new change times.
        ::usleep(1100 * 1000);
        for (const qorv::TrashItem* item : {&a, &b, &x, &c}) {
            auto r = qorv::move_to_trash({*item});
            EXPECT_TRUE(r.ok()) << item->path << ": " << qorv::debug_string(r);
        }
        for (const char* moved : {"a", "b", "x", "c"}) EXPECT_TRUE(exists_no_follow(m + "/.Trash-0/files/" + moved)) << moved;
        // Someone else's change to a folder, then to the disk's top, a second after the program's own.
        ::usleep(1100 * 1000);
        write_file(m + "/r/e/new", "n");
        EXPECT_EQ(qorv::move_to_trash({e}).error().kind, qorv::ErrorKind::Changed);
        fs::create_directory(m + "/z");
        EXPECT_EQ(qorv::move_to_trash({g}).error().kind, qorv::ErrorKind::Changed);
        EXPECT_TRUE(exists_no_follow(m + "/r/e/new"));
        EXPECT_TRUE(exists_no_follow(m + "/r/g"));
        return;
    }
    with_loop_image("trash-nobirth", "mkfs.ext4 -q -F -I 128", "16M");
}

// Refusals an ordinary user meets on other disks name their cause: a root-owned top where no trash can
// be made, a trash folder there of another user, a disk mounted read-only. Nothing moves, nothing is made.
TEST(TrashMounts, RefusalsOnAnotherDiskSayTheirCause) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string d = dir, vol = d + "/vol", mnt = d + "/mnt";
        const uid_t user = 65534;
        ASSERT_EQ(::mount("tmpfs", (d + "/home").c_str(), "tmpfs", 0, "size=256k,mode=0755,uid=65534"), 0)
            << std::strerror(errno);
        const std::string theirs = ".Trash-" + std::to_string(user);
        struct Row {
            const char* what;
            mode_t top_mode;
            bool trash_of_root;  // a .Trash-<uid> owned by root is there already
            bool read_only;
            TrashCause cause;
        };
        const Row rows[] = {
            {"a root-owned top", 0755, false, false, TrashCause::NoTopTrash},
            {"a top for everyone with the trash folder of another user", 0777, true, false, TrashCause::OtherOwner},
            {"a disk mounted read-only", 0777, false, true, TrashCause::ReadOnly},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            fs::remove_all(vol + "/" + theirs);
            ASSERT_EQ(::chmod(vol.c_str(), row.top_mode), 0);
            if (row.trash_of_root) fs::create_directory(vol + "/" + theirs);
            ASSERT_EQ(::mount(vol.c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
            if (row.read_only) {
                ASSERT_EQ(::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                    << std::strerror(errno);
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                ScopedEnv env;
                env.set("HOME", d + "/home").unset("XDG_DATA_HOME").unset("FLATPAK_ID");
                if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
                    ::_exit(100);
                auto r = trash(mnt + "/sub/item");
                ::_exit(r.ok() ? 101 : static_cast<int>(r.error().cause));
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ::umount2(mnt.c_str(), MNT_DETACH);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(row.cause));
            EXPECT_EQ(read_file(vol + "/sub/item"), "i");
            EXPECT_EQ(exists_no_follow(vol + "/" + theirs), row.trash_of_root);
            if (row.trash_of_root) {
                EXPECT_TRUE(fs::is_empty(vol + "/" + theirs));
            }
        }
        return;
    }
    with_private_mounts("trash-other-disk", [](const std::string& dir) {
        fs::create_directories(dir + "/home");
        fs::create_directories(dir + "/vol/sub");
        fs::create_directories(dir + "/mnt");
        write_file(dir + "/vol/sub/item", "i");
        ASSERT_EQ(::chown((dir + "/vol/sub").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown((dir + "/vol/sub/item").c_str(), 65534, 65534), 0);
        ::chmod(dir.c_str(), 0755);
    });
}

}  // namespace
