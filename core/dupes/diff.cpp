/*
 * Compares two folders of the scanned tree by relative path, then pairs what is left over by
 * content, so a file whose path changed shows as moved rather than as missing on one side and new
 * on the other. Preparation builds the ignore set and copies the report's group numbers for files
 * under either folder into a shared context. Running it collects both sides into sorted maps,
 * settles equal paths, indexes B's leftovers by key and lets A's leftovers claim them. The tree
 * supplies names and most sizes; the disk is read for link targets and for files the report's
 * groups do not settle.
 */
#include "core/dupes/diff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <variant>

#include "core/dupes/files.h"

namespace qorv {

namespace {

std::string target_key(std::string_view t);

// Index into the report's file groups. Variant equality compares the alternative first, so a group
// key never equals a hash or link key.
struct GroupKey {
    uint32_t group;
    bool operator==(const GroupKey&) const = default;
};
struct HashKey {
    uint64_t size;
    Hash32 hash;
    bool operator==(const HashKey&) const = default;
};
struct LinkKey {
    std::string target;  // as target_key gives it
    bool operator==(const LinkKey&) const = default;
};
using Key = std::variant<GroupKey, HashKey, LinkKey>;

// Link targets compare as paths, component by component: "x//y", "x/./y" and "x/y/" are "x/y".
std::string target_key(std::string_view t) {
    // A leading slash is kept, so "/x" and "x" stay different; ".." is not resolved, so "x/../y"
    // stays as it is.
    std::string out = !t.empty() && t.front() == '/' ? "/" : "";
    size_t i = 0;
    // The last component sets e to the size and i one past it, which ends the loop; an empty
    // target passes once and gives "".
    while (i <= t.size()) {
        size_t e = t.find('/', i);
        if (e == std::string_view::npos) e = t.size();
        std::string_view c = t.substr(i, e - i);
        if (!c.empty() && c != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += c;
        }
        i = e + 1;
    }
    return out;
}

}  // namespace

// What one run works from. The tree is held by shared ownership, so it outlives the caller's
// reference; cancel stays null until run sets it, and hashing and the matching loops dereference
// it.
struct FolderCompare::Ctx {
    std::shared_ptr<const Tree> tree;
    std::unordered_map<NodeId, uint32_t> group_of;
    std::shared_ptr<const std::optional<GlobSet>> ignore;
    CancelFlag cancel;
    uint64_t hash_min_size = 0;
    NodeId a = 0;
    NodeId b = 0;

    // Maps each file and link below the folder to its path relative to it. Folders get no entry of
    // their own, so an empty folder makes no difference to the result.
    std::map<std::string, NodeId> collect(NodeId folder) const {
        std::map<std::string, NodeId> out;
        std::vector<std::pair<NodeId, std::string>> stack{{folder, std::string()}};
        while (!stack.empty()) {
            // The entry is moved out before the pop because the callback below pushes onto the
            // same stack, which may reallocate.
            auto [id, prefix] = std::move(stack.back());
            stack.pop_back();
            tree->for_each_child(id, [&](NodeId c) {
                const Node& n = tree->node(c);
                // A removed folder is not pushed, so its whole subtree is left out with it.
                if (n.has(REMOVED) || n.node_kind() == Kind::Other) return;
                std::string rel = prefix.empty() ? std::string(tree->name(c)) : prefix + "/" + std::string(tree->name(c));
                if (n.is_dir()) {
                    stack.emplace_back(c, std::move(rel));
                    return;
                }
                // Tested after the folder branch: ignore names drop files and links by their bare
                // name, while a folder with such a name is still entered.
                if (*ignore && (*ignore)->matches(tree->name(c))) return;
                out.emplace(std::move(rel), c);
            });
        }
        return out;
    }

    uint64_t size(NodeId id) const {
        const Node& n = tree->node(id);
        // A hard-linked file's sizes are held by its credited name, so a node with this flag asks
        // the disk instead; a failed lookup counts as 0 bytes.
        if (!n.has(HARDLINK_COUNTED)) return n.apparent_bytes;
        auto st = stat_path(tree->path(id));
        if (!st) return 0;
        return static_cast<uint64_t>(st->st_size);
    }

    // Hashes the whole content. A failed read and a cancelled one both come back as none.
    std::optional<Hash32> hash(NodeId id) const {
        auto h = full_hash(tree->path(id), cancel.get());
        if (!h) return std::nullopt;
        return h->hash;
    }

    bool needs_read(NodeId id, uint64_t sz) const {
        const Node& n = tree->node(id);
        // Files below the minimum or with either flag are not ordinary candidates of the duplicate
        // search, so having no group proves nothing about them. With a minimum of 4096, an
        // unflagged file of 100 bytes is read and one of 4096 is not.
        return sz < hash_min_size || n.has(UNREADABLE) || n.has(HARDLINK_COUNTED);
    }

