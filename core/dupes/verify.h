// Last checks before a duplicate goes to the trash: the disk must still hold what the search saw.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/actions.h"
#include "core/dupes/report.h"
#include "core/result.h"
#include "core/tree.h"

namespace qorv {

struct SeenIds;

// Both copies must still be regular files of the group's size, distinct files, and of equal content:
// the whole file up to 32 KiB, a full hash of both above (an edit in the middle must not pass). When
// group_hash is given (FileGroup::hash), both must also match it. Each copy's path must still name the
// file read, with the size and times it had when opened ("changed while it was checked"); the kept copy
// is read and looked at last, so a move right after the check follows its last look.
Result<Ok, ActionError> verify_duplicate(const std::string& kept, const std::string& victim, uint64_t size,
                                         const std::optional<Hash32>& group_hash = std::nullopt);

// Rescans the folder without excludes; it must still be a directory whose entries (relative path,
// kind, apparent size; a file with several links by its own size) and totals equal the node's in the
// given tree. With `unchanged_since` (when the search that found the folder started), no entry below
// it but a folder may have changed status since: sizes and names cannot tell a file rewritten in place.
// With `seen` (DupeReport::seen of the search that found the folder), the folder and every folder below
// it must be the very folder the search saw, and every entry must lie on the folder's device and mount:
// a folder renamed in with the same names and sizes is another one (a file renamed in is told by its
// change time, so pass both). Costs a full scan of the folder, and with a time or a record
// one more look at each entry below it, through descriptors.
using SearchStart = std::optional<std::chrono::system_clock::time_point>;
Result<Ok, ActionError> verify_folder(const Tree& tree, NodeId folder, SearchStart unchanged_since = std::nullopt,
                                      const SeenIds* seen = nullptr);

// The folder and the partner that stays must be copies, not one set of files at two paths (a bind mount,
// or hard links): no file or folder below the folder, nor the folder itself, may be one found below the
// partner. Looks at every entry of both in the given tree on the disk.
Result<Ok, ActionError> verify_distinct(const Tree& tree, NodeId folder, NodeId partner);

// Where the re-checks call verify_seam, with the path concerned: between the first look at both copies
// and their opening; after a copy was read, before it is looked at again; after a folder's rescan,
// before the look at its entries.
enum class VerifySeam : uint8_t { BeforeOpen, AfterRead, AfterRescan };
// Set by tests to change the disk at a seam; null outside tests. Set it while no re-check runs.
extern void (*verify_seam)(VerifySeam at, const std::string& path);

}  // namespace qorv
