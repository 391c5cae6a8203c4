// Who an entry is beyond its name: a new file on a freed inode must read as another one.
#include "core/identity.h"

#include "support/env.h"
#include "support/rerun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Seen {
    qorv::Identity id;
    struct statx sx {};
};

Seen look(const std::string& path) {
    Seen s;
    struct stat st;
    EXPECT_TRUE(qorv::stat_identity(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, st, s.id)) << path;
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, qorv::IDENTITY_MASK, &s.sx), 0) << path;
    return s;
}

const statx_timestamp& born(const struct statx& sx) {
    return (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
}

constexpr const char* EXT4_FIXTURE = "QORV_IDENTITY_EXT4";

// The file is deleted and made again until the file system hands it its freed inode back within the same
// second but a later tick of its clock: inode and device agree then, and only the fraction of a second of
// its birth tells the two apart. The old file is gone each time, as when an editor saves by replacing.
void made_again_on_freed_inode(const std::string& dir) {
    const std::string path = dir + "/f";
    std::ofstream(path) << "x";
    Seen before = look(path);
    for (int tries = 0; tries < 200000; ++tries) {
        ASSERT_EQ(::unlink(path.c_str()), 0);
        std::ofstream(path) << "x";
        const Seen now = look(path);
        const statx_timestamp &then_t = born(before.sx), &now_t = born(now.sx);
        if (now.sx.stx_ino == before.sx.stx_ino && now_t.tv_sec == then_t.tv_sec && now_t.tv_nsec != then_t.tv_nsec) {
            EXPECT_NE(now.id, before.id) << "born " << now_t.tv_sec << "." << now_t.tv_nsec << " after "
                                         << then_t.tv_nsec;
            return;
        }
        before = now;
    }
    GTEST_SKIP() << "the file system never handed a freed inode back within one second";
}

bool on_tmpfs(const std::string& path) {
    constexpr long TMPFS_MAGIC_NUMBER = 0x01021994;
    struct statfs sfs;
    return ::statfs(path.c_str(), &sfs) == 0 && static_cast<long>(sfs.f_type) == TMPFS_MAGIC_NUMBER;
}

// A tmpfs never hands an inode number back: there the test runs on an ext4 image of its own, mounted in a
// private mount namespace.
TEST(Identity, FileMadeAgainOnItsFreedInodeInTheSameSecondIsAnother) {
    if (const char* dir = std::getenv(EXT4_FIXTURE)) return made_again_on_freed_inode(dir);
    qorv::testing::TempDir d;
    if (!on_tmpfs(d.str())) return made_again_on_freed_inode(d.str());
    if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs here, and no root to mount a file system that reuses inodes";
    const std::string image = d.str("fs.img"), mnt = d.str("mnt");
    std::filesystem::create_directories(mnt);
    { std::ofstream(image).close(); }
    std::filesystem::resize_file(image, 16 << 20);
    if (qorv::testing::run_with_env({"mkfs.ext4", "-q", "-F", image}, "", "", true) != 0)
        GTEST_SKIP() << "mkfs.ext4 cannot run here";
    std::vector<std::string> prefix = qorv::testing::PRIVATE_MOUNTS;
    const std::vector<std::string> mount_first = {"sh", "-c", "mount -o loop \"$0\" \"$1\" && shift && exec \"$@\"",
                                                  image, mnt};
    prefix.insert(prefix.end(), mount_first.begin(), mount_first.end());
    const int status = qorv::testing::rerun_current_test(prefix, d.str(), EXT4_FIXTURE, mnt);
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

}  // namespace
