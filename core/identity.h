// Who a file-system entry is beyond its name: the scan records it, and a move compares it again, so that an
// entry put in the place of the one scanned (a folder renamed away and a new one made) is told apart.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>

namespace qorv {

// The device and inode, and a 24-bit fold of the birth time (24 bits fit where the scan's record had room): a freed inode number is handed to the next
// new file at once, so the inode alone would take a new file for the old one. Where the file system keeps
// no birth time the change time stands in, which also changes when the entry is written, renamed or its
// metadata changed: such an entry then reads as another one, which refuses rather than takes too much.
struct Identity {
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint32_t born = 0;  // below BORN_LIMIT
    bool operator==(const Identity&) const = default;
};

inline constexpr uint32_t BORN_LIMIT = 1u << 24;

// What statx is asked for whenever an identity is read.
inline constexpr unsigned IDENTITY_MASK = STATX_BASIC_STATS | STATX_BTIME;

// The fold of sx's birth time (below BORN_LIMIT), or of its change time when stx_mask lacks STATX_BTIME.
uint32_t born_stamp(const struct statx& sx);

// The st_dev that stat(2) gives for the same entry.
inline uint64_t statx_dev(const struct statx& sx) { return makedev(sx.stx_dev_major, sx.stx_dev_minor); }

// statx of `name` in `dirfd` (flags as statx's) into the struct stat that fstatat would fill and the
// entry's identity, from one read. 0, or the errno value.
int stat_identity(int dirfd, const char* name, int flags, struct stat& st, Identity& id);

}  // namespace qorv
