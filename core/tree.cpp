#include "core/tree.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "core/tree_links.h"

namespace qorv {
namespace {

uint64_t sub_clamped(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

template <class U>
U add_signed_clamped(U value, int64_t delta) {
    int64_t r = static_cast<int64_t>(value) + delta;
    if (r < 0) return 0;
    if (static_cast<uint64_t>(r) > std::numeric_limits<U>::max()) return std::numeric_limits<U>::max();
    return static_cast<U>(r);
}

// Signed difference of two unsigned values that may each exceed INT64_MAX in theory; sizes never do.
int64_t diff(uint64_t after, uint64_t before) {
    return after >= before ? static_cast<int64_t>(after - before) : -static_cast<int64_t>(before - after);
}

}  // namespace

const char* debug_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::PermissionDenied: return "PermissionDenied";
        case ErrorKind::NotFound: return "NotFound";
        case ErrorKind::Changed: return "Changed";
        case ErrorKind::Other: break;
    }
    return "Other";
}

ErrorKind error_kind_from_errno(int err) {
    if (err == ENOENT) return ErrorKind::NotFound;
    if (err == EACCES || err == EPERM) return ErrorKind::PermissionDenied;
    return ErrorKind::Other;
}

const char* to_string(ReplaceError e) {
    return e == ReplaceError::NotOneRoot ? "rescan must have exactly one root" : "only directories can be rescanned";
}

Tree Tree::empty() {
    Tree t;
    t.nodes.push_back(Node{});
    return t;
}

Tree Tree::copy_for_graft(const Tree& fresh) const {
    Tree t;
    t.nodes.reserve(nodes.size() + fresh.nodes.size());
    t.nodes.assign(nodes.begin(), nodes.end());
    t.names.reserve(names.size() + fresh.names.size());
    t.names.assign(names);
    t.errors.reserve(errors.size() + fresh.errors.size());
    t.errors.assign(errors.begin(), errors.end());
    t.files = files;
    t.dirs = dirs;
    t.symlinks = symlinks;
    t.others = others;
    t.error_count = error_count;
    if (!idents.empty()) {
        t.idents.reserve(idents.size() + fresh.nodes.size());
        t.idents.assign(idents.begin(), idents.end());
    }
    t.scan_roots = scan_roots;
    t.linked = linked;
    return t;
}

const ScanRoot* Tree::scan_root(NodeId id) const {
    if (id == 0 || id >= nodes.size()) return nullptr;
    NodeId root = id;
    while (nodes[root].parent != 0) {
        if (nodes[root].parent == NO_NODE) return nullptr;
        root = nodes[root].parent;
    }
    for (const ScanRoot& r : scan_roots)
        if (r.node == root) return &r;
    return nullptr;
}

std::optional<Identity> Tree::identity(NodeId id) const {
    if (id >= idents.size()) return std::nullopt;
    const ScanRoot* root = scan_root(id);
    if (!root) return std::nullopt;
    return Identity{root->dev, idents[id].ino(), idents[id].born};
}

std::optional<Category> Tree::category(NodeId id) const {
    const Node& n = nodes[id];
    if (n.is_dir()) return std::nullopt;
    if (const unsigned kept = (n.flags & CATEGORY_BITS) >> 4; kept != 0) return static_cast<Category>(kept - 1);
    return category_of(name(id));
}

std::vector<NodeId> Tree::children(NodeId id) const {
    std::vector<NodeId> out;
    out.reserve(nodes[id].child_count);
    for_each_child(id, [&](NodeId c) { out.push_back(c); });
    return out;
}

bool Tree::is_ancestor(NodeId a, NodeId b) const {
    for (NodeId p = nodes[b].parent; p != NO_NODE; p = nodes[p].parent)
        if (p == a) return true;
    return false;
}

bool Tree::is_live(NodeId id) const {
    for (NodeId cur = id;;) {
        const Node& n = nodes[cur];
        if (n.has(REMOVED)) return false;
        if (n.parent == NO_NODE) return cur == 0;
        const Node& p = nodes[n.parent];
        if (p.child_count == 0 || cur < p.first_child || cur >= p.first_child + p.child_count) return false;
        cur = n.parent;
    }
}

