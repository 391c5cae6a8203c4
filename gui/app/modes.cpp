#include "gui/app/modes.h"

#include <algorithm>

namespace qorv {
namespace {

// n is a removed node, lies below one or contains one.
bool touched(const Tree& tree, const std::vector<NodeId>& removed, NodeId n) {
    return std::any_of(removed.begin(), removed.end(),
                       [&](NodeId r) { return r == n || tree.is_ancestor(r, n) || tree.is_ancestor(n, r); });
}

}  // namespace

void CleanReport::forget(CleanReport& report, const Tree& tree, const std::vector<NodeId>& removed) {
    std::erase_if(report.findings, [&](const CleanFinding& f) { return touched(tree, removed, f.node); });
}

}  // namespace qorv
