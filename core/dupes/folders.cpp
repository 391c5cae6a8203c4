#include "core/dupes/folders.h"

namespace qorv {

using dupes::cancelled;

JobResult<FolderFindings> find_folders(const Tree& tree, const DupeOptions& options,
                                       const std::optional<GlobSet>& ignore, const std::vector<FileGroup>& groups,
                                       std::span<const uint32_t> group_of, const std::atomic<bool>& cancel,
                                       DupeCounters& counters) {
    Pass1 pass = pass1(tree, options, ignore, group_of, &cancel);
    if (cancelled(cancel)) return Err{JobError::Cancelled};
    auto identical = identical_groups(tree, options, ignore, group_of, pass, cancel, counters);
    if (!identical) return Err{identical.error()};
    if (cancelled(cancel)) return Err{JobError::Cancelled};
    counters.enter(DupePhase::Analyze, 0, 0);
    pass.fingerprint = {};  // the exact check was its last reader
    IdenticalOf identical_of = make_identical_of(*identical);
    auto similar = similar_pairs(tree, options, groups, pass, identical_of, cancel, counters);
    if (!similar) return Err{similar.error()};
    FolderFindings out;
    out.similar = std::move(similar).value();
    out.folders = maximal_groups(tree, options, *identical, identical_of);
    return out;
}

}  // namespace qorv
