// The desktop trash of the freedesktop trash specification, reached through descriptors: an entry of an
// open folder is renamed into the trash of its file system, after its information file was written in full.
#pragma once

#include <sys/stat.h>

#include <string>

#include "core/result.h"

namespace qorv {

struct TrashFailure {
    int err = 0;          // the errno value of the failed step; 0 for a refusal of the trash's own
    std::string message;  // what failed, for the user: "cannot write the trash information: no space left on the device"
};

// Moves the entry `name` of the open folder `parent_fd` to the current user's trash; `st` is the entry's
// own lstat, checked by the caller. The home trash ($XDG_DATA_HOME/Trash when that is absolute, else
// ~/.local/share/Trash) takes it when it lies on the same file system, else the trash at the top of the
// entry's mount ($top/.Trash/$uid when .Trash is a sticky folder and no link, else $top/.Trash-$uid);
// memory and kernel file systems have none. No link is followed inside a trash; missing folders are
// made with mode 0700. The information file (Path= percent-encoded, absolute for the home trash and
// relative to the top for a mount's; DeletionDate= in local time) is created exclusively, written and
// flushed before the rename, and removed again when anything fails, so an entry is whole or absent. A
// name that is taken, or too long for its information file, gives way to a shorter unique one ("a.2.txt");
// Path= keeps the original.
Result<Ok, TrashFailure> trash_entry_at(int parent_fd, const std::string& name, const struct stat& st);

namespace trash_detail {
// The name a trashed entry takes at the given attempt (1 first): `name` itself while it fits beside
// ".trashinfo", else cut at a character boundary before its extension; later attempts add ".N" before it.
std::string trashed_name(const std::string& name, unsigned attempt);
// The information file's text for an entry recorded as `path` at the local time `when`.
std::string info_text(const std::string& path, time_t when);
}  // namespace trash_detail

}  // namespace qorv
