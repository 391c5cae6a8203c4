// The Duplicates mode's part of the ready state: its search and results, whose copies and folders are
// nodes of the tree.
#pragma once

#include "gui/app/dupes/results.h"
#include "gui/app/mode_state.h"

namespace qorv {

class DupeModeState final : public ModeStateOf<DupeState> {
public:
    // Copies as Mark::File, similar pairs as Mark::Similar, identical folders as Mark::Folder.
    void add_marks(MarkMap& marks) const override;
    // Also drops a folder comparison that touches a removed node, and the view's rows and selection on them.
    void forget(const Tree& tree, const std::vector<NodeId>& nodes) override;
    void reset() override;
    bool holds_findings() const override;
    // "dupes.stale" once the mode held a search, results or a failure.
    std::optional<std::string> stale_after_rescan() const override;
};

}  // namespace qorv
