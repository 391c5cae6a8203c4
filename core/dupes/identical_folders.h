// Identical folders from the first pass: folders of equal fingerprints grouped, an exact check of the
// small files and links where a fingerprint only knows their sizes, and the groups to report.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/dupes/fingerprints.h"

namespace qorv {

// Groups of at least two folders (ascending NodeIds) whose content is identical; no folder in two.
// Runs the exact check (phase Folders) where a group holds small files or links. Uses
// pass.fingerprint as scratch for the exact fingerprints.
JobResult<std::vector<std::vector<NodeId>>> identical_groups(const Tree& tree, const DupeOptions& options,
                                                             const std::optional<GlobSet>& ignore,
                                                             std::span<const uint32_t> group_of, Pass1& pass,
                                                             const std::atomic<bool>& cancel, DupeCounters& counters);

// Folder -> index of its identical group.
using IdenticalOf = std::vector<std::pair<NodeId, uint32_t>>;  // sorted by node
std::optional<uint32_t> identical_index(const IdenticalOf& of, NodeId node);
IdenticalOf make_identical_of(const std::vector<std::vector<NodeId>>& groups);

// The reported groups: implied groups left out, members classified and ordered, savings descending.
std::vector<FolderGroup> maximal_groups(const Tree& tree, const DupeOptions& options,
                                        const std::vector<std::vector<NodeId>>& groups, const IdenticalOf& identical_of);

}  // namespace qorv
