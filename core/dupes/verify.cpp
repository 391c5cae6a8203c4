#include "core/dupes/verify.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <tuple>

#include "core/dupes/files.h"
#include "core/dupes/seen.h"
#include "core/scan.h"
#include "core/text.h"

namespace qorv {

void (*verify_seam)(VerifySeam at, const std::string& path) = nullptr;

using dupes::dev_of;
using dupes::mnt_id_of;
using dupes::same_entry;

namespace {

ActionError read_failure(const std::string& path, const ReadError& e) {
    if (e.code != 0) return ActionError::from_errno(path, e.code);
    return ActionError{path, ErrorKind::Other, e.text()};
}

ActionError changed(const std::string& path, std::string detail) {
    return ActionError{path, ErrorKind::Changed, std::move(detail)};
}

void seam(VerifySeam at, const std::string& path) {
    if (verify_seam) verify_seam(at, path);
}

struct Opened {
    UniqueFd file;
    struct stat st {};
};

Result<struct stat, ActionError> stat_copy(const std::string& path, uint64_t size) {
    auto st = stat_path(path);
    if (!st) return Err{ActionError::from_errno(path, st.error().code)};
    if (static_cast<uint64_t>(st->st_size) != size) return Err{changed(path, "size changed since scan")};
    return *st;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The open refuses links and anything but a regular file; what is read is what fstat saw.
Result<Opened, ActionError> open_copy(const std::string& path, uint64_t size) {
    auto f = open_regular(path);
    if (!f) return Err{read_failure(path, f.error())};
    Opened o{std::move(f).value(), {}};
    if (::fstat(o.file.get(), &o.st) != 0) return Err{ActionError::from_errno(path, errno)};
    if (static_cast<uint64_t>(o.st.st_size) != size) return Err{changed(path, "size changed since scan")};
    return o;
}

Result<Hash32, ActionError> content_hash(const std::string& path, const Opened& o, uint64_t size) {
    auto h = size <= PARTIAL_LIMIT ? partial_hash_fd(o.file.get(), size) : full_hash_fd(o.file.get());
    if (!h) return Err{read_failure(path, h.error())};
    if (h->bytes != size) return Err{changed(path, "size changed since scan")};
    return h->hash;
}

bool same_times(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The copy is hashed, then its path looked at again: a write during the read shows in its size or
// times, another file renamed over the path in its identity. The hash then stands for what the path
// holds now.
Result<Hash32, ActionError> read_copy(const std::string& path, const Opened& o, uint64_t size) {
    auto h = content_hash(path, o, size);
    if (!h) return h;
    seam(VerifySeam::AfterRead, path);
    auto looked = stat_path(path, AT_SYMLINK_NOFOLLOW);
    if (!looked) return Err{ActionError::from_errno(path, looked.error().code)};
    const struct stat& now = *looked;
    if (!same_file(now, o.st) || now.st_size != o.st.st_size || !same_times(now.st_mtim, o.st.st_mtim) ||
        !same_times(now.st_ctim, o.st.st_ctim))
        return Err{changed(path, "changed while it was checked")};
    return h;
}

}  // namespace

Result<Ok, ActionError> verify_duplicate(const std::string& kept, const std::string& victim, uint64_t size,
                                         const std::optional<Hash32>& group_hash) {
    // Metadata through links, so that a kept path that became a link to the victim is caught as such;
    // a hard link or bind mount reaches the victim the same way.
    auto sk = stat_copy(kept, size);
    if (!sk) return Err{std::move(sk).error()};
    auto sv = stat_copy(victim, size);
    if (!sv) return Err{std::move(sv).error()};
    if (same_file(*sk, *sv)) return Err{changed(victim, "the kept copy is the same file")};
    seam(VerifySeam::BeforeOpen, kept);
    auto k = open_copy(kept, size);
    if (!k) return Err{std::move(k).error()};
    auto v = open_copy(victim, size);
    if (!v) return Err{std::move(v).error()};
    // Again on what was opened: either path may have been swapped since it was looked at.
    if (same_file(k->st, v->st)) return Err{changed(victim, "the kept copy is the same file")};
    // The kept copy last, so that nothing of it goes unseen between its check and the move.
    auto hv = read_copy(victim, *v, size);
    if (!hv) return Err{std::move(hv).error()};
    auto hk = read_copy(kept, *k, size);
    if (!hk) return Err{std::move(hk).error()};
    if (*hk != *hv || (group_hash && *hv != *group_hash))
        return Err{changed(victim, "content differs from the kept copy")};
    return Ok{};
}

namespace {

using Clock = std::chrono::system_clock;
using Entries = std::map<std::string, std::pair<Kind, uint64_t>>;

constexpr const char* FOLDER_CHANGED = "folder changed since scan";

// Every live entry below the folder by relative path, none when a file's own size cannot be read. The
// scan gives the bytes of a file with several links to the link it met first, which varies between
// scans; the links it did not count are measured on disk, so each link stands for the whole file.
std::optional<Entries> entries_below(const Tree& tree, NodeId folder) {
    Entries out;
    bool unreadable = false;
    std::vector<std::pair<NodeId, std::string>> stack{{folder, std::string()}};
    while (!stack.empty() && !unreadable) {
        auto [id, prefix] = std::move(stack.back());
        stack.pop_back();
        tree.for_each_child(id, [&](NodeId c) {
            const Node& n = tree.node(c);
            if (n.has(REMOVED)) return;
            std::string rel = prefix.empty() ? std::string(tree.name(c)) : prefix + "/" + std::string(tree.name(c));
            uint64_t size = n.is_dir() ? 0 : n.apparent_bytes;
            if (n.has(HARDLINK_COUNTED)) {
                auto st = stat_path(tree.path(c), AT_SYMLINK_NOFOLLOW);
                if (!st) {
                    unreadable = true;
                    return;
                }
                size = static_cast<uint64_t>(st->st_size);
            }
            out.emplace(rel, std::make_pair(n.node_kind(), size));
            if (n.is_dir()) stack.emplace_back(c, std::move(rel));
        });
    }
    if (unreadable) return std::nullopt;
    return out;
}

bool later(const struct statx_timestamp& t, Clock::time_point since) {
    const auto at = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(at)) > since;
}

ActionError look_failure(const std::string& path, int err) {
    // Gone, or no longer a folder, since the rescan listed it.
    if (err == ENOENT || err == ENOTDIR || err == ELOOP) return changed(path, FOLDER_CHANGED);
    return ActionError::from_errno(path, err);
}

Kind kind_of(uint16_t mode) {
    if (S_ISDIR(mode)) return Kind::Dir;
    if (S_ISREG(mode)) return Kind::File;
    if (S_ISLNK(mode)) return Kind::Symlink;
    return Kind::Other;
}

// What the last look at each entry compares: its kind and a file's size with the tree; with a time, a
// change time no later than it (sizes cannot tell a file rewritten in place, and a file renamed or
// linked in since carries a later one); with the search's record, the folder's device and mount, and for
// a folder the very folder the search saw. Folders are not held to the time: what they hold is compared
// entry by entry, and a file created and removed again in them (an editor's swap file) changes nothing
// that would be lost.
struct EntryCheck {
    const Tree& tree;
    std::optional<Clock::time_point> since;
    const SeenIds* seen = nullptr;
    const SeenFolder* top = nullptr;

    bool fits(NodeId node, const struct statx& st) const {
        const Node& n = tree.node(node);
        if (!(st.stx_mask & STATX_TYPE) || kind_of(st.stx_mode) != n.node_kind()) return false;
        if (n.node_kind() == Kind::File && !n.has(HARDLINK_COUNTED) &&
            (!(st.stx_mask & STATX_SIZE) || st.stx_size != n.apparent_bytes))
            return false;
        if (since && !n.is_dir() && (!(st.stx_mask & STATX_CTIME) || later(st.stx_ctime, *since))) return false;
        if (seen) {
            if (dev_of(st) != top->dev || mnt_id_of(st) != top->mnt_id) return false;
            const SeenEntry* e = n.is_dir() ? seen->entry(node) : nullptr;
            if (n.is_dir() && (!e || !same_entry(*e, st))) return false;
        }
        return true;
    }
};

}  // namespace

Result<Ok, ActionError> verify_distinct(const Tree& tree, NodeId folder, NodeId partner) {
    using Key = std::pair<uint64_t, uint64_t>;
    // Visits the node and every live entry below it with its identity on the disk now.
    auto each = [&](NodeId top, auto&& visit) -> std::optional<ActionError> {
        std::vector<NodeId> stack{top};
        while (!stack.empty()) {
            const NodeId id = stack.back();
            stack.pop_back();
            const std::string path = tree.path(id);
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) return look_failure(path, errno);
            if (!S_ISLNK(st.st_mode)) visit(Key{uint64_t(st.st_dev), uint64_t(st.st_ino)});
            if (tree.node(id).is_dir())
                tree.for_each_child(id, [&](NodeId c) {
                    if (!tree.node(c).has(REMOVED)) stack.push_back(c);
                });
        }
        return std::nullopt;
    };
    std::set<Key> kept;
    if (auto f = each(partner, [&](const Key& k) { kept.insert(k); })) return Err{std::move(*f)};
    bool shared = false;
    if (auto f = each(folder, [&](const Key& k) { shared = shared || kept.count(k) > 0; })) return Err{std::move(*f)};
    if (shared) return Err{changed(tree.path(folder), "the kept folder holds the same files")};
    return Ok{};
}

Result<Ok, ActionError> verify_folder(const Tree& tree, NodeId folder, SearchStart unchanged_since,
                                      const SeenIds* seen) {
    std::string path = tree.path(folder);
    auto st = stat_path(path, AT_SYMLINK_NOFOLLOW);
    if (!st) return Err{ActionError::from_errno(path, st.error().code)};
    if (!S_ISDIR(st->st_mode)) return Err{changed(path, "no longer a directory")};
    ScanOptions opts;
    opts.roots = {path};
    auto fresh = scan_blocking(opts);
    if (!fresh) return Err{ActionError{path, ErrorKind::Other, fresh.error().text()}};
    std::optional<NodeId> root;
    fresh->for_each_child(0, [&](NodeId c) {
        if (!root && !fresh->node(c).has(REMOVED)) root = c;
    });
    if (!root) return Err{ActionError{path, ErrorKind::NotFound, "folder vanished"}};
    const Node& now = fresh->node(*root);
    const Node& then = tree.node(folder);
    if (now.apparent_bytes != then.apparent_bytes || now.descendants != then.descendants)
        return Err{changed(path, FOLDER_CHANGED)};
    auto entries_now = entries_below(*fresh, *root), entries_then = entries_below(tree, folder);
    if (!entries_now || !entries_then || *entries_now != *entries_then) return Err{changed(path, FOLDER_CHANGED)};
    seam(VerifySeam::AfterRescan, path);
    if (!unchanged_since && !seen) return Ok{};
    // The rescan matched by names; the last look goes through descriptors from the folder down, and
    // the fresh tree holds the same entries as the given one, whose nodes the record names.
    auto fd = open_path(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!fd) return Err{look_failure(path, fd.error().code)};
    EntryCheck check{tree, unchanged_since, seen, nullptr};
    if (seen) {
        struct statx self;
        if (::statx(fd->get(), "", AT_EMPTY_PATH, dupes::SEEN_MASK, &self) != 0)
            return Err{ActionError::from_errno(path, errno)};
        check.top = seen->folder(folder);
        const SeenEntry* e = seen->entry(folder);
        if (!check.top || !e || !same_entry(*e, self) || dev_of(self) != check.top->dev ||
            mnt_id_of(self) != check.top->mnt_id)
            return Err{changed(path, FOLDER_CHANGED)};
    }
    std::optional<ActionError> failure;
    dupes::walk_below(tree, folder, std::move(fd).value(), [&](NodeId n, const struct statx* st, int err) {
        if (!st) failure = look_failure(path, err);
        else if (!check.fits(n, *st)) failure = changed(path, FOLDER_CHANGED);
        return !failure;
    });
    if (failure) return Err{std::move(*failure)};
    return Ok{};
}

}  // namespace qorv
