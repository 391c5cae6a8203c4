/*
 * Marks and forgets findings while the state holds finished results; in the other states both do
 * nothing.
 */
#include "gui/app/clean/dev_mode_state.h"

#include <unordered_set>

#include "gui/app/mode_job.h"

namespace qorv {

void DevModeState::add_marks(MarkMap& marks) const {
    const auto* c = std::get_if<DevResults>(&state);
    if (!c) return;
    for (const CleanFinding& f : c->report.findings)
        if (c->is_visible(f)) raise_mark(marks, f.node, Mark::Clean);
}

void DevModeState::forget(const Tree& tree, const std::vector<NodeId>& nodes) {
    auto* c = std::get_if<DevResults>(&state);
    if (!c) return;
    c->report.forget(tree, nodes);
    // Rebuilt from the findings the report still has, so no selected node is left without a
    // finding.
    std::unordered_set<NodeId> still;
    for (const CleanFinding& f : c->report.findings)
        if (c->selected.count(f.node)) still.insert(f.node);
    c->selected = std::move(still);
}

void DevModeState::reset() { ModeJob<DevState, DevSearch>::cancel(state); }

bool DevModeState::holds_findings() const { return std::holds_alternative<DevResults>(state); }

}  // namespace qorv
