#include "core/tree_links.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/identity.h"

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

// One file: its root's device with the inode and birth stamp the scan read.
struct Key {
    uint64_t dev = 0;
    NodeIdent ident;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        return std::hash<uint64_t>{}((k.ident.ino() * 0x9e3779b97f4a7c15ull) ^ k.ident.born ^ (k.dev << 32));
    }
};

struct Names {
    std::vector<NodeId> live;     // every live name, the graft's and those outside
    NodeId dropped = NO_NODE;     // a credited name that left the tree
    bool read = false;            // the sizes below were read from disk through a name outside
    uint64_t disk = 0, apparent = 0;
};

using Files = std::unordered_map<Key, Names, KeyHash>;

std::optional<Key> key_of(const Tree& tree, NodeId x) {
    const ScanRoot* root = tree.scan_root(x);
    if (!root || tree.idents[x].ino() == 0) return std::nullopt;
    return Key{root->dev, tree.idents[x]};
}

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

void uncredit(Tree& tree, NodeId x) {
    tree.nodes[x].flags |= HARDLINK_COUNTED;
    set_sizes(tree, x, 0, 0);
}

void merge_linked(Tree& tree, const Tree& fresh) {
    if (fresh.linked.empty()) return;
    const size_t mid = tree.linked.size();
    tree.linked.insert(tree.linked.end(), fresh.linked.begin(), fresh.linked.end());
    std::inplace_merge(tree.linked.begin(), tree.linked.begin() + static_cast<std::ptrdiff_t>(mid), tree.linked.end());
    tree.linked.erase(std::unique(tree.linked.begin(), tree.linked.end()), tree.linked.end());
}

// Adds the live names before `limit` of the files in `files`, found by identity.
void add_live_names(const Tree& tree, Files& files, NodeId limit) {
    std::unordered_set<uint64_t> inos;
    for (const auto& [key, names] : files) inos.insert(key.ident.ino());
    for (NodeId x = 1; x < limit; ++x) {
        if (!inos.count(tree.idents[x].ino()) || !may_be_link(tree.node(x))) continue;
        const std::optional<Key> key = key_of(tree, x);
        if (!key) continue;
        auto it = files.find(*key);
        if (it != files.end() && tree.is_live(x)) it->second.live.push_back(x);
    }
}

// The graft's own credited name first (its sizes are the newest), then what was read outside, then a
// credited name outside, then the dropped one.
std::optional<std::pair<uint64_t, uint64_t>> sizes_of(const Tree& tree, const Names& names, NodeId first_new) {
    NodeId outside = NO_NODE;
    for (NodeId x : names.live) {
        if (tree.node(x).has(HARDLINK_COUNTED)) continue;
        if (x >= first_new) return std::pair{tree.node(x).disk_bytes, tree.node(x).apparent_bytes};
        if (outside == NO_NODE) outside = x;
    }
    if (names.read) return std::pair{names.disk, names.apparent};
    const NodeId from = outside != NO_NODE ? outside : names.dropped;
    if (from == NO_NODE) return std::nullopt;
    return std::pair{tree.node(from).disk_bytes, tree.node(from).apparent_bytes};
}

void credit_first(Tree& tree, const Names& names, NodeId first_new) {
    if (names.live.empty()) return;  // none of its names is left in the tree
    const auto sizes = sizes_of(tree, names, first_new);
    if (!sizes) return;
    const NodeId first = *std::min_element(names.live.begin(), names.live.end(),
                                           [&](NodeId a, NodeId b) { return parts(tree, a) < parts(tree, b); });
    for (NodeId x : names.live) {
        if (x == first) {
            tree.nodes[x].flags &= static_cast<uint8_t>(~HARDLINK_COUNTED);
            set_sizes(tree, x, sizes->first, sizes->second);
        } else {
            uncredit(tree, x);
        }
    }
}

}  // namespace

NameState read_name(const Tree& tree, NodeId id) {
    const std::string path = tree.path(id);
    struct stat st;
    Identity got;
    if (auto looked = stat_identity(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, st, got); !looked) {
        const int err = looked.error().code;
        return NameState{err == ENOENT || err == ENOTDIR ? NameState::Is::Gone : NameState::Is::Unknown, 0, 0};
    }
    const NodeIdent& had = tree.idents[id];
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || got.ino != had.ino() || got.born != had.born)
        return NameState{NameState::Is::Other, 0, 0};
    return NameState{NameState::Is::Same, static_cast<uint64_t>(st.st_blocks) * 512, static_cast<uint64_t>(st.st_size)};
}

