/*
 * Picks the findings of a duplicate report to show at one threshold, and takes removed nodes out
 * of a report. A view first selects pairs, then, if nested findings are to be hidden, records
 * which folders they and the folder groups cover and drops groups lying wholly inside one of them.
 * Both operations climb parent links, so the tree must still hold the nodes concerned, removed
 * ones included.
 */
#include "core/dupes/view.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace qorv {
namespace {

// Means "in no folder group" in view and "exclude nothing" in nested, so real finding numbers must
// stay below it.
constexpr uint32_t NO_FINDING = UINT32_MAX;

using FindingsOf = std::unordered_map<NodeId, std::vector<uint32_t>>;

// All copies lie strictly inside the folders of one folder finding other than `own`.
bool nested(const Tree& tree, const std::vector<Member>& members, uint32_t own, const FindingsOf& findings_of) {
    if (members.empty()) return false;
    std::vector<uint32_t> common, here;
    for (size_t i = 0; i < members.size(); ++i) {
        here.clear();
        for (NodeId a = tree.nodes[members[i].node].parent; a != NO_NODE; a = tree.nodes[a].parent) {
            auto it = findings_of.find(a);
            if (it == findings_of.end()) continue;
            for (uint32_t f : it->second)
                if (f != own) here.push_back(f);
        }
        // set_intersection needs sorted input, and one finding can turn up at several ancestors.
        std::sort(here.begin(), here.end());
        here.erase(std::unique(here.begin(), here.end()), here.end());
        // The first copy seeds the set and later ones narrow it: {0, 5} above one copy and {5, 7}
        // above the next leave {5}, so finding 5 covers both.
        if (i == 0) {
            common.swap(here);
        } else {
            std::vector<uint32_t> both;
            std::set_intersection(common.begin(), common.end(), here.begin(), here.end(), std::back_inserter(both));
            common.swap(both);
        }
        if (common.empty()) return false;
    }
    return true;
}

}  // namespace

DupeSlice DupeReport::view(const DupeReport& report, const Tree& tree, bool hide_nested, double threshold) {
    DupeSlice v;
    std::unordered_map<NodeId, uint32_t> folder_of;
    for (uint32_t g = 0; g < report.folders.size(); ++g)
        for (const Member& m : report.folders[g].members) folder_of.emplace(m.node, g);
    auto group_of = [&](NodeId n) {
        auto it = folder_of.find(n);
        return it == folder_of.end() ? NO_FINDING : it->second;
    };

    std::unordered_set<uint64_t> keys;
    for (uint32_t p = 0; p < report.similar.size(); ++p) {
        // With similarity 0.9 and parent_similarity 0.7, a pair is shown at thresholds 0.9 and
        // 0.8, but not at 0.95 or 0.7.
        const SimilarPair& sp = report.similar[p];
        // Written so that a NaN on either side fails.
        if (!(threshold <= sp.similarity && threshold > sp.parent_similarity)) continue;
        // Pairs that differ only in which copy of a duplicate folder they name get the same
        // representatives, so just the first is shown.
        auto rep = [&](NodeId side) {
            uint32_t g = group_of(side);
            return g == NO_FINDING ? side : report.folders[g].members[0].node;
        };
        NodeId x = rep(sp.a), y = rep(sp.b);
        if (x > y) std::swap(x, y);
        if (keys.insert((uint64_t{x} << 32) | y).second) v.pairs.push_back(p);
    }

    if (!hide_nested) {
        for (uint32_t i = 0; i < report.files.size(); ++i) v.files.push_back(i);
        for (uint32_t i = 0; i < report.folders.size(); ++i) v.folders.push_back(i);
        return v;
    }

    const auto folder_count = static_cast<uint32_t>(report.folders.size());
    // Findings share one numbering: folder groups keep their index and pair p becomes folder_count
    // + p. With 3 folder groups, pair 2 is finding 5.
    FindingsOf findings_of;
    for (uint32_t g = 0; g < folder_count; ++g)
        for (const Member& m : report.folders[g].members) findings_of[m.node].push_back(g);
    for (uint32_t p : v.pairs) {
        for (NodeId side : {report.similar[p].a, report.similar[p].b}) {
            uint32_t g = group_of(side);
            if (g == NO_FINDING) {
                findings_of[side].push_back(folder_count + p);
            } else {
                // The pair names one copy of this side, but its other copies cover what lies below
                // them just as well.
                for (const Member& m : report.folders[g].members) findings_of[m.node].push_back(folder_count + p);
            }
        }
    }

    for (uint32_t g = 0; g < folder_count; ++g)
        if (!nested(tree, report.folders[g].members, g, findings_of)) v.folders.push_back(g);
    for (uint32_t i = 0; i < report.files.size(); ++i) {
        if (nested(tree, report.files[i].members, NO_FINDING, findings_of))
            ++v.nested;
        else
            v.files.push_back(i);
    }
    return v;
}

void DupeReport::forget(DupeReport& report, const Tree& tree, const std::vector<NodeId>& removed) {
    if (removed.empty()) return;
    std::unordered_set<NodeId> gone(removed.begin(), removed.end());
    std::unordered_set<NodeId> above;
    // The climb stops at an ancestor already recorded, because an earlier climb added everything
    // above it.
    for (NodeId r : removed)
        for (NodeId a = tree.nodes[r].parent; a != NO_NODE && above.insert(a).second; a = tree.nodes[a].parent) {
        }
    auto at_or_under = [&](NodeId n) {
        for (NodeId a = n; a != NO_NODE; a = tree.nodes[a].parent)
            if (gone.contains(a)) return true;
        return false;
    };
    // A removal also changes the folders above it, but not the files beside it: taking away /a/x/f
    // drops /a and /a/x from folder groups and pairs, while the file /a/x/g stays in its group.
    auto touched = [&](NodeId n) { return above.contains(n) || at_or_under(n); };

    for (FileGroup& g : report.files) {
        std::erase_if(g.members, [&](const Member& m) { return at_or_under(m.node); });
        std::erase_if(g.linked_outside, [&](NodeId n) { return at_or_under(n); });
        // A name moved to the trash is a link outside the tree now: its copy still frees nothing.
        for (const auto& [member, name] : g.other_names)
            if (!at_or_under(member) && at_or_under(name)) g.linked_outside.push_back(member);
        std::sort(g.linked_outside.begin(), g.linked_outside.end());
        g.linked_outside.erase(std::unique(g.linked_outside.begin(), g.linked_outside.end()), g.linked_outside.end());
        // Must follow the loop above, which still needs the entries whose name was removed.
        std::erase_if(g.other_names, [&](const auto& n) { return at_or_under(n.first) || at_or_under(n.second); });
    }
    std::erase_if(report.files, [](const FileGroup& g) { return g.members.size() < 2; });
    for (FolderGroup& g : report.folders)
        std::erase_if(g.members, [&](const Member& m) { return touched(m.node); });
    std::erase_if(report.folders, [](const FolderGroup& g) { return g.members.size() < 2; });
    std::erase_if(report.similar, [&](const SimilarPair& p) { return touched(p.a) || touched(p.b); });
}

}  // namespace qorv
