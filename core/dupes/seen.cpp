/*
 * Reads the identity of folders from statx and keeps it in tables sorted by node, which lookups
 * search by halves. Recording reduces the reported folders to the outermost ones, looks at those,
 * then looks at the folders below them in parallel and merges the results. A second walk goes down
 * a tree through open descriptors and hands what the disk shows now to a callback. Both build on
 * the same small helpers, so a recorded entry and a later look are compared field for field.
 */
#include "core/dupes/seen.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qorv {

namespace dupes {

// Two mounts that are both unknown compare equal as 0, which leaves the device number to decide.
uint64_t mnt_id_of(const struct statx& st) {
    if (!(st.stx_mask & STATX_MNT_ID)) return 0;
    uint64_t id = 0;
    // glibc 2.36's struct statx predates the field: it lies in the spare space after stx_dev_minor.
    static_assert(sizeof(struct statx) >= 0x98);
    // The eight bytes from 0x90 end at 0x98, the size asserted above. Copying them avoids reading
    // the spare space through a pointer of another type.
    std::memcpy(&id, reinterpret_cast<const char*>(&st) + 0x90, sizeof id);
    return id;
}

uint64_t dev_of(const struct statx& st) { return makedev(st.stx_dev_major, st.stx_dev_minor); }

SeenEntry seen_entry(NodeId node, const struct statx& st) {
    // The values follow the field order node, btime_nsec, ino, btime_sec; both birth time fields
    // stay 0 unless the mask reports one.
    SeenEntry e{node, 0, st.stx_ino, 0};
    if (st.stx_mask & STATX_BTIME) e.btime_sec = st.stx_btime.tv_sec, e.btime_nsec = st.stx_btime.tv_nsec;
    return e;
}

bool same_entry(const SeenEntry& seen, const struct statx& st) {
    // Built with the recorded node, so the comparison rests on inode and birth time alone. A birth
    // time known on one side only normally counts as a difference.
    const SeenEntry now = seen_entry(seen.node, st);
    return (st.stx_mask & STATX_INO) && now == seen;
}

// Takes over fd and handles one folder per turn of the loop: first its files and empty folders,
// then the folders that hold something. Only the last of those continues in the loop; the others
// recurse. With children of 10, 30 and 100 descendants, the recursion enters 10 and 30, neither
// more than half of the total, and the loop goes on with 100.
bool walk_below(const Tree& tree, NodeId dir, UniqueFd fd, const SeenLook& look) {
    constexpr int BY_NAME = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    std::vector<NodeId> folders;
    std::string name;
    struct statx st;
    for (;;) {
        bool go_on = true;
        folders.clear();
        tree.for_each_child(dir, [&](NodeId c) {
            // The visitor has no result to stop the iteration with, so after a refusal the
            // remaining calls fall through.
            if (!go_on) return;
            const Node& n = tree.node(c);
            if (n.is_dir() && n.descendants > 0) {
                folders.push_back(c);
                return;
            }
            name.assign(tree.name(c));
            if (::statx(fd.get(), name.c_str(), BY_NAME, SEEN_MASK, &st) != 0)
                go_on = look(c, nullptr, errno);
            else
                go_on = look(c, &st, 0);
        });
        if (!go_on) return false;
        if (folders.empty()) return true;
        std::stable_sort(folders.begin(), folders.end(),
                         [&](NodeId a, NodeId b) { return tree.node(a).descendants < tree.node(b).descendants; });
        for (size_t i = 0; i < folders.size(); ++i) {
            const NodeId f = folders[i];
            name.assign(tree.name(f));
            // Opened first and asked through the descriptor: what is walked is what was looked at.
            UniqueFd sub(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // Saved at once, since later calls may overwrite errno. When the open fails, statx is
            // skipped and this is the error passed on.
            const int open_err = sub ? 0 : errno;
            const bool asked = sub && ::statx(sub.get(), "", AT_EMPTY_PATH, SEEN_MASK, &st) == 0;
            if (!look(f, asked ? &st : nullptr, asked ? 0 : (open_err ? open_err : errno))) return false;
            // A folder that could not be asked is passed over, but its siblings are still visited
            // as long as look agreed.
            if (!asked) continue;
            if (i + 1 == folders.size()) {
                // The assignment closes the parent, which is possible only here because every
                // earlier sibling had to be opened relative to it.
                fd = std::move(sub);
                dir = f;
                break;
            }
            if (!walk_below(tree, f, std::move(sub), look)) return false;
        }
        if (dir != folders.back()) return true;  // the last folder could not be entered
    }
}

}  // namespace dupes

using namespace dupes;

const SeenEntry* SeenIds::entry(NodeId node) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), node,
                               [](const SeenEntry& e, NodeId n) { return e.node < n; });
    // lower_bound may stop at a larger node, hence the equality test. The pointer leads into the
    // vector and lasts only until that is changed.
    return it != entries.end() && it->node == node ? &*it : nullptr;
}

const SeenFolder* SeenIds::folder(NodeId node) const {
    auto it = std::lower_bound(folders.begin(), folders.end(), node,
                               [](const SeenFolder& f, NodeId n) { return f.node < n; });
    return it != folders.end() && it->node == node ? &*it : nullptr;
}

namespace {

constexpr int BY_NAME = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// A folder whose child folders are looked at, and the member folder at the top of it.
struct Lister {
    NodeId dir = 0;
    uint32_t top = 0;  // index into the tops
};

}  // namespace

