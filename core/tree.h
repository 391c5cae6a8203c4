// The scanned disk tree: one flat array of fixed-size node records plus one buffer of raw name bytes.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/category.h"
#include "core/identity.h"

namespace qorv {

using NodeId = uint32_t;
inline constexpr NodeId NO_NODE = 0xFFFFFFFFu;

enum class Kind : uint8_t { Dir = 0, File = 1, Symlink = 2, Other = 3 };

enum class ErrorKind : uint8_t { PermissionDenied = 0, NotFound = 1, Changed = 2, Other = 3 };

// "PermissionDenied", "NotFound", "Changed", "Other".
const char* debug_name(ErrorKind kind);
// ENOENT -> NotFound, EACCES/EPERM -> PermissionDenied, anything else -> Other; the one mapping of the engine.
ErrorKind error_kind_from_errno(int err);

// Node flag bits; no other bit is defined.
inline constexpr uint8_t UNREADABLE = 0x01;
inline constexpr uint8_t HARDLINK_COUNTED = 0x02;
inline constexpr uint8_t OTHER_DEVICE = 0x04;
inline constexpr uint8_t ALREADY_SEEN = 0x08;
inline constexpr uint8_t REMOVED = 0x80;
// A file's category, from its name (category_of), as 1 + Category: the scan works it out on all its
// threads so that totals by category over a large folder need not look at every name again. 0: not
// kept (folders, trees no scan made). A node's name never changes, so neither does this.
inline constexpr uint8_t CATEGORY_BITS = 0x70;
inline constexpr uint8_t category_flags(Category c) { return static_cast<uint8_t>((static_cast<unsigned>(c) + 1) << 4); }

struct Node {
    uint64_t disk_bytes = 0;      // allocated: blocks * 512, directories include their children
    uint64_t apparent_bytes = 0;  // file length; directories: sum of children only
    NodeId parent = NO_NODE;
    NodeId first_child = 0;     // 0 when the node has no children
    uint32_t child_count = 0;   // removed children included
    uint32_t descendants = 0;   // live nodes below
    uint32_t name_offset = 0;
    uint16_t name_len = 0;
    uint8_t flags = 0;
    uint8_t kind = static_cast<uint8_t>(Kind::Dir);

    Kind node_kind() const { return static_cast<Kind>(kind); }
    bool is_dir() const { return node_kind() == Kind::Dir; }
    bool has(uint8_t flag) const { return (flags & flag) != 0; }
};
static_assert(sizeof(Node) == 40, "Node must stay a 40-byte record");
static_assert(std::is_trivially_copyable_v<Node>);

// An entry's inode and 24-bit birth stamp (core/identity.h) as the scan read it, kept beside its node so that
// Node stays 40 bytes; 12 bytes. All zero: not known (its metadata could not be read).
struct NodeIdent {
    uint32_t ino_lo = 0;
    uint32_t ino_hi = 0;
    uint32_t born = 0;

