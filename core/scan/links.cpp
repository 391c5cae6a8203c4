#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/scan/walk.h"

namespace qorv::scan {
namespace {

struct KeyHash {
    size_t operator()(const LinkKey& k) const { return std::hash<uint64_t>{}(k.ino * 0x9e3779b97f4a7c15ull ^ k.dev); }
};

// One link of a file linked more than once: its record, the folders above it (their records and blocks,
// from its root down) and its names from the root's down.
struct Member {
    Tmp* rec;
    std::vector<Tmp*> above;
    std::vector<DirData*> blocks;
    std::vector<std::string_view> path;
};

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
    const std::unordered_set<LinkKey, KeyHash> wanted(repeated.begin(), repeated.end());
    std::unordered_map<LinkKey, std::vector<Member>, KeyHash> groups;

    struct Frame {
        Tmp* rec;
        uint32_t next;
    };
    for (size_t i = 0; i < roots.size(); ++i) {
        const uint64_t dev = static_cast<uint64_t>(roots[i].st.st_dev);
        Tmp& root = recs[i];
        if (counts_as_link(root) && wanted.count(LinkKey{dev, root.ino}))
            groups[LinkKey{dev, root.ino}].push_back(Member{&root, {}, {}, {roots[i].path}});
        if (root.kind != static_cast<uint8_t>(Kind::Dir) || !root.data || !(root.flags & LINKS_BELOW)) continue;
        std::vector<Frame> stack{{&root, 0}};
        std::vector<std::string_view> names{roots[i].path};
        while (!stack.empty()) {
            Frame& f = stack.back();
            DirData* d = f.rec->data;
            if (f.next == d->count) {
                stack.pop_back();
                names.pop_back();
                continue;
            }
            Tmp& kid = d->kids[f.next++];
            if (kid.kind == static_cast<uint8_t>(Kind::Dir)) {
                if (kid.data && (kid.flags & LINKS_BELOW)) {
                    stack.push_back(Frame{&kid, 0});
                    names.push_back(d->name(kid));
                }
                continue;
            }
            if (!counts_as_link(kid) || !wanted.count(LinkKey{dev, kid.ino})) continue;
            Member m{&kid, {}, {}, names};
            m.path.push_back(d->name(kid));
            for (const Frame& up : stack) {
                m.above.push_back(up.rec);
                m.blocks.push_back(up.rec->data);
            }
            groups[LinkKey{dev, kid.ino}].push_back(std::move(m));
        }
    }

    std::vector<DirData*> dirty;
    for (auto& [key, members] : groups) {
        auto credited = std::find_if(members.begin(), members.end(), [](const Member& m) { return !(m.rec->flags & HARDLINK_COUNTED); });
        auto first = std::min_element(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.path < b.path; });
        if (credited == members.end() || credited == first) continue;
        Tmp& was = *credited->rec;
        Tmp& now = *first->rec;
        const uint64_t disk = was.disk, apparent = was.apparent;
        now.disk = disk;
        now.apparent = apparent;
        now.flags &= static_cast<uint8_t>(~HARDLINK_COUNTED);
        was.disk = was.apparent = 0;
        was.flags |= HARDLINK_COUNTED;
        // The folders' sums were made from what the walk credited; they move with the credit.
        for (Tmp* up : credited->above) {
            up->disk -= disk;
            up->apparent -= apparent;
        }
        for (Tmp* up : first->above) {
            up->disk += disk;
            up->apparent += apparent;
        }
        dirty.insert(dirty.end(), credited->blocks.begin(), credited->blocks.end());
        dirty.insert(dirty.end(), first->blocks.begin(), first->blocks.end());
    }
    // Sorting moves records inside their blocks, not the blocks: every pointer above is used before it.
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    for (DirData* d : dirty) sort_children(d);
}

}  // namespace qorv::scan