SeenIds record_seen(const Tree& tree, const std::vector<FolderGroup>& groups, const std::vector<SimilarPair>& pairs,
                    const std::atomic<bool>* cancel) {
    auto stopped = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    std::vector<NodeId> members;
    for (const FolderGroup& g : groups)
        for (const Member& m : g.members) members.push_back(m.node);
    for (const SimilarPair& p : pairs) members.push_back(p.a), members.push_back(p.b);
    // The range test comes before tree.node, which must not be asked for a node outside the tree.
    std::erase_if(members, [&](NodeId n) { return n == 0 || n >= tree.size() || !tree.node(n).is_dir(); });
    std::sort(members.begin(), members.end());
    // One folder can occur in several pairs or groups. The sorted, unique list is also what
    // is_member and the ascending order of tops depend on.
    members.erase(std::unique(members.begin(), members.end()), members.end());
    auto is_member = [&](NodeId n) { return std::binary_search(members.begin(), members.end(), n); };
    // A member inside another is looked at with it; each member's top is the outermost member above it.
    std::vector<NodeId> top_of(members.size());
    std::vector<NodeId> tops;
    for (size_t i = 0; i < members.size(); ++i) {
        NodeId top = members[i];
        // The climb does not end at the first member it meets. With members /a, /a/b and /a/b/c,
        // the last passes /a/b and ends with /a as its top.
        for (NodeId p = tree.node(top).parent; p != NO_NODE && p != 0; p = tree.node(p).parent)
            if (is_member(p)) top = p;
        top_of[i] = top;
        if (top == members[i]) tops.push_back(top);
    }
    // The tops themselves, then the folders below them from every folder that holds some, each folder a
    // task of its own: one large member does not hold up the rest, and each task holds one descriptor.
    std::vector<SeenFolder> top_ids(tops.size());
    std::vector<SeenEntry> top_entries(tops.size());
    // Chars rather than bools: vector<bool> packs neighbours into shared words, which parallel
    // tasks could not write without a race.
    std::vector<char> top_ok(tops.size(), 0);
    tbb::parallel_for(size_t(0), tops.size(), [&](size_t i) {
        if (stopped()) return;
        // O_PATH needs no read permission on the folder itself, and O_DIRECTORY with O_NOFOLLOW
        // makes a link in its place fail.
        auto fd = open_path(tree.path(tops[i]), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct statx st;
        if (!fd || ::statx(fd->get(), "", AT_EMPTY_PATH, SEEN_MASK, &st) != 0) return;
        top_ids[i] = SeenFolder{tops[i], dev_of(st), mnt_id_of(st)};
        top_entries[i] = seen_entry(tops[i], st);
        top_ok[i] = 1;
    });
    // Folders only: a file renamed or linked in carries a change time past the search's start, as a new
    // one does, which the re-check compares.
    std::vector<Lister> listers;
    for (uint32_t t = 0; t < tops.size(); ++t) {
        if (!top_ok[t]) continue;
        std::vector<NodeId> stack{tops[t]};
        while (!stack.empty()) {
            const NodeId d = stack.back();
            stack.pop_back();
            // Growth past this size shows that d has child folders. Folders without any are not
            // listed and cost no open. Tops never nest, so no folder is listed twice.
            const size_t before = stack.size();
            tree.for_each_child(d, [&](NodeId c) {
                if (tree.node(c).is_dir()) stack.push_back(c);
            });
            if (stack.size() > before) listers.push_back(Lister{d, t});
        }
    }
    // Each thread appends to a vector of its own without locking; the order then depends on
    // scheduling, which the sort further down evens out.
    tbb::enumerable_thread_specific<std::vector<SeenEntry>> found;
    tbb::parallel_for(size_t(0), listers.size(), [&](size_t i) {
        if (stopped()) return;
        const Lister& l = listers[i];
        const SeenFolder& top = top_ids[l.top];
        auto fd = open_path(tree.path(l.dir), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (!fd) return;
        std::vector<SeenEntry>& out = found.local();
        std::string name;
        struct statx st;
        tree.for_each_child(l.dir, [&](NodeId c) {
            if (!tree.node(c).is_dir()) return;
            name.assign(tree.name(c));
            // A name that now belongs to a file or a link is left out like one that is gone.
            if (::statx(fd->get(), name.c_str(), BY_NAME, SEEN_MASK, &st) != 0 || !S_ISDIR(st.stx_mode)) return;
            if (dev_of(st) == top.dev && mnt_id_of(st) == top.mnt_id) out.push_back(seen_entry(c, st));
        });
    });
    SeenIds out;
    // A cancelled run gives an empty record, not a partial one.
    if (stopped()) return out;
    size_t total = tops.size();
    for (const auto& v : found) total += v.size();
    out.entries.reserve(total);
    for (size_t t = 0; t < tops.size(); ++t)
        if (top_ok[t]) out.entries.push_back(top_entries[t]);
    for (const auto& v : found) out.entries.insert(out.entries.end(), v.begin(), v.end());
    // Must precede the loop below, which already looks members up through entry().
    std::sort(out.entries.begin(), out.entries.end(),
              [](const SeenEntry& a, const SeenEntry& b) { return a.node < b.node; });
    for (size_t i = 0; i < members.size(); ++i) {
        // Always an exact hit, since the outermost member is its own top: with tops 5 and 12, a
        // member under 12 gets index 1.
        const size_t t = static_cast<size_t>(std::lower_bound(tops.begin(), tops.end(), top_of[i]) - tops.begin());
        // An inner member has an entry only if it matched its top's device and mount, so the top's
        // values hold for it too.
        if (top_ok[t] && out.entry(members[i]))
            out.folders.push_back(SeenFolder{members[i], top_ids[t].dev, top_ids[t].mnt_id});
    }
    return out;
}

}  // namespace qorv
