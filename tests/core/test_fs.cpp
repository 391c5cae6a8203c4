/*
 * Runs the file helpers against real files, fifos, links and mounts, mostly inside a temporary
 * folder, and compares results as well as exact error values. The tests share no state and can run
 * in any order. The bind mount test has two runs of the same body: the first builds folders and
 * starts itself again in a private mount namespace, the second finds an environment variable
 * naming that folder, mounts and checks there. The exit status carries the verdict back to the
 * first run.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/fs.h"
#include "support/deep_tree.h"
#include "support/env.h"
#include "support/rerun.h"

using namespace qorv;
using qorv::testing::read_file;
using qorv::testing::TempDir;

namespace {

// The name serves both as the file to create and as the trace label, so two entries with one name
// would share a file.
struct Mode {
    const char* name;
    mode_t mode;
};

}  // namespace

TEST(Fs, UniqueFdClosesOnceAndMovesOwnership) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        // The inner block makes the destructors run before the check below. After the two moves c
        // alone holds the descriptor, so a and b must have nothing left to close.
        UniqueFd a(raw);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), raw);
        UniqueFd c;
        c = std::move(b);
        EXPECT_EQ(c.get(), raw);
    }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed by the last owner
}

TEST(Fs, ReadRegularFileRefusesWhatIsNotAPlainFile) {
    TempDir dir;
    const std::string fifo = dir.str("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.write("big", std::string(2048, 'x'));
    const std::string ok = dir.write("ok", "a = 1\n");
    std::filesystem::create_symlink(ok, dir.path() / "link");

    // One refused read. An err of 0 demands that no system error code is set, and a null text
    // skips the message comparison.
    struct Case {
        const char* what;
        std::string path;
        ReadOptions options;
        FileReadError::Kind kind;
        int err;
        const char* text;
    } cases[] = {
        // A FIFO without a writer would block a plain open forever.
        {"fifo", fifo, {}, FileReadError::Kind::NotRegular, 0, "not a regular file"},
        {"device", "/dev/zero", {}, FileReadError::Kind::NotRegular, 0, "not a regular file"},
        {"folder", dir.str(), {}, FileReadError::Kind::Os, EISDIR, "Is a directory (os error 21)"},
        {"over the cap", big, {1024, true}, FileReadError::Kind::TooLarge, 0, "larger than 1 KiB"},
        {"missing", dir.str("none"), {}, FileReadError::Kind::Os, ENOENT, "No such file or directory (os error 2)"},
        {"link, not followed", dir.str("link"), {1024, false}, FileReadError::Kind::Os, ELOOP, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = read_regular_file(c.path, c.options);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().os.code, c.err);
        if (c.text) {
            EXPECT_EQ(r.error().text(), c.text);
        }
    }
    EXPECT_TRUE(read_regular_file(dir.str("none")).error().missing());

    auto linked = read_regular_file(dir.str("link"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(*linked, "a = 1\n");
    // The limit is inclusive: 2048 bytes pass a cap of 2048, while the same file failed above with
    // a cap of 1024.
    auto exact = read_regular_file(big, {2048, true});
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 2048u);
    // 16u << 20 is 16777216 bytes, shown as 16 MiB; the table row with 1024 shows 1 KiB, so the
    // unit follows the size of the limit.
    EXPECT_EQ(FileReadError({FileReadError::Kind::TooLarge, {}, 16u << 20}).text(), "larger than 16 MiB");
}

TEST(Fs, PreadFullReadsToTheEndOfTheFile) {
    TempDir dir;
    const std::string f = dir.write("f", "0123456789");
    UniqueFd fd(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
    char buf[16] = {};
    // Four bytes from offset 3 are the digits 3 to 6. The read position is an argument, so the
    // calls below don't depend on one another.
    EXPECT_EQ(pread_full(fd.get(), buf, 4, 3), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(pread_full(fd.get(), buf, sizeof buf, 8), 2);  // short only at the end
    // An offset past the end is an empty read, not an error; -1 is kept for real failures such as
    // the bad descriptor below.
    EXPECT_EQ(pread_full(fd.get(), buf, sizeof buf, 20), 0);
    EXPECT_EQ(pread_full(-1, buf, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(Fs, ReplaceKeepsPermissionsAndLeavesNoTemporaryFile) {
    TempDir dir;
    for (Mode m : {Mode{"private", 0600}, Mode{"shared", 0644}}) {
        SCOPED_TRACE(m.name);
        const std::string f = dir.write(m.name, "old");
        // Set explicitly because the mode a new file gets depends on the umask of whoever runs the
        // test.
        ASSERT_EQ(::chmod(f.c_str(), m.mode), 0);
        EXPECT_TRUE(replace_file_atomically(f, "new"));
        EXPECT_EQ(read_file(f), "new");
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        // The mask drops the file type bits of st_mode and keeps the permission bits, including
        // setuid, setgid and sticky.
        EXPECT_EQ(st.st_mode & 07777, m.mode);
    }
    // A folder that does not exist: the error, and nothing left behind.
    auto failed = replace_file_atomically(dir.str("no/such"), "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ENOENT);
    // The error names the temporary path, which is the target plus ".tmp-" and the process id:
    // with pid 42 it ends in "no/such.tmp-42".
    EXPECT_EQ(failed.error().what, dir.str("no/such") + ".tmp-" + std::to_string(::getpid()));
    // The two entries are "private" and "shared" from the loop; a forgotten temporary file would
    // make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

namespace {

// When set, it marks the second run and holds the folder that the first run prepared.
constexpr const char* MOUNT_FIXTURE = "QORV_FS_TEST_MOUNT_FIXTURE";

// A folder bind-mounted inside another of the same file system: st_dev is equal on both sides, the mount
// is not, and no walk below the outer folder may pass through it.
void check_bind_mount_is_a_mount_point(const std::string& base) {
    const std::string inner = base + "/outer/bound";
    if (::mount((base + "/elsewhere").c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "mount refused: " << std::strerror(errno);
    UniqueFd outer(::open((base + "/outer").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(outer);
    auto plain = mount_facts(outer.get(), "plain");
    auto bound = mount_facts(outer.get(), "bound");
    // An empty name asks about the open folder itself, which gives the mount id the two entries
    // are measured against.
    auto self = mount_facts(outer.get(), "");
    ASSERT_TRUE(plain && bound && self);
    EXPECT_FALSE(plain->root);
    EXPECT_TRUE(bound->root);
    EXPECT_EQ(plain->mnt_id, self->mnt_id);
    EXPECT_NE(bound->mnt_id, self->mnt_id);
    struct stat a, b;
    ASSERT_EQ(::stat((base + "/outer").c_str(), &a), 0);
    ASSERT_EQ(::stat(inner.c_str(), &b), 0);
    EXPECT_EQ(a.st_dev, b.st_dev);  // what made the device check alone pass it

    // "deeper" exists in the mounted folder, so the walk could succeed if it crossed the mount. It
    // must stop at the first component with EXDEV, hence zero folders opened.
    DirBelow through = open_dir_below(base + "/outer", {"bound", "deeper"});
    EXPECT_FALSE(through.fd);
    EXPECT_EQ(through.error.code, EXDEV);
    EXPECT_EQ(through.opened, 0u);
    DirBelow last = open_dir_below(base + "/outer", {"bound"}, nullptr, true);  // a mount of its own may end it
    EXPECT_TRUE(last.fd);
    DirBelow beside = open_dir_below(base + "/outer", {"plain"});
    EXPECT_TRUE(beside.fd);
    ::umount2(inner.c_str(), MNT_DETACH);
}

}  // namespace

// Paths the kernel refuses whole are looked up piece by piece; the spellings a whole lookup accepts still work.
TEST(Fs, PathsLongerThanPathMax) {
    // 100 levels of a slash and 50 letters make 5100 bytes, more than the 4096 of PATH_MAX on
    // Linux.
    constexpr int DEPTH = 100;
    const std::string level(50, 'd');
    qorv::testing::TempDir d;
    qorv::testing::build_deep_chain(d.str(), DEPTH, {level.c_str(), nullptr, "f", "hello"});
    // The link leads back to the folder that holds it, so the third path reaches the same chain
    // through a symlink.
    ASSERT_EQ(::symlink(d.str().c_str(), d.str("link").c_str()), 0);
    std::string below, doubled;
    for (int i = 0; i < DEPTH; ++i) below += "/" + level, doubled += "//" + level;
    const std::string paths[] = {d.str() + below + "/f", d.str() + doubled + "/f", d.str("link") + below + "/f"};
    for (const std::string& p : paths) {
        ASSERT_GT(p.size(), static_cast<size_t>(PATH_MAX));
        auto fd = open_path(p, O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(fd.ok()) << fd.error().text();
        auto text = read_all(fd->get());
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(*text, "hello");
        auto st = stat_path(p);
        ASSERT_TRUE(st.ok()) << st.error().text();
        EXPECT_EQ(st->st_size, 5);
    }
    // The full path is too long for symlink itself, so the link is made relative to the opened
    // folder. That descriptor belongs to a temporary, which lives until the end of the full
    // expression and so outlasts the call.
    ASSERT_EQ(::symlinkat("target", open_path(d.str() + below, O_RDONLY | O_DIRECTORY)->get(), "l"), 0);
    auto target = read_link(d.str() + below + "/l");
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(*target, "target");
    // Errors are those of the step that failed, and name the path.
    const std::pair<std::string, int> failures[] = {{d.str() + below + "/missing", ENOENT},
                                                    {d.str() + "/nothing" + below + "/f", ENOENT},
                                                    {d.str() + below + "/f/x", ENOTDIR}};
    // The error must carry the whole path as the caller gave it, even when an early piece such as
    // "nothing" is what failed.
    for (const auto& [path, err] : failures) {
        EXPECT_EQ(open_path(path, O_RDONLY).error(), (SysError{err, path}));
        EXPECT_EQ(stat_path(path).error(), (SysError{err, path}));
    }
    // Short paths go to the kernel whole.
    auto short_one = path_at(d.str("link"));
    ASSERT_TRUE(short_one.ok());
    EXPECT_EQ(short_one->at(), AT_FDCWD);
    EXPECT_EQ(short_one->name, d.str("link"));
}

TEST(Fs, BindMountIsAMountPointThoughTheDeviceIsTheSame) {
    // Has to come first: in the second run the folders already exist and nothing may start a third
    // one.
    if (const char* fixture = std::getenv(MOUNT_FIXTURE)) return check_bind_mount_is_a_mount_point(fixture);
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "outer/bound");
    std::filesystem::create_directories(dir.path() / "outer/plain");
    std::filesystem::create_directories(dir.path() / "elsewhere/deeper");
    if (::geteuid() != 0) GTEST_SKIP() << "no private mount namespace here";
    const int status = qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, dir.str(), MOUNT_FIXTURE, dir.str());
    // A negative status means the second run could not be started, which skips; other values are
    // its exit status and must be 0.
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

TEST(Fs, MountFactsOfAFolderAndAMissingEntry) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "sub");
    std::filesystem::create_symlink("/", dir.path() / "link");
    UniqueFd fd(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    auto sub = mount_facts(fd.get(), "sub");
    ASSERT_TRUE(sub);
    EXPECT_FALSE(sub->root);
    auto link = mount_facts(fd.get(), "link");  // the link itself, not the root it names
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->root);
    auto none = mount_facts(fd.get(), "none");
    ASSERT_FALSE(none);
    // The error names the entry as passed, without its folder, unlike the path errors of
    // open_path.
    EXPECT_EQ(none.error(), (SysError{ENOENT, "none"}));
}

// The mount table's mount points with its escapes undone; lines that are no mount are left out.
TEST(Fs, MountPointsOfTheTable) {
    const std::string table =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "40 27 254:0 /home/u/src /home/u/a\\040b\\134c\\012d rw - ext4 /dev/vda rw\n"
        "41 27 254:0 / /home/u/x\\04y rw - ext4 /dev/vda rw\n"  // a backslash that begins no escape stays
        "x 27 0:1 / /bad rw - tmpfs tmpfs rw\n"
        "42 27 0:1 /\n"
        "\n"
        "43 27 0:44 / /mnt/last rw - fuse.sshfs host:/ rw";  // no newline at the end
    const std::vector<MountPoint> expected = {
        {21, "/proc"}, {40, "/home/u/a b\\c\nd"}, {41, "/home/u/x\\04y"}, {43, "/mnt/last"}};
    EXPECT_EQ(parse_mount_points(table), expected);
    auto own = mount_points();
    ASSERT_TRUE(own);
    // The real table differs between machines, so the check is limited to paths being absolute.
    EXPECT_TRUE(std::all_of(own->begin(), own->end(), [](const MountPoint& m) { return m.path.front() == '/'; }));
}
