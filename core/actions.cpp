#include "core/actions.h"

#include "core/clean/fresh_use.h"
#include "core/clean/lease.h"
#include "core/clean/remove.h"
#include "core/clean/sys_measure.h"
#include "core/fs.h"
#include "core/identity.h"
#include "core/text.h"
#include "core/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace qorv {

ActionError ActionError::from_errno(std::string path, int err) {
    const ErrorKind kind = error_kind_from_errno(err);
    return ActionError{std::move(path), kind, os_error_text(err), TrashCause::None, kind == ErrorKind::Other ? err : 0};
}

std::string debug_string(const ActionError& e) {
    return "ActionError { path: " + debug_quoted(e.path, InvalidUtf8::Escape) + ", kind: " + debug_name(e.kind) +
           ", detail: " + debug_quoted(e.detail, InvalidUtf8::Escape) + " }";
}

std::string debug_string(const Result<Ok, ActionError>& r) {
    return r.ok() ? std::string("Ok(())") : "Err(" + debug_string(r.error()) + ")";
}

TrashItem trash_item(const Tree& tree, NodeId id) {
    TrashItem item;
    item.path = tree.path(id);
    std::vector<NodeId> chain;
    for (NodeId cur = id; cur != 0 && cur != NO_NODE; cur = tree.node(cur).parent) chain.push_back(cur);
    const NodeId root = chain.back();
    const ScanRoot* scanned = tree.scan_root(root);
    item.root = scanned ? scanned->resolved : std::string(tree.name(root));
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) item.names.emplace_back(tree.name(*it));
    const Node& n = tree.node(id);
    item.kind = n.node_kind();
    // A second link of a counted file, or an entry whose metadata could not be read, carries no size.
    if (item.kind == Kind::File && !(n.flags & (HARDLINK_COUNTED | UNREADABLE))) item.size = n.apparent_bytes;
    item.ident = tree.identity(id);
    item.root_ident = tree.identity(root);
    return item;
}

namespace {

Kind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::Dir;
    if (S_ISREG(mode)) return Kind::File;
    if (S_ISLNK(mode)) return Kind::Symlink;
    return Kind::Other;
}

ActionError changed(const std::string& path) { return ActionError{path, ErrorKind::Changed, {}}; }

// The item as the re-check found it: its open folder, its name there and its own metadata.
struct Found {
    UniqueFd parent;
    std::string name;
    struct stat st {};
};

std::function<void(const TrashItem&)>& seam() {
    static std::function<void(const TrashItem&)> f;
    return f;
}

bool same_identity(const std::optional<Identity>& seen, const Identity& now) { return !seen || same_entry(*seen, now); }

// The item's metadata against what the scan saw.
bool same_item(const TrashItem& item, const struct stat& st, const Identity& now) {
    if (kind_of_mode(st.st_mode) != item.kind) return false;
    if (item.kind == Kind::File && item.size && static_cast<uint64_t>(st.st_size) != *item.size) return false;
    if (item.id && (static_cast<uint64_t>(st.st_dev) != item.id->dev || static_cast<uint64_t>(st.st_ino) != item.id->ino))
        return false;
    return same_identity(item.ident, now);
}

// The folder and name of the root item itself. A recorded root is the path resolved when the scan started:
// taken as it is, so a link put into it since leads elsewhere and the identity refuses that. A root given
// without one is resolved by the kernel here, as the scan did.
Result<Found, ActionError> root_entry(const TrashItem& item) {
    Found found;
    std::string real = item.root;
    if (!item.root_ident) {
        char* resolved = ::realpath(item.root.c_str(), nullptr);
        if (resolved == nullptr) return Err{ActionError::from_errno(item.path, errno)};
        real = resolved;
        std::free(resolved);
    }
    const size_t slash = real.rfind('/');
    found.name = slash == std::string::npos ? real : real.substr(slash + 1);
    if (found.name.empty() || found.name == "." || found.name == "..")
        return Err{ActionError{item.path, ErrorKind::Other, "the top folder cannot be moved"}};
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : real.substr(0, slash);
    found.parent.reset(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!found.parent) return Err{ActionError::from_errno(item.path, errno)};
    Identity now;
    if (auto looked = stat_identity(found.parent.get(), found.name.c_str(), AT_SYMLINK_NOFOLLOW, found.st, now); !looked)
        return Err{ActionError::from_errno(item.path, looked.error().code)};
    if (!same_item(item, found.st, now) || !same_identity(item.root_ident, now)) return Err{changed(item.path)};
    return found;
}