    // The identity used to find moved entries: target for a link, group for a grouped file,
    // otherwise size and hash. None means it cannot be paired.
    std::optional<Key> key(NodeId id) const {
        if (tree->node(id).node_kind() == Kind::Symlink) {
            auto t = read_link(tree->path(id));
            if (!t) return std::nullopt;
            return Key{LinkKey{target_key(*t)}};
        }
        if (auto g = group_of.find(id); g != group_of.end()) return Key{GroupKey{g->second}};
        uint64_t sz = size(id);
        // A large unflagged file outside the groups has no copy known to the report, so it goes
        // without a key and without a read.
        if (!needs_read(id, sz)) return std::nullopt;
        auto h = hash(id);
        if (!h) return std::nullopt;
        return Key{HashKey{sz, *h}};
    }

    enum class Verdict { Same, Different, Unreadable };

    // Two entries at the same path: links by their targets, large unflagged files by the report's
    // groups, the others by their content, which is read.
    Verdict verdict(NodeId na, NodeId nb, uint64_t sa, uint64_t sb) const {
        const Node& xa = tree->node(na);
        const Node& xb = tree->node(nb);
        if (xa.kind != xb.kind) return Verdict::Different;
        if (xa.node_kind() == Kind::Symlink) {
            auto ta = read_link(tree->path(na)), tb = read_link(tree->path(nb));
            if (!ta || !tb) return Verdict::Unreadable;
            return target_key(*ta) == target_key(*tb) ? Verdict::Same : Verdict::Different;
        }
        // Unequal sizes settle the matter before anything is opened.
        if (sa != sb) return Verdict::Different;
        if (needs_read(na, sa) || needs_read(nb, sb)) {
            auto ha = hash(na), hb = hash(nb);
            if (!ha || !hb) return Verdict::Unreadable;
            return *ha == *hb ? Verdict::Same : Verdict::Different;
        }
        // Both must be in the same group: two files of equal size that are both ungrouped count as
        // different.
        auto ga = group_of.find(na), gb = group_of.find(nb);
        return ga != group_of.end() && gb != group_of.end() && ga->second == gb->second ? Verdict::Same
                                                                                        : Verdict::Different;
    }

    using Entries = std::map<std::string, NodeId>;
    using Unmatched = std::vector<std::pair<std::string, NodeId>>;

    // Compares the entries found at the same path on both sides, and takes them out of B; what A has
    // that B has not, in ascending byte order. False when cancelled.
    bool compare_same_paths(const Entries& A, Entries& B, FolderDiff& d, Unmatched& a_left) const {
        for (const auto& [rel, na] : A) {  // std::map: ascending byte order
            if (cancel->load()) return false;
            auto it = B.find(rel);
            if (it == B.end()) {
                a_left.emplace_back(rel, na);
                continue;
            }
            NodeId nb = it->second;
            // Erasing every path found on both sides leaves B holding just its own entries for the
            // key index.
            B.erase(it);
            uint64_t sa = size(na), sb = size(nb);
            const Verdict v = verdict(na, nb, sa, sb);
            if (v == Verdict::Same) {
                ++d.same_files;
                d.same_bytes += sa;
            } else {
                // An unreadable pair is counted and also listed as different, so it still shows up
                // in the result.
                if (v == Verdict::Unreadable) ++d.unreadable;
                d.different.push_back(DiffEntry{na, nb, sa, sb});
            }
        }
        return true;
    }

    // B's entries left by key, largest path first, so the back of each list is its smallest path; those
    // without a key (unreadable) apart.
    struct ByKey {
        std::vector<std::pair<Key, std::vector<NodeId>>> candidates;
        std::vector<NodeId> keyless;
    };
    ByKey index_by_key(const Entries& B) const {
        ByKey out;
        for (auto it = B.rbegin(); it != B.rend(); ++it) {
            auto k = key(it->second);
            if (!k) {
                out.keyless.push_back(it->second);
                continue;
            }
            auto slot = std::find_if(out.candidates.begin(), out.candidates.end(),
                                     [&](const auto& c) { return c.first == *k; });
            if (slot == out.candidates.end()) out.candidates.emplace_back(std::move(*k), std::vector<NodeId>{it->second});
            else slot->second.push_back(it->second);
        }
        return out;
    }

    // Each of A's entries left takes B's smallest path of the same key as moved, or is only in A. False
    // when cancelled.
    bool match_moved(const Unmatched& a_left, ByKey& b_left, FolderDiff& d) const {
        for (const auto& [rel, na] : a_left) {
            if (cancel->load()) return false;
            uint64_t sa = size(na);
            auto k = key(na);
            std::vector<NodeId>* list = nullptr;
            if (k) {
                auto slot = std::find_if(b_left.candidates.begin(), b_left.candidates.end(),
                                         [&](const auto& c) { return c.first == *k; });
                // A key stays in the index after its list has been used up, hence the check for an
                // empty list.
                if (slot != b_left.candidates.end() && !slot->second.empty()) list = &slot->second;
            }
            if (list) {
                // Taking the node off the list lets each B entry serve one move. If A has "a/f"
                // left and B has "x/f" and "y/f" of the same key, "a/f" pairs with "x/f" and "y/f"
                // ends up only in B.
                NodeId nb = list->back();
                list->pop_back();
                d.moved.push_back(DiffEntry{na, nb, sa, size(nb)});
            } else {
                d.only_a.push_back(DiffEntry{na, std::nullopt, sa, 0});
            }
        }
        return true;
    }

