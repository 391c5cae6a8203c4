// Which name of a file linked more than once holds its sizes: the scan credits the first name by path, and
// a graft or a removal changes the names the tree holds, so the credit is given again where they change.
#pragma once

#include <span>
#include <vector>

#include "core/tree.h"

namespace qorv {

// The names at or below `top` of files in tree.linked, credited or not: a graft or a removal that drops
// them may have to pass the credit, or the file's sizes, to its other names. Cost: a walk of the subtree
// with a binary search per file; nothing when tree.linked is empty.
std::vector<NodeId> linked_names_below(const Tree& tree, NodeId top);

// After `fresh` was grafted onto `target` (its nodes from `first_new` on): each file linked more than once
// that the graft brought (by fresh.linked or tree.linked), or one of whose names it dropped (`dropped`,
// from linked_names_below before the graft), is credited to the first of its live names in the tree by
// path, as a scan of the whole tree credits it; its other names get HARDLINK_COUNTED and sizes 0, and the
// folders above follow. Its names outside target are read again through `read`: one gone from disk is
// returned (the caller removes it), one that names another entry now is no longer taken for a name of the
// file. The sizes are the graft's when it read the file, else those read outside, else what the tree held.
// Then adds fresh.linked to tree.linked. Needs the tree's identities; without them only the merge is done.
// Cost: nothing more without such files; else one pass over the identities before first_new, plus the
// ancestors of each changed name and a read of each name outside.
std::vector<NodeId> recredit_links(Tree& tree, NodeId target, const Tree& fresh, NodeId first_new,
                                   const std::vector<NodeId>& dropped, NameReader read);

// After subtrees left the tree (Tree::remove): each credited name among `dropped` (linked_names_below of
// each, read before) passes the file's sizes to its first live name by path; the folders above follow.
// Cost: nothing without such names; else one pass over the identities.
void pass_credits(Tree& tree, const std::vector<NodeId>& dropped);

// The allocated bytes that leave the disk when the subtrees at `tops` (none below another) go: their
// sizes, less those of each file linked more than once that keeps a live name elsewhere in the tree.
// Cost: the subtrees; one pass over the identities more when they hold such a file.
uint64_t freed_by_removing(const Tree& tree, std::span<const NodeId> tops);

}  // namespace qorv
