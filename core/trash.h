// The desktop trash of the freedesktop trash specification, reached through descriptors: an entry of an
// open folder is renamed into the trash of its file system, after its information file was written in full.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

namespace qorv {

// Why the trash refused, for a text in the user's language; None: a system error that `text()` tells.
enum class TrashCause : uint8_t {
    None,
    NoHome,         // no absolute home folder to hold the trash
    HomeTrashLink,  // the home trash is a link to a folder that is not the user's own, or a guarded one
    TrashLink,      // a folder inside a trash is a link
    AcrossMounts,   // the item lies on another mount of the trash's file system, or the kernel says EXDEV
    PathTooLong,    // the item's folder has a path longer than the kernel can tell
    Unreachable,    // the item's folder lies outside this process's root
    SystemMount,    // memory and kernel file systems have no trash
    OtherOwner,     // the mount's trash folder belongs to another user
    NoSpace,        // the file system is full
    TrashChanged,   // the home trash link was pointed elsewhere during the move
    NoTopTrash,     // no trash folder can be made at the top of the entry's disk (a root-owned top)
    SeparateFs,     // the entry is, or lies in, a file system of its own below its mount (a btrfs subvolume)
                    // that has no trash
    ReadOnly,       // the entry's disk, or its read-only snapshot, cannot be written
    InUse,          // a program uses it (the trash itself never refuses so: the check before the move)
};

struct TrashFailure {
    int err = 0;          // the errno value of the failed step; 0 for a refusal of the trash's own
    std::string what;     // what failed, and why, whole: the trash words its reasons itself
    TrashCause cause = TrashCause::None;

    // For the user: "cannot write the trash information: no space left on the device".
    const std::string& text() const { return what; }
};

// Moves the entry `name` of the open folder `parent_fd` to the current user's trash; `st` is the entry's
// own lstat, checked by the caller. The home trash ($XDG_DATA_HOME/Trash when that is absolute, else
// ~/.local/share/Trash) takes it when it lies on the same file system and mount; an entry on another mount
// of that file system (a bind mount) is refused before anything is made, since no desktop lists a trash
// there. Entries on other file systems go to the trash at the top of their mount ($top/.Trash/$uid when
// .Trash is a sticky folder and no link, else $top/.Trash-$uid), which must be the user's own; memory and
// kernel file systems have none. An entry that is a mount point, or a folder with a mount anywhere below
// it (a bind mount of the same file system included), is refused as a move across mounts before anything
// is made and again right before the rename: the mount would travel into the trash, and emptying the
// trash would delete what it holds. Mounts count by identity, whatever path they were made through (the
// folders above each mount point, from a table kept while the kernel reports no change to it); on btrfs
// and bcachefs a folder holding a subvolume or snapshot (another device below it, which no mount names)
// is refused the same way, its folders read through for it. A subvolume itself, or an entry of a nested
// one, has no trash of its own (SeparateFs); an entry of a read-only disk or snapshot is refused as
// ReadOnly, and a mount whose top lets no trash folder be made as NoTopTrash, all before anything is made. The home trash may be a link, followed once to a folder of the user on
// the entry's mount that is no guarded one (the home, a folder above it, its data, settings, cache and
// state folders, its user folders) and checked again just before the rename; no other link inside a
// trash is followed. Missing folders are made with mode 0700 and removed again (when still empty) if the
// move fails. The information file (Path= percent-encoded, absolute for the home trash and relative to the
// top for a mount's; DeletionDate= in local time) is created exclusively, written and flushed before the
// rename, and removed again when anything fails, so an entry is whole or absent; one that cannot be removed
// (the medium went away) is remembered, in the state folder too (state_dir()/trash-leftovers), and removed
// the next time that trash is reached, by this process or a later one, while its entry is still missing and
// the record is still the one written. A folder this move changed (the entry's, one a trash folder was made in) keeps its
// identity for later re-checks where the change time stands in for the birth time (core/identity.h). A name that is taken, or
// too long for its information file, gives way to a shorter unique one ("a.2.txt"); Path= keeps the original.
Result<Ok, TrashFailure> trash_entry_at(int parent_fd, const std::string& name, const struct stat& st);

namespace trash_detail {
// The name a trashed entry takes at the given attempt (1 first): `name` itself while it fits beside
// ".trashinfo", else cut at a character boundary before its extension; later attempts add ".N" before it.
std::string trashed_name(const std::string& name, unsigned attempt);
// The information file's text for an entry recorded as `path` at the local time `when`.
std::string info_text(const std::string& path, time_t when);
}  // namespace trash_detail

namespace testing {
// Runs after the information file of the chosen name `target` is written and flushed, right before the
// rename into the open files folder `files_fd`; empty: nothing. Set it while no move runs.
void set_trash_rename_seam(std::function<void(int files_fd, const std::string& target)> f);
// Flushes the information file instead of fsync(2) (same contract); empty: fsync. Set it while no move runs.
void set_trash_info_sync(std::function<int(int fd)> f);
// Runs right after a trash folder `name` was made in the open folder `dirfd`; empty: nothing. Set it while
// no move runs.
void set_trash_made_seam(std::function<void(int dirfd, const char* name)> f);
// Runs when $top/.Trash of the open mount top `top_fd` was found a sticky folder, right before it is
// opened; empty: nothing. Set it while no move runs.
void set_trash_shared_seam(std::function<void(int top_fd)> f);
// Renames into the trash instead of renameat2(2) (same contract, flags 0 for the plain rename); empty:
// renameat2. Set it while no move runs.
void set_trash_rename_call(
    std::function<int(int from_fd, const char* from, int to_fd, const char* to, unsigned flags)> f);
// Removes an information file that is taken back instead of unlinkat(2) (same contract, flags 0); empty:
// unlinkat. Set it while no move runs.
void set_trash_drop_call(std::function<int(int dirfd, const char* name)> f);
// Forgets the records left behind that this process knows of, as a program started anew: the state file
// is read again when a trash is next reached. Call it while no move runs.
void forget_trash_leftovers();
}  // namespace testing

}  // namespace qorv
