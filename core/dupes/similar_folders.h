// Similar folders from the first pass: pairs of folders rated by the bytes of the identical-file groups
// they share, seeded by the folders holding copies of one file and carried up to their parents.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/dupes/fingerprints.h"
#include "core/dupes/identical_folders.h"

namespace qorv {

// Neither is node 0, they differ, and neither lies above the other.
bool valid_pair(const Tree& tree, const Pass1& pass, NodeId a, NodeId b);
double similarity(uint64_t shared, uint64_t counted_a, uint64_t counted_b);

// Pairs of similar folders at or above the floor, min_disk_size descending, then a, then b.
JobResult<std::vector<SimilarPair>> similar_pairs(const Tree& tree, const DupeOptions& options,
                                                  const std::vector<FileGroup>& groups, const Pass1& pass,
                                                  const IdenticalOf& identical_of, const std::atomic<bool>& cancel,
                                                  DupeCounters& counters);

}  // namespace qorv