std::string Tree::path(NodeId id) const {
    std::vector<NodeId> chain;
    for (NodeId cur = id; cur != 0 && cur != NO_NODE; cur = nodes[cur].parent) chain.push_back(cur);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::string_view part = name(*it);
        if (!part.empty() && part.front() == '/') {
            out.assign(part);
        } else {
            if (!out.empty() && out.back() != '/') out.push_back('/');
            out.append(part);
        }
    }
    return out;
}

KindCounts Tree::subtree_stats(NodeId id) const {
    KindCounts c;
    std::vector<NodeId> stack{id};
    while (!stack.empty()) {
        NodeId cur = stack.back();
        stack.pop_back();
        switch (nodes[cur].node_kind()) {
            case Kind::Dir: ++c.dirs; break;
            case Kind::File: ++c.files; break;
            case Kind::Symlink: ++c.symlinks; break;
            case Kind::Other: ++c.others; break;
        }
        for_each_child(cur, [&](NodeId ch) { stack.push_back(ch); });
    }
    return c;
}

namespace {

// Below this many nodes a folder's totals are summed on the calling thread: handing it out costs more.
// Folders from this size on are the ones a memo keeps.
constexpr uint32_t SHARED_TOTALS_FROM = 1u << 14;

// A memo shared by the threads of one call; lookups and stores are rare (large folders only).
struct SharedMemo {
    CategoryTotalsMemo* memo = nullptr;
    std::mutex mutex;

    std::optional<CategoryTotals> find(NodeId id) {
        if (!memo) return std::nullopt;
        std::lock_guard lock(mutex);
        auto it = memo->find(id);
        return it == memo->end() ? std::nullopt : std::optional(it->second);
    }
    void store(NodeId id, const CategoryTotals& totals) {
        if (!memo) return;
        std::lock_guard lock(mutex);
        memo->insert_or_assign(id, totals);
    }
};

void add(CategoryTotals& to, const CategoryTotals& from) {
    for (size_t i = 0; i < to.size(); ++i) to[i] += from[i];
}

void add_category_totals(const Tree& t, NodeId id, CategoryTotals& totals, SharedMemo& memo) {
    std::vector<NodeId> stack{id};
    while (!stack.empty()) {
        const NodeId cur = stack.back();
        stack.pop_back();
        const Node& n = t.node(cur);
        if (!n.is_dir()) {
            totals[static_cast<size_t>(*t.category(cur))] += n.disk_bytes;
        } else if (n.descendants >= SHARED_TOTALS_FROM && n.child_count > 1) {
            if (const auto known = memo.find(cur)) {
                add(totals, *known);
                continue;
            }
            // A large folder: its children are summed side by side, each large one split again in turn.
            const CategoryTotals below = tbb::parallel_reduce(
                tbb::blocked_range<NodeId>(n.first_child, n.first_child + n.child_count, 1), CategoryTotals{},
                [&t, &memo](const tbb::blocked_range<NodeId>& r, CategoryTotals part) {
                    for (NodeId c = r.begin(); c != r.end(); ++c)
                        if (!t.node(c).has(REMOVED)) add_category_totals(t, c, part, memo);
                    return part;
                },
                [](CategoryTotals x, const CategoryTotals& y) {
                    add(x, y);
                    return x;
                });
            memo.store(cur, below);
            add(totals, below);
        } else {
            t.for_each_child(cur, [&](NodeId ch) { stack.push_back(ch); });
        }
    }
}

}  // namespace

CategoryTotals Tree::category_totals(NodeId id) const {
    CategoryTotals totals{};
    SharedMemo none;
    add_category_totals(*this, id, totals, none);
    return totals;
}

CategoryTotals Tree::category_totals(NodeId id, CategoryTotalsMemo& memo) const {
    CategoryTotals totals{};
    SharedMemo shared{&memo, {}};
    add_category_totals(*this, id, totals, shared);
    return totals;
}

namespace {

// The node and every node reached below it, appended to `out`.
std::vector<NodeId> subtree_ids(const Tree& t, NodeId id, std::vector<NodeId> out = {}) {
    std::vector<NodeId> stack{id};
    while (!stack.empty()) {
        const NodeId cur = stack.back();
        stack.pop_back();
        out.push_back(cur);
        t.for_each_child(cur, [&](NodeId c) { stack.push_back(c); });
    }
    return out;
}

// Drops the errors on the nodes listed: through one bit per node of the tree when they are many, else
// through the list sorted, so that neither a large subtree nor a long list of small ones costs more than
// about a pass over each.
void drop_errors_of(std::vector<NodeError>& errors, std::vector<NodeId>& ids, size_t tree_size) {
    if (ids.size() > tree_size / 64) {
        std::vector<bool> in(tree_size, false);
        for (NodeId id : ids) in[id] = true;
        std::erase_if(errors, [&](const NodeError& e) { return e.node < tree_size && in[e.node]; });
        return;
    }
    std::sort(ids.begin(), ids.end());
    std::erase_if(errors, [&](const NodeError& e) { return std::binary_search(ids.begin(), ids.end(), e.node); });
}

}  // namespace

