// The one deleter for every permanent removal, and the walks that measure what it would remove.
// Everything goes through descriptors: folders are opened with O_NOFOLLOW relative to their parent,
// entries are removed with unlinkat, symbolic links are removed and never followed, and no walk
// leaves the file system of the folder it started in (mount points below it are left alone).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/result.h"
#include "core/tree.h"

namespace qorv {

// Identities a walk looks out for (files a program holds open, its working folder, locked files), as
// (st_dev, st_ino) sorted by id_less.
using WatchIds = std::vector<DirId>;
inline bool id_less(const DirId& a, const DirId& b) { return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino; }
bool watched(const WatchIds* ids, const DirId& id);

struct DirSize {
    uint64_t bytes = 0;  // allocated: 512-byte blocks * 512, folders included, the start folder not
    uint64_t files = 0;  // entries that are not folders
    int64_t newest_change = 0;  // seconds: the newest modification or status change, the start folder's included
    int64_t newest_write = 0;   // seconds: the newest modification alone (a rename or move leaves it), the same
    DirId held{};               // the first watched entry met (the start folder included); zero: none
    bool operator==(const DirSize&) const = default;
};

// Everything below the folder (a symbolic link naming the folder itself is followed), on its file
// system only. Unreadable entries below it are skipped; the error is that of opening or listing the folder.
// `id`, when given, gets the folder that was measured.
Result<DirSize, SysError> dir_size(const std::string& path, DirId* id = nullptr, const WatchIds* watch = nullptr);
// The same for a folder already open; the descriptor stays open.
Result<DirSize, SysError> dir_size(int fd, DirId* id = nullptr, const WatchIds* watch = nullptr);

// What a folder entry holds, for judging whether it may go: its size and newest change, and whether
// anything in it must keep it (a socket, FIFO or device, another owner's entry, another file system).
struct TreeFacts {
    DirSize size;
    // Seconds: the newest access, modification or status change over the entry and everything below it.
    // A move, an unpacked archive or a copy keeps old modification times; the status change tells it
    // arrived, and the access time that it is still read. Folders are listed with O_NOATIME, so measuring
    // does not make them young; a folder that refuses it (another owner's) counts without its access time.
    int64_t newest_time = 0;   // size.newest_write: the newest modification alone
    DirId held{};              // the first watched entry met; zero: none
    bool special = false;      // a socket, FIFO or device node
    bool foreign = false;      // an entry not owned by the given user
    bool crossing = false;     // a mount point or another file system
    bool unreadable = false;   // part of it could not be listed
    // With leases asked for (see lease.h): the first regular file the kernel says is open (its lease
    // refused), zero when none; and whether some regular file could not be asked (no lease there, not
    // the user's, swapped meanwhile), which leaves it to the rules of /proc.
    DirId open{};
    bool leases = false;   // asked for on this walk
    bool unleased = false;
    bool operator==(const TreeFacts&) const = default;
};

// Facts of the entry `name` of the open folder `dirfd` (not following it when it is a link), judged for
// the user `owner`. Stops early once something keeps the entry, a watched entry or an open file included.
// With `lease`, a write lease is taken and given up on each regular file met (one open and two fcntl each),
// which fills `open` and `unleased`. ENOENT when it cannot be read.
Result<TreeFacts, SysError> tree_facts(int dirfd, const char* name, uid_t owner, const WatchIds* watch = nullptr,
                                       bool lease = false);

// The same walking all of it, on past what would keep the entry from the deleter (another's entry, a
// socket, a mount point, which it does not enter), up to a watched entry or an open file: for a move that
// takes the entry whole, such as one into the trash.
Result<TreeFacts, SysError> whole_tree_facts(int dirfd, const char* name, uid_t owner, const WatchIds* watch,
                                             bool lease);

// Limits of one removal: the file system of the folder that was measured and the user who must own
// every entry removed.
struct RemoveLimits {
    dev_t dev = 0;
    uid_t owner = 0;
    // Each regular file is unlinked while its write lease is held, so that no program opens it in between;
    // one the kernel says is open stays (EBUSY). A file that cannot be leased goes as without, but for one
    // that could not be opened without its name (no /proc/self/fd), which stays (EPERM).
    bool lease = false;
};

struct Removal {
    bool ok = false;     // the entry is gone with everything in it
    bool gone = false;   // it was already gone when the call reached it (removed meanwhile by another run)
    uint64_t freed = 0;  // allocated bytes of what was removed (also of a part-way failure)
    int error = 0;       // the first error met, 0 when none
    DirId open{};        // with leases: the first file kept because it is open somewhere; zero: none
};

// Removes the entry `name` of the open folder `dirfd` with everything in it: a symbolic link as the
// link; a folder depth first with an explicit stack and a bounded number of open descriptors. Entries
// on another file system than `limits.dev`, mount points, entries of another owner and sockets, FIFOs and
// device nodes are kept, and
// the removal then fails as a whole (what could go is gone). With `expect` (the entry as measured) an
// entry that is not that one is kept whole and fails with ESTALE. `gone` only when the entry is not
// there at the first look: one that vanishes once the walk has started (moved away, or its folder taken
// out of the walk) fails with ENOENT.
Removal remove_entry(int dirfd, const char* name, const RemoveLimits& limits, const EntryId* expect = nullptr);

// Deleting for good goes through a private name: the entry is first renamed inside its own folder, so that
// no program can newly reach it by its path (and a restore from the trash fails rather than getting back an
// emptied folder), then looked at once more and removed by that name, or given its own name back.
// Private names are ASIDE_PREFIX followed by 16 random hex digits: hidden, never taken by chance, and
// recognisable in a folder where a run stopped half-way.
inline constexpr std::string_view ASIDE_PREFIX = ".qorv-aside-";
bool is_aside_name(std::string_view name);

struct Aside {
    std::string name;   // its own name
    std::string aside;  // the private name it has now
    EntryId id;         // the entry renamed
    int64_t ctime = 0;  // seconds: its status change before the rename, which sets it anew
};

// Renames the entry `name` of the open folder `dirfd` to a fresh private name without replacing anything
// (renameat2 RENAME_NOREPLACE; a file system without it refuses with EINVAL). With `expect` only that entry
// (ESTALE otherwise). The error's code is the errno value; ENOENT: it is not there. One statx and one rename.
Result<Aside, SysError> set_aside(int dirfd, const std::string& name, const EntryId* expect = nullptr);
// The same under the private name `aside`, chosen (and written down) beforehand: EEXIST when it is taken.
Result<Aside, SysError> set_aside_as(int dirfd, const std::string& name, const std::string& aside,
                                     const EntryId* expect = nullptr);
// A fresh private name for set_aside_as.
std::string fresh_aside_name();
// Gives it its own name back without replacing anything; the error's code EEXIST: its name was taken
// meanwhile, and it stays under the private name.
Result<Ok, SysError> put_back(int dirfd, const Aside& e);
// Facts of an entry set aside, as tree_facts gives them of it before the rename (its own status time
// is the one it had then), walking all of it: it stops only at a watched entry (or an open file, with
// `lease`). size.newest_change is filled too. ENOENT when the private name no longer leads to the entry set
// aside.
Result<TreeFacts, SysError> aside_facts(int dirfd, const Aside& e, uid_t owner, const WatchIds* watch,
                                        bool lease = false);

// The entry `name` of the open folder `dirfd` as it is now, not following a link; a zero identity when it
// cannot be looked at.
EntryId entry_id(int dirfd, const char* name);

// Names of the entries of an open folder, without "." and ".."; the descriptor stays open.
std::vector<std::string> entry_names(int dirfd);

// Opens a folder for the deleter: the parent path as given, the last component without following a
// symbolic link (it may be a mount point: its own file system is what the walks keep to); with `expect`
// only when it is still that folder (ESTALE otherwise). The error's code is the errno value.
Result<UniqueFd, SysError> open_dir_nofollow(const std::string& path, const DirId* expect = nullptr);

// Opens a folder in the base folder `base` it was measured from: base's parent as given, base itself
// without following a link (it may be a mount of its own: a /tmp or a cache folder on tmpfs), every folder
// below it without following a link and on base's mount (a bind mount of the same file system is another
// mount), so that neither a link swapped in since measuring nor a mount point is followed (ELOOP or
// ENOTDIR; EXDEV for a mount). A path outside base is opened as open_dir_nofollow does. With `expect` (the
// folder measuring measured) a folder that is not that one any more is refused with ESTALE.
Result<UniqueFd, SysError> open_dir_measured(const std::string& path, const std::string& base,
                                             const DirId* expect = nullptr);

// Called, when set, right before a walk opens a folder it has looked at (a name, or ".." to find a closed
// parent again), so that tests can change the folder in between. Null outside tests.
extern void (*before_walk_open)(int dirfd, const char* name);

}  // namespace qorv
