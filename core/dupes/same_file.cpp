/*
 * Folds group members that are really one file into a single member, using device and inode
 * numbers from lstat. Repeats within the group are found first, then the names the scan had marked
 * as counted, and the names found are compared with the file's link count. The results go into the
 * group's other_names and linked_outside, which FileGroup then searches.
 */
#include "core/dupes/same_file.h"

#include <sys/stat.h>

#include <algorithm>

namespace qorv::dupes {

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_nlink), static_cast<uint64_t>(st.st_blocks) * 512};
}

const std::vector<NodeId>& CountedNames::of(const FileIdentity& id) {
    if (!loaded_) {
        // The map is filled once and not changed afterwards, so returned references stay valid as
        // long as this object. Names that cannot be read now are left out.
        loaded_ = true;
        for (NodeId n = 1; n < tree_.size(); ++n) {
            const Node& node = tree_.node(n);
            if (node.node_kind() != Kind::File || !node.has(HARDLINK_COUNTED) || !tree_.is_live(n)) continue;
            if (auto i = identity_of(tree_.path(n))) names_[i->key()].push_back(n);
        }
    }
    static const std::vector<NodeId> none;
    auto it = names_.find(id.key());
    return it == names_.end() ? none : it->second;
}

void merge_same_files(FileGroup& group, const std::vector<std::optional<FileIdentity>>& ids, CountedNames& counted) {
    std::vector<Member> kept;
    std::vector<std::optional<FileIdentity>> kept_ids;
    std::map<std::pair<uint64_t, uint64_t>, size_t> first;  // identity -> index into kept
    std::vector<uint64_t> names;                              // per kept member: its names among the members
    kept.reserve(group.members.size());
    for (size_t i = 0; i < group.members.size(); ++i) {
        const Member& m = group.members[i];
        if (ids[i]) {
            // Only the first member with an identity is kept; members without one are never
            // merged. The ids must run parallel to the members.
            auto [it, fresh] = first.try_emplace(ids[i]->key(), kept.size());
            if (!fresh) {
                group.other_names.emplace_back(kept[it->second].node, m.node);
                ++names[it->second];
                continue;
            }
        }
        kept.push_back(m);
        kept_ids.push_back(ids[i]);
        names.push_back(1);
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        // A single link leaves no further names to look for, which also avoids loading the counted
        // names needlessly.
        if (!kept_ids[i] || kept_ids[i]->links < 2) continue;
        for (NodeId n : counted.of(*kept_ids[i])) {
            if (n == kept[i].node) continue;
            group.other_names.emplace_back(kept[i].node, n);
            ++names[i];
        }
        // Say a file has 3 links: two members and one counted name make 3, so nothing is outside;
        // without the counted name, 2 < 3 marks the member.
        if (names[i] < kept_ids[i]->links) group.linked_outside.push_back(kept[i].node);
    }
    group.members = std::move(kept);
    // Pairs were added in order of discovery, but the group's lookups need them ascending.
    std::sort(group.other_names.begin(), group.other_names.end());
    std::sort(group.linked_outside.begin(), group.linked_outside.end());
}

}  // namespace qorv::dupes
