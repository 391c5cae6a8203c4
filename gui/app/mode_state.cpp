/*
 * Passes each upkeep call of the ready state on to every mode's state, in the order
 * make_mode_states returned them. ModeState supplies do-nothing defaults, so a mode overrides only
 * what concerns it. Lookups go by key address instead: `of` finds a state by its variant,
 * find_alternative by what a variant holds now.
 */
#include "gui/app/mode_state.h"

namespace qorv {

// try_emplace leaves an existing entry alone, so the second line only ever raises it. The final
// mark is the highest one, whatever order the modes add theirs in.
void raise_mark(MarkMap& marks, NodeId node, Mark mark) {
    auto [it, inserted] = marks.try_emplace(node, mark);
    if (!inserted && mark > it->second) it->second = mark;
}

ModeState::~ModeState() = default;
void ModeState::add_marks(MarkMap&) const {}
void ModeState::forget(const Tree&, const std::vector<NodeId>&) {}
void ModeState::reset() {}
bool ModeState::holds_findings() const { return false; }
std::optional<std::string> ModeState::stale_after_rescan() const { return std::nullopt; }
void ModeState::tree_changing() {}
void ModeState::follow(const Tree&, const Place&) {}
void ModeState::show(const Tree&, const Place&, NodeId) {}
void ModeState::mode_changed() {}

ModeStates::ModeStates() : states_(make_mode_states()) {}
ModeStates::~ModeStates() = default;
ModeStates::ModeStates(ModeStates&&) noexcept = default;
ModeStates& ModeStates::operator=(ModeStates&&) noexcept = default;

void ModeStates::add_marks(MarkMap& marks) const {
    for (const auto& s : states_) s->add_marks(marks);
}

void ModeStates::forget(const Tree& tree, const std::vector<NodeId>& nodes) {
    for (const auto& s : states_) s->forget(tree, nodes);
}

void ModeStates::reset() {
    for (const auto& s : states_) s->reset();
}

bool ModeStates::holds_findings() const {
    for (const auto& s : states_)
        if (s->holds_findings()) return true;
    return false;
}

// Collects the notices in the states' order and skips the states that have none; an empty result
// means nothing was lost.
std::vector<std::string> ModeStates::stale_after_rescan() const {
    std::vector<std::string> notices;
    for (const auto& s : states_)
        if (auto notice = s->stale_after_rescan()) notices.push_back(std::move(*notice));
    return notices;
}

void ModeStates::tree_changing() {
    for (const auto& s : states_) s->tree_changing();
}

void ModeStates::follow(const Tree& tree, const Place& place) {
    for (const auto& s : states_) s->follow(tree, place);
}

void ModeStates::show(const Tree& tree, const Place& place, NodeId node) {
    for (const auto& s : states_) s->show(tree, place, node);
}

// The new mode is stored before any state is told.
void ModeStates::set_mode(Mode next) {
    mode = next;
    for (const auto& s : states_) s->mode_changed();
}

ModeState& ModeStates::of(const void* key) const {
    for (const auto& s : states_)
        if (s->key == key) return *s;
    // Only a state that was made links (ModeStates::made).
    std::abort();
}

// A state holding another alternative answers null and the search goes on. The pointer leads into
// the state's variant, so it must not be kept across a change of that variant.
void* ModeStates::find_alternative(const void* key) {
    for (const auto& s : states_)
        if (void* a = s->alternative(key)) return a;
    return nullptr;
}

}  // namespace qorv
