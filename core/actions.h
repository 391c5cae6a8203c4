// Moving paths to the desktop trash, and the error record of that move and of the last-minute re-checks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/result.h"
#include "core/trash.h"
#include "core/tree.h"

namespace qorv {

struct ActionError {
    std::string path;  // raw bytes, as given
    ErrorKind kind = ErrorKind::Other;
    std::string detail;  // shown to the user only for ErrorKind::Other
    TrashCause cause = TrashCause::None;  // a refusal of the trash, put into words by the window
    int os_error = 0;  // the errno an ErrorKind::Other came from, which the window puts into words; 0: none
    // TrashCause::InUse: the program that uses it, or one of the USE_ names of core/clean/sys_measure.h
    // when none can be named.
    std::string user = {};

    // An operating-system error about path: the mapped kind and os_error_text(err), and err as os_error
    // when the kind is Other.
    static ActionError from_errno(std::string path, int err);

    bool operator==(const ActionError&) const = default;
};

// ActionError { path: "...", kind: NotFound, detail: "..." } with quotes, backslashes, control
// characters and bytes that are not UTF-8 escaped.
std::string debug_string(const ActionError& e);
// "Ok(())" or "Err(" + debug_string(error) + ")".
std::string debug_string(const Result<Ok, ActionError>& r);

// An item to move as the scan saw it, so that the move can refuse what is no longer that item.
struct TrashItem {
    std::string path;                // where it is: the root, then the names below it
    std::string root;                // the scan root it lies below: from a tree, the path resolved when the
                                     // scan started; else as the scan was given it (links followed now)
    std::vector<std::string> names;  // the components from the root down to the item; empty: the root
    Kind kind = Kind::File;
    std::optional<uint64_t> size;    // apparent bytes, compared for files; none when the scan did not count it
    std::optional<DirId> id{};       // (st_dev, st_ino) the caller saw, compared when given
    std::optional<Identity> ident{};       // the item as the scan read it, birth stamp included; compared when given
    std::optional<Identity> root_ident{};  // the root's, compared on the folder `root` leads to when given

    bool operator==(const TrashItem&) const = default;
};

// The item of a node of a scanned tree (not node 0): with the identities and the resolved root the tree
// records, when it records them.
TrashItem trash_item(const Tree& tree, NodeId id);

struct SysEnv;

// What the user's programs use, for the moves of one batch: the look of core/clean (take_in_use, with the
// rules for what cannot be seen), taken at the first entry judged and again once stale by the cleaner's
// rule (core/clean/fresh_use.h), so a flow that moves its items one call at a time shares one. Used by one
// thread at a time.
class TrashUse {
public:
    TrashUse();  // the running system's, for the effective user
    explicit TrashUse(SysEnv env);
    TrashUse(const TrashUse&) = delete;
    TrashUse& operator=(const TrashUse&) = delete;
    ~TrashUse();

    struct State;
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Moves each item in order to the user's trash (core/trash.h; a symbolic link is moved as the link). Just
// before each move the item is checked against what the scan saw: walked from its root one name at a time
// without following links, a symbolic link, another file system or another mount on the way or over the
// item, a root folder or an item of another identity, an item of another kind or a file of another size
// refuses with ErrorKind::Changed; a missing one gives NotFound. A root is reached through `root` as it is
// and never resolved again; only an item without root_ident has its root found by realpath. The move then renames the entry of the very folder the
// check opened, so nothing swapped in since on the way is taken. The trash's refusals read
// "Error during a `trash` operation: " and its reason (its cause too), with ErrorKind::PermissionDenied
// when it lacked the rights and Other otherwise; an entry the trash could not record in full stays where it was. The first
// failure stops the call; items moved before it stay in the trash and nothing is rolled back. Blocks while
// the file system works, so call it off the UI thread. Safe to call from several threads.
// Right before its move each item is judged against what programs use, and one in use stays where it is
// with TrashCause::InUse and its user: a regular file by its write lease, taken on the entry the re-check
// found and held across the rename, so that no program opens it in between; a folder by a walk that asks
// each regular file's lease and matches every entry against `use` (open files, working folders, programs,
// bound sockets, loop images and swap files); what neither can judge (another's file, a file system
// without leases, a session that cannot be seen, a program that hides) by the cleaner's rules
// (InUse::user). Cost: a look at /proc per batch, then per file two opens and a lease.
Result<Ok, ActionError> move_to_trash(const std::vector<TrashItem>& items, TrashUse& use);
// The same with a look of its own.
Result<Ok, ActionError> move_to_trash(const std::vector<TrashItem>& items);

namespace testing {
// Runs between an item's re-check and its move, for tests that change the disk there; empty: nothing.
// Set it while no move runs.
void set_trash_seam(std::function<void(const TrashItem&)> f);
}  // namespace testing

}  // namespace qorv