    static NodeIdent of(uint64_t ino, uint32_t born) {
        return NodeIdent{static_cast<uint32_t>(ino), static_cast<uint32_t>(ino >> 32), born};
    }
    uint64_t ino() const { return uint64_t{ino_hi} << 32 | ino_lo; }
    bool operator==(const NodeIdent&) const = default;
};
static_assert(sizeof(NodeIdent) == 12);

// A scan root as the scan started on it: the device every entry below it lies on (the scan stays on one
// file system), and its path resolved then, links and all, so that a move reaches the folder scanned and
// not one a link put into that path since leads to.
struct ScanRoot {
    NodeId node = NO_NODE;  // a child of node 0
    uint64_t dev = 0;
    std::string resolved;
    bool operator==(const ScanRoot&) const = default;
};

// A file the scan found linked two or more times, by (device, inode): where a graft looks for the other
// names of a file it brings, so that the file stays credited to one name only.
struct LinkedInode {
    uint64_t dev = 0;
    uint64_t ino = 0;
    auto operator<=>(const LinkedInode&) const = default;
};

struct NodeError {
    NodeId node;
    ErrorKind kind;
};

enum class ReplaceError : uint8_t { NotOneRoot = 0, NotDirectory = 1 };
// "rescan must have exactly one root" / "only directories can be rescanned".
const char* to_string(ReplaceError e);

struct KindCounts {
    uint64_t files = 0;
    uint64_t dirs = 0;
    uint64_t symlinks = 0;
    uint64_t others = 0;
    bool operator==(const KindCounts&) const = default;
};

using CategoryTotals = std::array<uint64_t, CATEGORY_COUNT>;
// The totals of the large folders a call of Tree::category_totals summed, for the next calls on the
// same tree: a folder met again is looked up, not walked. Valid only while the tree is unchanged; the
// holder clears it before the tree changes. A few hundred entries on millions of nodes.
using CategoryTotalsMemo = std::unordered_map<NodeId, CategoryTotals>;

// A data-model limit was hit (32-bit ids or offsets). Thrown where the program must stop the work;
// a job maps it to JobError::Panicked after writing what() to standard error.
class LimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest node count and name offset a graft may produce: the 32-bit ids and offsets. Real folders never
// come near them; tests pass smaller values to reach the limit failures.
struct GraftLimits {
    uint64_t max_nodes = UINT32_MAX;
    uint64_t max_name_offset = UINT32_MAX;
};

// An element a container is to make room for without writing it (see Unfilled::append).
struct Unfilled {
    // Grows v by n elements left as the memory held them, for a caller that writes every one of them
    // itself: the scan fills its arrays from many threads, and a resize would first write each element on
    // one. Only trivially copyable elements, which nothing has to construct.
    template <class V>
    static void append(V& v, size_t n) {
        static_assert(std::is_trivially_copyable_v<typename V::value_type>);
        if (v.capacity() - v.size() < n) v.reserve(std::max(v.size() + n, 2 * v.capacity()));
        for (size_t i = 0; i < n; ++i) v.emplace_back(Unfilled{});
    }
};

// The standard allocator, but an element "constructed" from Unfilled is left as the memory held it.
template <class T>
struct FillableAlloc : std::allocator<T> {
    using std::allocator<T>::allocator;
    FillableAlloc() = default;
    template <class U>
    FillableAlloc(const FillableAlloc<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = FillableAlloc<U>;
    };
    template <class U>
    void construct(U*, Unfilled) noexcept {}
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

class Tree;

// What the disk holds now at the path of a name of a file linked more than once: the file still (and its
// sizes), nothing, another entry, or unknown (it could not be read).
struct NameState {
    enum class Is : uint8_t { Same, Gone, Other, Unknown };
    Is is = Is::Unknown;
    uint64_t disk = 0;
    uint64_t apparent = 0;
};
using NameReader = NameState (*)(const Tree& tree, NodeId id);
// Reads the node's path without following a link and compares what is there with its identity.
NameState read_name(const Tree& tree, NodeId id);

class Tree {
public:
    std::vector<Node, FillableAlloc<Node>> nodes;
    std::string names;  // raw bytes, back to back
    std::vector<NodeError> errors;
    uint64_t files = 0;
    uint64_t dirs = 0;
    uint64_t symlinks = 0;
    uint64_t others = 0;
    uint64_t error_count = 0;  // always errors.size()
    // A scanned tree's identities: idents[id] for every node (node 0's all zero), and one record per root.
    // Both empty for a tree that no scan made (tests build such trees); grafts keep them in step.
    std::vector<NodeIdent, FillableAlloc<NodeIdent>> idents;
    std::vector<ScanRoot> scan_roots;
    // Every file the scans of this tree found linked more than once, ascending and unique; a graft adds
    // its own. It may name files the tree no longer holds. Empty for a tree no scan made.
    std::vector<LinkedInode> linked;

    // A tree holding only node 0 (the synthetic root).
    static Tree empty();
    // A deep copy with room for a graft of `fresh` (no reallocation while grafting it): the copy-on-write
    // copy before a rescan's graft. Cost: one pass over nodes and names, as a plain copy.
    Tree copy_for_graft(const Tree& fresh) const;