// Up to this many errors, a removal looks up each one's chain instead of listing the subtrees' nodes.
constexpr size_t FEW_ERRORS = 256;

void Tree::drop_errors_below(NodeId id) {
    if (errors.empty()) return;
    std::vector<NodeId> ids = subtree_ids(*this, id);
    drop_errors_of(errors, ids, nodes.size());
    error_count = errors.size();
}

void Tree::remove(NodeId id) { remove(std::span<const NodeId>(&id, 1)); }

void Tree::remove(std::span<const NodeId> ids) {
    std::vector<NodeId> below;  // every node of the subtrees, for the errors
    std::vector<NodeId> links;  // names of files linked more than once among them
    for (NodeId id : ids) {
        Node& n = nodes[id];
        if (n.parent == NO_NODE || n.has(REMOVED)) continue;
        const KindCounts c = subtree_stats(id);
        files = sub_clamped(files, c.files);
        dirs = sub_clamped(dirs, c.dirs);
        symlinks = sub_clamped(symlinks, c.symlinks);
        others = sub_clamped(others, c.others);
        if (errors.size() > FEW_ERRORS) below = subtree_ids(*this, id, std::move(below));
        if (!linked.empty()) {
            const std::vector<NodeId> here = linked_names_below(*this, id);
            links.insert(links.end(), here.begin(), here.end());
        }
        n.flags |= REMOVED;
        const uint64_t disk = n.disk_bytes, apparent = n.apparent_bytes;
        const uint64_t gone = uint64_t{n.descendants} + 1;
        for (NodeId p = n.parent; p != NO_NODE; p = nodes[p].parent) {
            Node& a = nodes[p];
            a.disk_bytes = sub_clamped(a.disk_bytes, disk);
            a.apparent_bytes = sub_clamped(a.apparent_bytes, apparent);
            a.descendants = static_cast<uint32_t>(sub_clamped(a.descendants, gone));
        }
    }
    if (!below.empty()) {
        drop_errors_of(errors, below, nodes.size());
    } else if (!errors.empty()) {
        // A few: each looks up its chain for a removed node, which only the subtrees just removed hold.
        std::erase_if(errors, [&](const NodeError& e) {
            for (NodeId a = e.node; a != NO_NODE; a = nodes[a].parent)
                if (nodes[a].has(REMOVED)) return true;
            return false;
        });
    }
    error_count = errors.size();
    // The other names of a file stay on disk: one of them now holds what the name that went held.
    pass_credits(*this, links);
}

std::optional<ReplaceError> Tree::check_replace(NodeId target, const Tree& fresh, NodeId* fresh_root_out) const {
    // A default-constructed tree lacks even node 0, so it has no root either.
    if (fresh.nodes.empty()) return ReplaceError::NotOneRoot;
    NodeId fresh_root = NO_NODE;
    uint32_t live_roots = 0;
    fresh.for_each_child(0, [&](NodeId c) {
        ++live_roots;
        fresh_root = c;
    });
    if (live_roots != 1) return ReplaceError::NotOneRoot;
    if (!nodes[target].is_dir()) return ReplaceError::NotDirectory;
    if (fresh_root_out) *fresh_root_out = fresh_root;
    return std::nullopt;
}

