// Who a file-system entry is beyond its name: the scan records it, and a move compares it again, so that an
// entry put in the place of the one scanned (a folder renamed away and a new one made) is told apart.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>

#include "core/fs.h"

namespace qorv {

// The device and inode, and a 24-bit fold of the birth time (24 bits fit where the scan's record had room): a freed inode number is handed to the next
// new file at once, so the inode alone would take a new file for the old one. Where the file system keeps
// no birth time the change time stands in, which also changes when the entry is written, renamed or its
// metadata changed: such an entry then reads as another one, which refuses rather than takes too much;
// only this program's own changes are followed (same_entry below).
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
// entry's identity, from one read. The error names `name`.
Result<Ok, SysError> stat_identity(int dirfd, const char* name, int flags, struct stat& st, Identity& id);

// Where the change time stands in for the birth time, this program's own changes to a folder (an entry
// renamed out of it into the trash, a trash folder made in it) would make the folder read as another one
// to every later re-check. Each such change is recorded as a step from the stamp read right before it to
// the one read right after, so `same_entry` follows the steps; a change by anyone else in between breaks
// the chain and still reads as another entry. Folders with a birth time need no record.
//
// A change about to be made to the open folder `dirfd`: read it now, then call done() right after the
// change succeeded. Costs two statx calls; safe to use from several threads.
class OwnChange {
public:
    explicit OwnChange(int dirfd);
    void done();

private:
    int fd_;
    bool tracked_ = false;
    Identity before_{};
};

// `now` is the entry `seen` names: equal, or reached from it through this program's own changes only.
// Keeps the last few thousand steps; an older step is forgotten and then refuses, as any change would.
bool same_entry(const Identity& seen, const Identity& now);

}  // namespace qorv
