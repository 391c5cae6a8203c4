// Who an entry is beyond its name: a new file on a freed inode must read as another one.
#include "core/identity.h"

#include "support/env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

struct Seen {
    qorv::Identity id;
    struct statx sx {};
};

Seen look(const std::string& path) {
    Seen s;
    struct stat st;
    EXPECT_EQ(qorv::stat_identity(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, st, s.id), 0) << path;
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, qorv::IDENTITY_MASK, &s.sx), 0) << path;
    return s;
}

const statx_timestamp& born(const struct statx& sx) {
    return (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
}

// The file is deleted and made again until the file system hands it its freed inode back within the same
// second but a later tick of its clock: inode and device agree then, and only the fraction of a second of
// its birth tells the two apart. The old file is gone each time, as when an editor saves by replacing.
TEST(Identity, FileMadeAgainOnItsFreedInodeInTheSameSecondIsAnother) {
    qorv::testing::TempDir d;
    const std::string path = d.str("f");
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

}  // namespace