// Finds the item the scan saw. Every folder on the way is opened without following links and must lie on
// the root's mount, so a folder swapped for a link or a mount cannot redirect the move; the move then acts
// on the entry of the very folder opened here.
Result<Found, ActionError> recheck(const TrashItem& item) {
    if (item.names.empty()) return root_entry(item);
    Found found;
    // The root is opened as recorded (links followed, as the scan did), and must be the folder scanned.
    UniqueFd base(::open(item.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) return Err{ActionError::from_errno(item.path, errno)};
    if (item.root_ident) {
        struct stat st;
        Identity now;
        if (auto looked = stat_identity(base.get(), "", AT_EMPTY_PATH, st, now); !looked)
            return Err{ActionError::from_errno(item.path, looked.error().code)};
        if (!same_entry(*item.root_ident, now)) return Err{changed(item.path)};
    }
    DirBelow dir = open_dir_below(std::move(base), {item.names.begin(), item.names.end() - 1});
    if (!dir.fd) {
        const int err = dir.error.code;
        if (!dir.base_failed && (err == ELOOP || err == ENOTDIR || err == EXDEV)) return Err{changed(item.path)};
        return Err{ActionError::from_errno(item.path, err)};
    }
    found.parent = std::move(dir.fd);
    found.name = item.names.back();
    Identity now;
    if (auto looked = stat_identity(found.parent.get(), found.name.c_str(), AT_SYMLINK_NOFOLLOW, found.st, now); !looked)
        return Err{ActionError::from_errno(item.path, looked.error().code)};
    // A subvolume has a device of its own, which a tree records as its scan root's: it stays the item the
    // scan saw when the rest of its identity says so, and the trash then refuses it for what it is.
    const bool own_device = found.st.st_dev != dir.dev && item.ident && has_subvolumes(found.parent.get());
    Identity as_recorded = now;
    as_recorded.dev = dir.dev;
    if (!same_item(item, found.st, now) && !(own_device && same_item(item, found.st, as_recorded)))
        return Err{changed(item.path)};
    if (found.st.st_dev != dir.dev && !own_device) return Err{changed(item.path)};
    // A mount over the item since the scan, a bind mount of the same file system included.
    auto mount = mount_facts(found.parent.get(), found.name.c_str());
    if (!mount) return Err{ActionError::from_errno(item.path, mount.error().code)};
    if (mount->root || mount->mnt_id != dir.mnt_id) return Err{changed(item.path)};
    return found;
}

// Who uses the entry the re-check found, right before its move; none: no one. A regular file's lease is
// left held in `lease`, so that no program opens the file until the move is done and the lease goes.
struct UseVerdict {
    std::optional<std::string> user;
    bool changed = false;  // the name no longer leads to the file checked
};

}  // namespace

struct TrashUse::State {
    explicit State(SysEnv e) : env(std::move(e)) {
        if (!env.now) env.now = SysEnv::current().now;  // the wall clock, unless told otherwise
    }
    SysEnv env;
    FreshUse fresh{env};

    UseVerdict judge(const Found& found, FileLease& lease) {
        const struct stat& st = found.st;
        if (S_ISLNK(st.st_mode)) return {};  // the link itself goes, and no program holds a link
        const InUse& use = fresh.get();
        const int64_t now = env.now();
        const DirId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        if (S_ISREG(st.st_mode)) {
            lease = FileLease::take(found.parent.get(), found.name.c_str(), id);
            if (lease.state() == LeaseState::Changed) return {std::nullopt, true};
            if (lease.state() == LeaseState::Open) return {use.holder(id).value_or(std::string(USE_OPEN))};
            if (auto who = use.holder(id)) return {who};
            // Granted, no one has it open, mapped or running, and a file is nobody's working folder.
            if (lease.held()) return {};
            return {use.hidden_writer(static_cast<int64_t>(st.st_mtime), now)};
        }
        auto facts = whole_tree_facts(found.parent.get(), found.name.c_str(), env.user, &use.ids, S_ISDIR(st.st_mode));
        if (!facts) return {};  // gone meanwhile: the move tells
        return {use.user(*facts, now)};
    }
};

TrashUse::TrashUse() : TrashUse(SysEnv::current()) {}
TrashUse::TrashUse(SysEnv env) : state_(std::make_unique<State>(std::move(env))) {}
TrashUse::~TrashUse() = default;

namespace testing {
void set_trash_seam(std::function<void(const TrashItem&)> f) { seam() = std::move(f); }
}  // namespace testing

Result<Ok, ActionError> move_to_trash(const std::vector<TrashItem>& items) {
    TrashUse use;
    return move_to_trash(items, use);
}

Result<Ok, ActionError> move_to_trash(const std::vector<TrashItem>& items, TrashUse& use) {
    for (const TrashItem& item : items) {
        const std::string& path = item.path;
        // A C string would silently name a shorter path: refuse instead of trashing something else.
        auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
        if (has_nul(path) || has_nul(item.root) || std::any_of(item.names.begin(), item.names.end(), has_nul))
            return Err{ActionError{path, ErrorKind::Other, "file name contained an unexpected NUL byte"}};

        auto found = recheck(item);
        if (!found) return Err{std::move(found).error()};
        if (seam()) seam()(item);
        FileLease lease;  // held until the entry is in the trash
        const UseVerdict verdict = use.state().judge(*found, lease);
        if (verdict.changed) return Err{changed(path)};
        if (verdict.user)
            return Err{ActionError{path, ErrorKind::Other, "in use by " + debug_quoted(*verdict.user, InvalidUtf8::Escape),
                                   TrashCause::InUse, 0, *verdict.user}};
        auto moved = trash_entry_at(found->parent.get(), found->name, found->st);
        if (!moved) {
            const TrashFailure& f = moved.error();
            const bool denied = f.err == EACCES || f.err == EPERM;
            return Err{ActionError{path, denied ? ErrorKind::PermissionDenied : ErrorKind::Other,
                                   "Error during a `trash` operation: " + f.text(), f.cause, denied ? 0 : f.err}};
        }
    }
    return Ok{};
}

}  // namespace qorv
