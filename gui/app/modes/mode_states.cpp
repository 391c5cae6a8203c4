// The Qt-free table of the modes' states, the one place besides gui/modes/ that names them all. A line a
// state, in any order; a state that a mode asks for but has no line here fails the link
// (ModeStates::made).
#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/clean/sys_state.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/mode_state.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {

template <class V>
const char ModeStates::made = 0;

namespace {

// The state of class S, idle, under the key that ModeStates::get<S>() looks for.
template <class S>
std::unique_ptr<ModeState> make() {
    auto state = std::make_unique<S>();
    state->key = &ModeStates::made<typename S::Variant>;
    return state;
}

}  // namespace

std::vector<std::unique_ptr<ModeState>> make_mode_states() {
    std::vector<std::unique_ptr<ModeState>> states;
    states.push_back(make<DevModeState>());
    states.push_back(make<DupeModeState>());
    states.push_back(make<StorageModeState>());
    // The System tab names places outside the tree: no marks, nothing to forget, and it outlives a rescan.
    states.push_back(make<ModeStateOf<SysState>>());
    return states;
}

}  // namespace qorv
