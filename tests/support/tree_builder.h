// Builds Tree values by hand for tests and benchmarks, the way the scanner lays them out:
// breadth-first ids, children sorted by allocated bytes descending then name, directory sums filled in.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "core/tree.h"

namespace qorv::testing {

struct Entry {
    std::string name;
    Kind kind = Kind::File;
    uint64_t disk = 0;      // own allocated bytes (a directory's own blocks)
    uint64_t apparent = 0;  // own apparent bytes (ignored for directories)
    uint8_t flags = 0;
    std::vector<Entry> children;
};

inline Entry file(std::string name, uint64_t disk, uint64_t apparent = ~uint64_t{0}) {
    return Entry{std::move(name), Kind::File, disk, apparent == ~uint64_t{0} ? disk : apparent, 0, {}};
}
inline Entry dir(std::string name, std::vector<Entry> children = {}, uint64_t own = 0) {
    return Entry{std::move(name), Kind::Dir, own, 0, 0, std::move(children)};
}
// A leaf of any kind: symbolic links and other entries are built this way.
inline Entry leaf(std::string name, Kind kind, uint64_t disk = 0, uint64_t apparent = 0) {
    return Entry{std::move(name), kind, disk, apparent, 0, {}};
}
inline Entry with_flags(Entry e, uint8_t flags) {
    e.flags = flags;
    return e;
}

namespace detail {
// Fills directory totals bottom-up, then sorts children as the scanner does.
inline void finish(Entry& e) {
    if (e.kind != Kind::Dir) return;
    uint64_t disk = e.disk, apparent = 0;
    for (auto& c : e.children) {
        finish(c);
        disk += c.disk;
        apparent += c.apparent;
    }
    e.disk = disk;
    e.apparent = apparent;
    std::stable_sort(e.children.begin(), e.children.end(), [](const Entry& a, const Entry& b) {
        if (a.disk != b.disk) return a.disk > b.disk;
        return a.name < b.name;
    });
}
}  // namespace detail

// Roots are ordered like any other children, as the scanner orders them.
inline Tree build_tree(std::vector<Entry> roots) {
    Entry top = dir("", std::move(roots));
    detail::finish(top);
    roots = std::move(top.children);
    Tree t = Tree::empty();
    struct Pending {
        const std::vector<Entry>* list;
        NodeId parent;
    };
    std::deque<Pending> queue{{&roots, 0}};
    std::vector<const Entry*> entry_of{nullptr};
    while (!queue.empty()) {
        Pending p = queue.front();
        queue.pop_front();
        NodeId first = t.size();
        if (!p.list->empty()) {
            t.nodes[p.parent].first_child = first;
            t.nodes[p.parent].child_count = static_cast<uint32_t>(p.list->size());
        }
        for (const Entry& e : *p.list) {
            Node n;
            n.disk_bytes = e.disk;
            n.apparent_bytes = e.apparent;
            n.parent = p.parent;
            n.name_offset = static_cast<uint32_t>(t.names.size());
            n.name_len = static_cast<uint16_t>(e.name.size());
            n.flags = e.flags;
            n.kind = static_cast<uint8_t>(e.kind);
            t.names += e.name;
            t.nodes.push_back(n);
            entry_of.push_back(&e);
            switch (e.kind) {
                case Kind::Dir: ++t.dirs; break;
                case Kind::File: ++t.files; break;
                case Kind::Symlink: ++t.symlinks; break;
                case Kind::Other: ++t.others; break;
            }
        }
        for (NodeId id = first; id < t.size(); ++id)
            if (!entry_of[id]->children.empty()) queue.push_back({&entry_of[id]->children, id});
    }
    // Node 0 and descendant counts, bottom-up: children always have larger ids than their parent.
    for (NodeId id = t.size(); id-- > 1;) {
        Node& parent = t.nodes[t.nodes[id].parent];
        parent.descendants += t.nodes[id].descendants + 1;
        if (t.nodes[id].parent == 0) {
            parent.disk_bytes += t.nodes[id].disk_bytes;
            parent.apparent_bytes += t.nodes[id].apparent_bytes;
        }
    }
    return t;
}

// Records a read error the way the scanner does: flag plus one NodeError, kept in id order.
inline void add_error(Tree& t, NodeId id, ErrorKind kind) {
    t.nodes[id].flags |= UNREADABLE;
    auto at = std::lower_bound(t.errors.begin(), t.errors.end(), id,
                               [](const NodeError& e, NodeId v) { return e.node < v; });
    t.errors.insert(at, NodeError{id, kind});
    t.error_count = t.errors.size();
}

}  // namespace qorv::testing
