#include "gui/app/modes.h"

#include <algorithm>

namespace qorv {
namespace {

// n is a removed node or lies below one.
bool gone(const Tree& tree, const std::vector<NodeId>& removed, NodeId n) {
    return std::any_of(removed.begin(), removed.end(),
                       [&](NodeId r) { return r == n || tree.is_ancestor(r, n); });
}

// n is a removed node, lies below one or contains one.
bool touched(const Tree& tree, const std::vector<NodeId>& removed, NodeId n) {
    return std::any_of(removed.begin(), removed.end(),
                       [&](NodeId r) { return r == n || tree.is_ancestor(r, n) || tree.is_ancestor(n, r); });
}

template <class Group>
void forget_members(std::vector<Group>& groups, const Tree& tree, const std::vector<NodeId>& removed) {
    for (Group& g : groups)
        std::erase_if(g.members, [&](const Member& m) { return gone(tree, removed, m.node); });
    std::erase_if(groups, [](const Group& g) { return g.members.size() < 2; });
}

}  // namespace

DupeView DupeReport::view(const DupeReport& report, const Tree&, bool, double threshold) {
    DupeView v;
    for (uint32_t i = 0; i < report.files.size(); ++i) v.files.push_back(i);
    for (uint32_t i = 0; i < report.folders.size(); ++i) v.folders.push_back(i);
    for (uint32_t i = 0; i < report.similar.size(); ++i) {
        if (report.similar[i].similarity >= threshold) v.pairs.push_back(i);
    }
    return v;
}

void DupeReport::forget(DupeReport& report, const Tree& tree, const std::vector<NodeId>& removed) {
    forget_members(report.files, tree, removed);
    forget_members(report.folders, tree, removed);
    std::erase_if(report.similar, [&](const SimilarPair& p) {
        return touched(tree, removed, p.a) || touched(tree, removed, p.b);
    });
}

void CleanReport::forget(CleanReport& report, const Tree& tree, const std::vector<NodeId>& removed) {
    std::erase_if(report.findings, [&](const CleanFinding& f) { return touched(tree, removed, f.node); });
}

}  // namespace qorv
