#include "core/tree_links.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qorv {
namespace {

// The scan counts links among regular and special files only; an unreadable entry has no identity.
bool may_be_link(const Node& n) {
    return (n.node_kind() == Kind::File || n.node_kind() == Kind::Other) && !n.has(UNREADABLE);
}

bool listed(const std::vector<LinkedInode>& linked, uint64_t dev, uint64_t ino) {
    return std::binary_search(linked.begin(), linked.end(), LinkedInode{dev, ino});
}

// Names from the root's down: the order in which the scan credits a file's links.
std::vector<std::string_view> parts(const Tree& tree, NodeId id) {
    std::vector<std::string_view> out;
    for (NodeId cur = id; cur != 0 && cur != NO_NODE; cur = tree.node(cur).parent) out.push_back(tree.name(cur));
    std::reverse(out.begin(), out.end());
    return out;
}

struct KeyHash {
    size_t operator()(const NodeIdent& k) const { return std::hash<uint64_t>{}(k.ino() * 0x9e3779b97f4a7c15ull ^ k.born); }
};

struct Names {
    std::vector<NodeId> live;     // every live name, the graft's and those outside
    NodeId dropped = NO_NODE;     // a credited name the graft orphaned
};

// Gives one name new sizes; each folder above moves by the difference, stopping at 0.
void set_sizes(Tree& tree, NodeId id, uint64_t disk, uint64_t apparent) {
    Node& n = tree.nodes[id];
    const uint64_t old_disk = n.disk_bytes, old_apparent = n.apparent_bytes;
    n.disk_bytes = disk;
    n.apparent_bytes = apparent;
    for (NodeId p = n.parent; p != NO_NODE; p = tree.nodes[p].parent) {
        Node& a = tree.nodes[p];
        a.disk_bytes = (a.disk_bytes > old_disk ? a.disk_bytes - old_disk : 0) + disk;
        a.apparent_bytes = (a.apparent_bytes > old_apparent ? a.apparent_bytes - old_apparent : 0) + apparent;
    }
}

void merge_linked(Tree& tree, const Tree& fresh) {
    if (fresh.linked.empty()) return;
    const size_t mid = tree.linked.size();
    tree.linked.insert(tree.linked.end(), fresh.linked.begin(), fresh.linked.end());
    std::inplace_merge(tree.linked.begin(), tree.linked.begin() + static_cast<std::ptrdiff_t>(mid), tree.linked.end());
    tree.linked.erase(std::unique(tree.linked.begin(), tree.linked.end()), tree.linked.end());
}

// The graft's own credited name first (its sizes are the newest), then one outside, then the dropped one.
NodeId sized_by(const Tree& tree, const Names& names, NodeId first_new) {
    NodeId outside = NO_NODE;
    for (NodeId x : names.live) {
        if (tree.node(x).has(HARDLINK_COUNTED)) continue;
        if (x >= first_new) return x;
        if (outside == NO_NODE) outside = x;
    }
    return outside != NO_NODE ? outside : names.dropped;
}

void credit_first(Tree& tree, const Names& names, NodeId first_new) {
    if (names.live.empty()) return;  // none of its names is left in the tree
    const NodeId sized = sized_by(tree, names, first_new);
    if (sized == NO_NODE) return;
    const uint64_t disk = tree.node(sized).disk_bytes, apparent = tree.node(sized).apparent_bytes;
    const NodeId first = *std::min_element(names.live.begin(), names.live.end(),
                                           [&](NodeId a, NodeId b) { return parts(tree, a) < parts(tree, b); });
    for (NodeId x : names.live) {
        const bool credited = x == first;
        if (credited) {
            tree.nodes[x].flags &= static_cast<uint8_t>(~HARDLINK_COUNTED);
            set_sizes(tree, x, disk, apparent);
        } else {
            tree.nodes[x].flags |= HARDLINK_COUNTED;
            set_sizes(tree, x, 0, 0);
        }
    }
}

}  // namespace

std::vector<NodeId> credited_links_below(const Tree& tree, NodeId target) {
    std::vector<NodeId> out;
    const ScanRoot* root = tree.scan_root(target);
    if (tree.linked.empty() || !root || tree.idents.size() != tree.size()) return out;
    std::vector<NodeId> stack{target};
    while (!stack.empty()) {
        const NodeId cur = stack.back();
        stack.pop_back();
        tree.for_each_child(cur, [&](NodeId c) {
            const Node& n = tree.node(c);
            if (n.is_dir()) {
                stack.push_back(c);
            } else if (may_be_link(n) && !n.has(HARDLINK_COUNTED) && listed(tree.linked, root->dev, tree.idents[c].ino())) {
                out.push_back(c);
            }
        });
    }
    return out;
}

void recredit_links(Tree& tree, NodeId target, const Tree& fresh, NodeId first_new, const std::vector<NodeId>& dropped) {
    const ScanRoot* root = tree.scan_root(target);
    if (root && tree.idents.size() == tree.size()) {
        const uint64_t dev = root->dev;
        std::unordered_map<NodeIdent, Names, KeyHash> files;
        // A grafted node of another device carries no identity (ino 0), so it never matches.
        for (NodeId x = first_new; x < tree.size(); ++x) {
            const uint64_t ino = tree.idents[x].ino();
            if (ino != 0 && may_be_link(tree.node(x)) && (listed(fresh.linked, dev, ino) || listed(tree.linked, dev, ino)))
                files[tree.idents[x]].live.push_back(x);
        }
        for (NodeId x : dropped) files[tree.idents[x]].dropped = x;
        if (!files.empty()) {
            std::unordered_set<uint64_t> inos;
            for (const auto& [key, names] : files) inos.insert(key.ino());
            // The names outside: the old contents below target are orphans now, so liveness leaves them out.
            for (NodeId x = 1; x < first_new; ++x) {
                if (!inos.count(tree.idents[x].ino())) continue;
                auto it = files.find(tree.idents[x]);
                if (it == files.end() || !may_be_link(tree.node(x)) || !tree.is_live(x)) continue;
                const ScanRoot* at = tree.scan_root(x);
                if (at && at->dev == dev) it->second.live.push_back(x);
            }
            for (const auto& [key, names] : files) credit_first(tree, names, first_new);
        }
    }
    merge_linked(tree, fresh);
}

}  // namespace qorv
