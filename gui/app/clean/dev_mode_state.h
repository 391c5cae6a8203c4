// The Clean up mode's Development tab in the ready state: its search and findings, which are nodes
// of the tree, and which of the mode's tabs is shown.
#pragma once

#include "gui/app/clean/dev_results.h"
#include "gui/app/mode_state.h"

namespace qorv {

class DevModeState final : public ModeStateOf<DevState> {
public:
    CleanTab tab = CleanTab::System;

    // The findings the filters show as Mark::Clean.
    void add_marks(MarkMap& marks) const override;
    void forget(const Tree& tree, const std::vector<NodeId>& nodes) override;
    void reset() override;
    bool holds_findings() const override;
};

}  // namespace qorv
