#include <algorithm>
#include <string_view>
#include <vector>

#include "core/scan/walk.h"

namespace qorv::scan {
namespace {

// One link of a file linked more than once: its record, its root, and the folders above it from its
// root down (the records, in the shared list of chains: `depth` of them from `at`).
struct Member {
    LinkKey key;
    Tmp* rec;
    uint32_t root;
    uint32_t at;
    uint32_t depth;
};

// The member's names from its root's down, into `out`.
void path_of(const Member& m, const std::vector<RootMeta>& roots, const std::vector<Tmp*>& chains,
             std::vector<std::string_view>& out) {
    out.assign(1, roots[m.root].path);
    const Tmp* const* above = chains.data() + m.at;
    for (uint32_t k = 1; k < m.depth; ++k) out.push_back(above[k - 1]->data->name(*above[k]));
    if (m.depth > 0) out.push_back(above[m.depth - 1]->data->name(*m.rec));
}

void sort_children(DirData* d) {
    const char* names = d->names();
    std::sort(d->kids, d->kids + d->count, [names](const Tmp& a, const Tmp& b) {
        if (a.disk != b.disk) return a.disk > b.disk;
        return std::string_view(names + a.name_offset, a.name_len) < std::string_view(names + b.name_offset, b.name_len);
    });
}

bool counts_as_link(const Tmp& t) {
    return t.kind != static_cast<uint8_t>(Kind::Dir) && t.kind != static_cast<uint8_t>(Kind::Symlink) &&
           !(t.flags & UNREADABLE);
}

}  // namespace

void credit_links(const std::vector<RootMeta>& roots, std::vector<Tmp>& recs, const std::vector<LinkKey>& repeated) {
    if (repeated.empty()) return;
    auto before = [](const LinkKey& a, const LinkKey& b) { return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino; };
    std::vector<LinkKey> wanted(repeated);
    std::sort(wanted.begin(), wanted.end(), before);
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    auto is_wanted = [&](const LinkKey& k) { return std::binary_search(wanted.begin(), wanted.end(), k, before); };

    // Every link's chain of folders lies in one list: a member costs no allocation of its own, which on
    // a tree with thousands of links was most of this pass.
    std::vector<Member> members;
    std::vector<Tmp*> chains;
    struct Frame {
        Tmp* rec;
        uint32_t next;
    };
    std::vector<Frame> stack;
    for (size_t i = 0; i < roots.size(); ++i) {
        const uint64_t dev = static_cast<uint64_t>(roots[i].st.st_dev);
        const auto root_index = static_cast<uint32_t>(i);
        Tmp& root = recs[i];
        if (counts_as_link(root) && is_wanted(LinkKey{dev, root.ino}))
            members.push_back(Member{LinkKey{dev, root.ino}, &root, root_index, 0, 0});
        if (root.kind != static_cast<uint8_t>(Kind::Dir) || !root.data || !(root.flags & LINKS_BELOW)) continue;
        stack.assign(1, Frame{&root, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            DirData* d = f.rec->data;
            if (f.next == d->count) {
                stack.pop_back();
                continue;
            }
            Tmp& kid = d->kids[f.next++];
            if (kid.kind == static_cast<uint8_t>(Kind::Dir)) {
                if (kid.data && (kid.flags & LINKS_BELOW)) stack.push_back(Frame{&kid, 0});
                continue;
            }
            if (!counts_as_link(kid) || !is_wanted(LinkKey{dev, kid.ino})) continue;
            members.push_back(Member{LinkKey{dev, kid.ino}, &kid, root_index, static_cast<uint32_t>(chains.size()),
                                     static_cast<uint32_t>(stack.size())});
            for (const Frame& up : stack) chains.push_back(up.rec);
        }
    }
    // Stable: a file's links stay in the order this pass found them.
    std::stable_sort(members.begin(), members.end(), [&](const Member& a, const Member& b) { return before(a.key, b.key); });

    std::vector<DirData*> dirty;
    std::vector<std::string_view> path, best_path;
    for (size_t from = 0; from < members.size();) {
        size_t to = from + 1;
        while (to < members.size() && members[to].key == members[from].key) ++to;
        const Member* credited = nullptr;
        const Member* first = nullptr;
        for (size_t k = from; k < to; ++k) {
            const Member& m = members[k];
            if (!credited && !(m.rec->flags & HARDLINK_COUNTED)) credited = &m;
            path_of(m, roots, chains, path);
            if (!first || path < best_path) {
                first = &m;
                best_path.swap(path);
            }
        }
        from = to;
        if (!credited || credited == first) continue;
        Tmp& was = *credited->rec;
        Tmp& now = *first->rec;
        const uint64_t disk = was.disk, apparent = was.apparent;
        now.disk = disk;
        now.apparent = apparent;
        now.flags &= static_cast<uint8_t>(~HARDLINK_COUNTED);
        was.disk = was.apparent = 0;
        was.flags |= HARDLINK_COUNTED;
        // The folders' sums were made from what the walk credited; they move with the credit.
        for (uint32_t k = 0; k < credited->depth; ++k) {
            Tmp* up = chains[credited->at + k];
            up->disk -= disk;
            up->apparent -= apparent;
            dirty.push_back(up->data);
        }
        for (uint32_t k = 0; k < first->depth; ++k) {
            Tmp* up = chains[first->at + k];
            up->disk += disk;
            up->apparent += apparent;
            dirty.push_back(up->data);
        }
    }
    // Sorting moves records inside their blocks, not the blocks: every pointer above is used before it.
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    for (DirData* d : dirty) sort_children(d);
}

}  // namespace qorv::scan