std::optional<ReplaceError> Tree::replace_subtree(NodeId target, const Tree& fresh, const GraftLimits& limits,
                                                  NameReader read) {
    NodeId fresh_root = NO_NODE;
    if (auto refused = check_replace(target, fresh, &fresh_root)) return refused;

    const uint64_t n_before = nodes.size();
    const uint64_t b_before = names.size();
    const uint64_t added = fresh.nodes.size() - 2;
    if (n_before > limits.max_nodes || n_before + added > limits.max_nodes)
        throw LimitError("more than 4 billion entries");
    // Read while target still holds its old contents.
    const std::vector<NodeId> dropped_links = linked_names_below(*this, target);

    // Fresh ids: the root maps to target and the others follow the current end in order, skipping node 0
    // and the root; for a scanner's tree (root at 1) that is x -> x + N - 2. Removed sibling roots of fresh
    // hang below target, outside its child range, so they stay unreachable like any orphan.
    auto map = [&](NodeId x) -> NodeId {
        if (x == fresh_root || x == 0) return target;
        return static_cast<NodeId>(x + n_before - (x < fresh_root ? 1 : 2));
    };

    // Append first: only here can a name offset turn out too large, and cutting the arrays back to their
    // old length undoes everything done so far.
    try {
        names.append(fresh.names);
        nodes.reserve(n_before + added);
        // Identities stay one per node. A fresh tree without any (only tests build such) leaves its nodes
        // unknown: all zero, which no entry on disk matches, so a move of them refuses.
        const bool keep_idents = idents.size() == n_before;
        // Nor does one of another device (a mount there since): the device recorded is the root's.
        const ScanRoot* here = scan_root(target);
        const ScanRoot* there = fresh.scan_root(fresh_root);
        const bool fresh_idents =
            fresh.idents.size() == fresh.nodes.size() && here && there && here->dev == there->dev;
        if (keep_idents) idents.reserve(n_before + added);
        for (NodeId x = 1; x < fresh.size(); ++x) {
            if (x == fresh_root) continue;
            Node n = fresh.nodes[x];
            n.parent = map(n.parent);
            n.first_child = n.child_count > 0 ? map(n.first_child) : 0;
            const uint64_t off = b_before + n.name_offset;
            if (off > limits.max_name_offset) throw LimitError("name buffer exceeds 4 GiB");
            n.name_offset = static_cast<uint32_t>(off);
            nodes.push_back(n);
            if (keep_idents) idents.push_back(fresh_idents ? fresh.idents[x] : NodeIdent{});
        }
        if (keep_idents) idents[target] = fresh_idents ? fresh.idents[fresh_root] : NodeIdent{};
    } catch (...) {
        nodes.resize(n_before);
        names.resize(b_before);
        if (idents.size() > n_before) idents.resize(n_before);
        throw;
    }

    // The old contents leave the counters and the error list; target still points at them here.
    const KindCounts old = subtree_stats(target);
    files = sub_clamped(files, old.files);
    dirs = sub_clamped(dirs, old.dirs);  // target too: it takes the fresh root's kind
    symlinks = sub_clamped(symlinks, old.symlinks);
    others = sub_clamped(others, old.others);
    drop_errors_below(target);

    const Node fr = fresh.nodes[fresh_root];
    Node& t = nodes[target];
    const int64_t d_disk = diff(fr.disk_bytes, t.disk_bytes);
    const int64_t d_apparent = diff(fr.apparent_bytes, t.apparent_bytes);
    const int64_t d_desc = static_cast<int64_t>(fr.descendants) - static_cast<int64_t>(t.descendants);
    t.first_child = fr.child_count > 0 ? map(fr.first_child) : 0;
    t.child_count = fr.child_count;
    t.disk_bytes = fr.disk_bytes;
    t.apparent_bytes = fr.apparent_bytes;
    t.descendants = fr.descendants;
    t.flags = fr.flags;
    t.kind = fr.kind;

    for (NodeId p = t.parent; p != NO_NODE; p = nodes[p].parent) {
        Node& a = nodes[p];
        a.disk_bytes = add_signed_clamped(a.disk_bytes, d_disk);
        a.apparent_bytes = add_signed_clamped(a.apparent_bytes, d_apparent);
        a.descendants = add_signed_clamped(a.descendants, d_desc);
    }

    files += fresh.files;
    dirs += fresh.dirs;
    symlinks += fresh.symlinks;
    others += fresh.others;
    errors.reserve(errors.size() + fresh.errors.size());
    for (const NodeError& e : fresh.errors) errors.push_back(NodeError{map(e.node), e.kind});
    error_count = errors.size();
    // The fresh scan saw only the names inside target: one file is credited once across the whole tree.
    const std::vector<NodeId> gone = recredit_links(*this, target, fresh, static_cast<NodeId>(n_before), dropped_links, read);
    remove(gone);
    return std::nullopt;
}

}  // namespace qorv
