// Which name of a file linked more than once holds its sizes once a rescanned folder is grafted in: the
// scan of the folder saw only the names inside it, the tree may hold others outside.
#pragma once

#include <vector>

#include "core/tree.h"

namespace qorv {

// The names below `target` that hold the sizes of a file in tree.linked: what they hold may have to pass
// to a name outside once the graft drops them. Call before the graft. Cost: a walk of the subtree with a
// binary search per file; nothing when tree.linked is empty.
std::vector<NodeId> credited_links_below(const Tree& tree, NodeId target);

// After `fresh` was grafted onto `target` (its nodes from `first_new` on): each file linked more than once
// that the graft brought (by fresh.linked or tree.linked), or whose credited name it dropped (`dropped`),
// is credited to the first of its live names in the tree by path, as a scan of the whole tree credits it;
// its other names get HARDLINK_COUNTED and sizes 0, and the folders above follow. The sizes are the
// graft's when it read the file, else what the tree held. Then adds fresh.linked to tree.linked.
// Needs the tree's identities; without them only the merge is done. Cost: nothing more without such
// files; else one pass over the identities before first_new, plus the ancestors of each changed name.
void recredit_links(Tree& tree, NodeId target, const Tree& fresh, NodeId first_new, const std::vector<NodeId>& dropped);

}  // namespace qorv