    // Each list largest first, then by node.
    static void sort_lists(FolderDiff& d) {
        auto order = [](const DiffEntry& x, const DiffEntry& y) {
            // The larger side decides: a pair of 10 and 4 bytes comes before one of 7 and 7. Ties
            // use A's node, or B's where there is no A.
            uint64_t mx = std::max(x.size_a, x.size_b), my = std::max(y.size_a, y.size_b);
            if (mx != my) return mx > my;
            return (x.a ? *x.a : *x.b) < (y.a ? *y.a : *y.b);
        };
        for (auto* list : {&d.different, &d.moved, &d.only_a, &d.only_b}) std::sort(list->begin(), list->end(), order);
    }

    // Equal paths must be settled first, or an unchanged file could be claimed as the target of a
    // move. Whatever the matching leaves in the index, keyed or not, is only in B.
    JobResult<FolderDiff> compare(NodeId a, NodeId b) const {
        FolderDiff d;
        d.a = a;
        d.b = b;
        auto A = collect(a);
        auto B = collect(b);
        Unmatched a_left;
        if (!compare_same_paths(A, B, d, a_left)) return Err{JobError::Cancelled};
        ByKey b_left = index_by_key(B);
        if (!match_moved(a_left, b_left, d)) return Err{JobError::Cancelled};
        for (NodeId nb : b_left.keyless) d.only_b.push_back(DiffEntry{std::nullopt, nb, 0, size(nb)});
        for (const auto& c : b_left.candidates)
            for (NodeId nb : c.second) d.only_b.push_back(DiffEntry{std::nullopt, nb, 0, size(nb)});
        sort_lists(d);
        return d;
    }
};

namespace {

// Climbs the parent links from the node; a folder counts as being under itself.
bool at_or_under(const Tree& tree, NodeId node, NodeId folder) {
    for (NodeId n = node; n != NO_NODE; n = tree.node(n).parent)
        if (n == folder) return true;
    return false;
}

}  // namespace

Result<FolderCompare, SysError> FolderCompare::prepare(std::shared_ptr<const Tree> tree, const DupeReport& report,
                                                      NodeId a, NodeId b, const DupeOptions& options) {
    auto ignore = build_ignore(options.ignore_names);
    if (!ignore) return Err{std::move(ignore).error()};
    auto ctx = std::make_shared<Ctx>();
    // Uses the tree, so it has to run before the pointer is moved into the context below. Groups
    // keep their index in the report; members outside both folders are skipped.
    for (uint32_t g = 0; g < report.files.size(); ++g)
        for (const Member& m : report.files[g].members)
            if (at_or_under(*tree, m.node, a) || at_or_under(*tree, m.node, b)) ctx->group_of[m.node] = g;
    ctx->tree = std::move(tree);
    ctx->ignore = std::make_shared<const std::optional<GlobSet>>(std::move(ignore).value());
    ctx->hash_min_size = options.hash_min_size;
    ctx->a = a;
    ctx->b = b;
    FolderCompare out;
    out.ctx_ = std::move(ctx);
    return out;
}

JobResult<FolderDiff> FolderCompare::run(const CancelFlag& cancel) && {
    // Takes the context out of the object, so a second run finds none and returns Panicked.
    std::shared_ptr<Ctx> ctx = std::move(ctx_);
    if (!ctx) return Err{JobError::Panicked};
    // A null flag is replaced by one that stays false, since the comparison loads it
    // unconditionally.
    ctx->cancel = cancel ? cancel : std::make_shared<std::atomic<bool>>(false);
    return ctx->compare(ctx->a, ctx->b);
}

// The report and options are used during preparation alone; the job captures just the prepared
// comparison, so neither has to outlive this call.
Result<Job<FolderDiff>, SysError> compare_folders(std::shared_ptr<const Tree> tree, const DupeReport& report,
                                                  NodeId a, NodeId b, const DupeOptions& options) {
    auto prepared = FolderCompare::prepare(std::move(tree), report, a, b, options);
    if (!prepared) return Err{std::move(prepared).error()};
    return Job<FolderDiff>::spawn("qorv-compare", [c = std::move(prepared).value()](ProgressSender,
                                                                                     CancelFlag cancel) mutable {
        return std::move(c).run(cancel);
    });
}

}  // namespace qorv
