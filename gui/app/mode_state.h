// A mode's own part of the ready state, behind what the ready state's upkeep and the rescan ask of
// every mode. The modes' states are made and ordered in gui/app/modes/; a mode's class lives in its
// own folder. All calls cost at most one pass over the state's findings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/tree.h"
#include "gui/app/state.h"

namespace qorv {

// Inserts the mark, or raises an existing one when `mark` ranks higher (Mark's order).
void raise_mark(MarkMap& marks, NodeId node, Mark mark);

// The defaults suit a state whose findings are not nodes of the tree: no marks, nothing to forget
// when nodes go, and it outlives a rescan.
class ModeState {
public:
    virtual ~ModeState();

    // The marks of the findings the state's filters show, raised into `marks`.
    virtual void add_marks(MarkMap& marks) const;
    // `nodes` were just removed from `tree`: findings and selections on them go. Marks are left to
    // the caller (Ready::forget_findings refreshes them).
    virtual void forget(const Tree& tree, const std::vector<NodeId>& nodes);
    // The tree was rebuilt under the state: back to idle; a running search is asked to stop and its
    // late result is never looked at.
    virtual void reset();
    // Results are shown: a running or failed search has no findings.
    virtual bool holds_findings() const;
    // Asked before reset() when a rescan rebuilt the tree: the notice telling that what the state held
    // is gone, or none.
    virtual std::optional<std::string> stale_after_rescan() const;
    // The tree is about to change, in place or as a fresh copy (Ready::tree_mut): what the state keeps
    // of the tree's contents beyond the next follow goes.
    virtual void tree_changing();
    // The tree or the place changed (Ready::relayout): what the state lays out from them follows.
    virtual void follow(const Tree& tree, const Place& place);
    // Show in chart moved the place to the node's parent and relaid out: the state points at the node.
    virtual void show(const Tree& tree, const Place& place, NodeId node);
    // The window's mode changed.
    virtual void mode_changed();

    // The alternative of the state's variant whose type_key is `key`, when the state holds it now.
    virtual void* alternative(const void* key) = 0;

    // &ModeStates::made<V> of the state's variant V, set as it is made.
    const void* key = nullptr;
};

// A mode state over its variant V, which ModeStates::state<V>() and find<T>() reach.
template <class V>
class ModeStateOf : public ModeState {
public:
    using Variant = V;
    V state;

    void* alternative(const void* key) final {
        return std::visit([key](auto& a) -> void* { return key == &type_key<std::decay_t<decltype(a)>> ? &a : nullptr; },
                          state);
    }
};

// Every mode's state, idle (gui/app/modes/mode_states.cpp).
std::vector<std::unique_ptr<ModeState>> make_mode_states();

}  // namespace qorv
