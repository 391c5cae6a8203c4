// Identical and similar folders, from the tree's structure and the identical-file groups alone:
// the fingerprints of the first pass (fingerprints.h), the identical groups with their exact check
// (identical_folders.h) and the similar pairs (similar_folders.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/dupes/fingerprints.h"
#include "core/dupes/identical_folders.h"
#include "core/dupes/similar_folders.h"

namespace qorv {

struct FolderFindings {
    std::vector<FolderGroup> folders;
    std::vector<SimilarPair> similar;
};

// The folder half of the search; runs its parallel steps on the calling thread's pool.
JobResult<FolderFindings> find_folders(const Tree& tree, const DupeOptions& options,
                                       const std::optional<GlobSet>& ignore, const std::vector<FileGroup>& groups,
                                       std::span<const uint32_t> group_of, const std::atomic<bool>& cancel,
                                       DupeCounters& counters);

}  // namespace qorv