std::vector<NodeId> linked_names_below(const Tree& tree, NodeId top) {
    std::vector<NodeId> out;
    const ScanRoot* root = tree.scan_root(top);
    if (tree.linked.empty() || !root || tree.idents.size() != tree.size()) return out;
    auto take = [&](NodeId c) {
        const Node& n = tree.node(c);
        if (may_be_link(n) && listed(tree.linked, root->dev, tree.idents[c].ino())) out.push_back(c);
    };
    if (!tree.node(top).is_dir()) {
        take(top);
        return out;
    }
    std::vector<NodeId> stack{top};
    while (!stack.empty()) {
        const NodeId cur = stack.back();
        stack.pop_back();
        tree.for_each_child(cur, [&](NodeId c) {
            if (tree.node(c).is_dir())
                stack.push_back(c);
            else
                take(c);
        });
    }
    return out;
}

std::vector<NodeId> recredit_links(Tree& tree, NodeId target, const Tree& fresh, NodeId first_new,
                                   const std::vector<NodeId>& dropped, NameReader read) {
    std::vector<NodeId> gone;
    const ScanRoot* root = tree.scan_root(target);
    if (root && tree.idents.size() == tree.size()) {
        const uint64_t dev = root->dev;
        Files files;
        // A grafted node of another device carries no identity (ino 0), so it never matches.
        for (NodeId x = first_new; x < tree.size(); ++x) {
            const uint64_t ino = tree.idents[x].ino();
            if (ino != 0 && may_be_link(tree.node(x)) && (listed(fresh.linked, dev, ino) || listed(tree.linked, dev, ino)))
                files[Key{dev, tree.idents[x]}].live.push_back(x);
        }
        // A folder now a file: the root is the only new node that is not appended.
        const Node& t = tree.node(target);
        const uint64_t own = tree.idents[target].ino();
        if (own != 0 && may_be_link(t) && (listed(fresh.linked, dev, own) || listed(tree.linked, dev, own)))
            files[Key{dev, tree.idents[target]}].live.push_back(target);
        for (NodeId x : dropped) {
            Names& names = files[Key{dev, tree.idents[x]}];
            if (!tree.node(x).has(HARDLINK_COUNTED)) names.dropped = x;
        }
        if (!files.empty()) {
            // The names outside: the old contents below target are orphans now, so liveness leaves them out.
            add_live_names(tree, files, first_new);
            for (auto& [key, names] : files) {
                // What the graft saw of the file through its names inside says nothing of its names outside
                // that changed meanwhile; the disk does.
                std::erase_if(names.live, [&](NodeId x) {
                    if (x >= first_new) return false;
                    const NameState now = read(tree, x);
                    if (now.is == NameState::Is::Same && !names.read) {
                        names.read = true;
                        names.disk = now.disk;
                        names.apparent = now.apparent;
                    }
                    if (now.is == NameState::Is::Gone) gone.push_back(x);
                    return now.is == NameState::Is::Gone || now.is == NameState::Is::Other;
                });
                credit_first(tree, names, first_new);
            }
            // A name gone from disk leaves holding nothing, so its removal passes no credit.
            for (NodeId x : gone) uncredit(tree, x);
        }
    }
    merge_linked(tree, fresh);
    return gone;
}

uint64_t freed_by_removing(const Tree& tree, std::span<const NodeId> tops) {
    uint64_t total = 0;
    std::vector<NodeId> inside;
    for (NodeId top : tops) {
        total += tree.node(top).disk_bytes;
        const std::vector<NodeId> here = linked_names_below(tree, top);
        inside.insert(inside.end(), here.begin(), here.end());
    }
    if (inside.empty()) return total;
    std::sort(inside.begin(), inside.end());
    // The files whose credited name lies inside; a name of one outside keeps it on the disk.
    Files credited;
    for (NodeId x : inside)
        if (!tree.node(x).has(HARDLINK_COUNTED))
            if (const std::optional<Key> key = key_of(tree, x)) credited[*key].dropped = x;
    if (credited.empty()) return total;
    add_live_names(tree, credited, tree.size());
    for (const auto& [key, names] : credited) {
        const bool kept = std::any_of(names.live.begin(), names.live.end(), [&](NodeId x) {
            return !std::binary_search(inside.begin(), inside.end(), x);
        });
        if (kept) total -= std::min(total, tree.node(names.dropped).disk_bytes);
    }
    return total;
}

void pass_credits(Tree& tree, const std::vector<NodeId>& dropped) {
    if (dropped.empty() || tree.idents.size() != tree.size()) return;
    Files files;
    for (NodeId x : dropped) {
        if (tree.node(x).has(HARDLINK_COUNTED)) continue;
        if (const std::optional<Key> key = key_of(tree, x)) files[*key].dropped = x;
    }
    if (files.empty()) return;
    add_live_names(tree, files, tree.size());
    for (const auto& [key, names] : files) credit_first(tree, names, tree.size());
}

}  // namespace qorv
