// What each mode whose findings are nodes of the tree answers to the ready state's upkeep: its chart
// marks, what it forgets when nodes leave the tree, its reset when the tree is rebuilt under it, and
// whether it holds findings now. ModeStates::for_each_on_tree visits these states; a new one adds
// its four overloads here. All cost at most one pass over the state's findings.
#pragma once

#include <vector>

#include "gui/app/state.h"

namespace qorv {

// Inserts the mark, or raises an existing one when `mark` ranks higher (Mark's order).
void raise_mark(MarkMap& marks, NodeId node, Mark mark);

// The marks of the findings the state's filters show, raised into `marks`.
void add_marks(const CleanState& state, MarkMap& marks);
void add_marks(const DupeState& state, MarkMap& marks);

// `nodes` were just removed from `tree`: findings and selections on them go. Marks are left to the
// caller (Ready::forget_findings refreshes them).
void forget(CleanState& state, const Tree& tree, const std::vector<NodeId>& nodes);
void forget(DupeState& state, const Tree& tree, const std::vector<NodeId>& nodes);

// Back to idle; a running search is asked to stop and its late result is never looked at.
void reset(CleanState& state);
void reset(DupeState& state);

// Results are shown: a running or failed search has no findings.
bool holds_findings(const CleanState& state);
bool holds_findings(const DupeState& state);

}  // namespace qorv
