// The Qt-free table of the modes' states, the one place besides gui/modes/ that names them all.
#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/clean/sys_state.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/mode_state.h"

namespace qorv {

std::vector<std::unique_ptr<ModeState>> make_mode_states() {
    std::vector<std::unique_ptr<ModeState>> states;
    // Clean up's marks first, the duplicates' raise them.
    states.push_back(std::make_unique<CleanModeState>());
    states.push_back(std::make_unique<DupeModeState>());
    // The System tab names places outside the tree: no marks, nothing to forget, and it outlives a rescan.
    states.push_back(std::make_unique<ModeStateOf<SysState>>());
    return states;
}

}  // namespace qorv