    uint32_t size() const { return static_cast<uint32_t>(nodes.size()); }
    const Node& node(NodeId id) const { return nodes[id]; }
    std::string_view name(NodeId id) const {
        const Node& n = nodes[id];
        return std::string_view(names).substr(n.name_offset, n.name_len);
    }
    // The node's identity as the scan read it (the device its root's); nullopt when the tree records none.
    // Cost: O(depth) to find the root.
    std::optional<Identity> identity(NodeId id) const;
    // The record of the root that id lies below (or is); nullptr when there is none. Cost: O(depth).
    const ScanRoot* scan_root(NodeId id) const;

    // For files, links and others the category of the name; directories have none.
    std::optional<Category> category(NodeId id) const;

    // Live children in range order (REMOVED skipped). Cost: O(child_count).
    std::vector<NodeId> children(NodeId id) const;
    // Calls f(child) for each non-removed child, without allocating.
    template <class F>
    void for_each_child(NodeId id, F&& f) const {
        const Node& n = nodes[id];
        if (n.child_count == 0) return;
        for (NodeId c = n.first_child, end = n.first_child + n.child_count; c < end; ++c)
            if (!nodes[c].has(REMOVED)) f(c);
    }

    // a lies strictly above b. Cost: O(depth of b).
    bool is_ancestor(NodeId a, NodeId b) const;
    // Neither the node nor any ancestor is REMOVED, and the node is still in its parent's child range
    // (nodes orphaned by a graft are not). Cost: O(depth).
    bool is_live(NodeId id) const;

    // Full path with path-joining rules; node 0 gives "". Raw bytes.
    std::string path(NodeId id) const;

    // The node itself plus every node reached through children(), counted by kind.
    KindCounts subtree_stats(NodeId id) const;
    // Allocated bytes of non-directories below (and including) id, by category. Cost: O(subtree), large
    // folders split among the threads of the process's shared pool; the category a scan kept is read
    // instead of the name.
    CategoryTotals category_totals(NodeId id) const;
    // The same, reading and filling `memo` on the way: on a tree whose large folders are all in it, the
    // cost falls to the folders below id too small to be kept.
    CategoryTotals category_totals(NodeId id, CategoryTotalsMemo& memo) const;

    // Drops the errors of the node and of every node below it. Cost: the subtree, and the errors once.
    void drop_errors_below(NodeId id);
    // Marks a live subtree as gone and fixes the ancestor chain and counters. Node 0 or an already
    // removed node: nothing happens. A file linked more than once whose credited name goes is credited
    // to its first live name left, by path, as a scan of the tree credits it; the folders above follow.
    void remove(NodeId id);
    // The same for each node of the list, none below another; the errors and the credits are dealt with
    // once for all. Cost: the subtrees, the ancestors of each, the errors once, and one pass over the
    // identities when a credited name of a file linked more than once goes.
    void remove(std::span<const NodeId> ids);
    // Grafts a fresh single-root scan of target's path in place of target's contents: appends fresh's nodes
    // and names, then walks the old contents once and the ancestor chain. A file linked more than once that
    // the graft brings or drops is then credited to one name across the tree, as a whole scan would (see
    // core/tree_links.h; one more pass over the identities when there is one). nullopt on success; on a
    // ReplaceError nothing changed. Past the limits it throws LimitError ("more than 4 billion entries",
    // "name buffer exceeds 4 GiB"), also leaving the tree unchanged. The fresh root may be of any kind (a
    // folder replaced by a link stays a link); target takes it. The other names of a linked file the graft
    // brings or drops are read through `read`, and those gone from disk are removed.
    std::optional<ReplaceError> replace_subtree(NodeId target, const Tree& fresh, const GraftLimits& limits = {},
                                                NameReader read = read_name);
    // The refusals replace_subtree would give, without changing anything: lets a holder skip its
    // copy-on-write copy for a graft that cannot happen. Optionally yields the fresh root.
    std::optional<ReplaceError> check_replace(NodeId target, const Tree& fresh, NodeId* fresh_root = nullptr) const;
};

}  // namespace qorv
