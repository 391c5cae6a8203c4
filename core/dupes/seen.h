// What the search saw on the disk of the folders it reports, for the re-check right before a move: a
// folder swapped for another with the same names and sizes (an older copy renamed in) reads the same to
// a rescan, and a rename leaves the times of the files inside alone, but its folders are other ones.
// Files need no record: one renamed or linked in since carries a change time past the search's start.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/dupes/report.h"
#include "core/fs.h"
#include "core/tree.h"

namespace qorv {

// A member folder or a folder below one: its inode and birth time (both 0 where the file system gives
// none). A freed inode number comes back at once for the next new entry; the birth time tells
// such an entry from the one seen.
struct SeenEntry {
    NodeId node = 0;
    uint32_t btime_nsec = 0;
    uint64_t ino = 0;
    int64_t btime_sec = 0;
    bool operator==(const SeenEntry&) const = default;
};

// A member folder: the device and mount everything seen below it lies on (mnt_id 0: unknown).
struct SeenFolder {
    NodeId node = 0;
    uint64_t dev = 0;
    uint64_t mnt_id = 0;
    bool operator==(const SeenFolder&) const = default;
};

struct SeenIds {
    std::vector<SeenEntry> entries;   // ascending node: every member folder and every live folder below
    std::vector<SeenFolder> folders;  // ascending node: every member folder that could be looked at

    // Binary searches; null when the node was not seen.
    const SeenEntry* entry(NodeId node) const;
    const SeenFolder* folder(NodeId node) const;
    bool operator==(const SeenIds&) const = default;
};

// Looks at every member folder of the folder findings and at every live folder below it, each relative to
// its parent's descriptor. A folder that cannot be looked at, or lies on another device or mount than its
// member folder, is left out, so that a re-check refuses it. One statx per folder and an open per folder
// that holds some, spread over the calling thread's pool; nothing when the flag is set.
SeenIds record_seen(const Tree& tree, const std::vector<FolderGroup>& groups, const std::vector<SimilarPair>& pairs,
                    const std::atomic<bool>* cancel = nullptr);

namespace dupes {

inline constexpr unsigned SEEN_MASK =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME | STATX_MNT_ID;

// stx_mnt_id, which glibc 2.36's struct statx lacks; 0 when the kernel gave none.
uint64_t mnt_id_of(const struct statx& st);
uint64_t dev_of(const struct statx& st);
// The entry as `st` shows it is the one seen.
bool same_entry(const SeenEntry& seen, const struct statx& st);
SeenEntry seen_entry(NodeId node, const struct statx& st);

// Calls look(node, st, err) for every live entry below the tree's folder `dir`, open as `fd`: st as
// statx gives it (SEEN_MASK) with err 0, or null with the errno. A folder holding entries is opened
// without following a link (a folder swapped for a link is not entered: ELOOP or ENOTDIR) and asked
// through its descriptor, anything else is asked by name without following a link; a folder that cannot
// be opened is not entered. Stops when look returns false; the result is false then. The largest child
// folder goes last with its parent already closed, so at most log2(entries) folders are open at once.
using SeenLook = std::function<bool(NodeId node, const struct statx* st, int err)>;
bool walk_below(const Tree& tree, NodeId dir, UniqueFd fd, const SeenLook& look);

}  // namespace dupes
}  // namespace qorv
