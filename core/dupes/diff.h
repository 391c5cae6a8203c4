// Comparing two folders of the tree entry by entry: same, different, moved, only on one side.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dupes/report.h"
#include "core/job.h"
#include "core/result.h"
#include "core/tree.h"

namespace qorv {

struct DiffEntry {
    std::optional<NodeId> a;
    std::optional<NodeId> b;
    uint64_t size_a = 0;
    uint64_t size_b = 0;
    bool operator==(const DiffEntry&) const = default;
};

struct FolderDiff {
    std::vector<DiffEntry> different;
    std::vector<DiffEntry> moved;
    std::vector<DiffEntry> only_a;
    std::vector<DiffEntry> only_b;
    uint64_t same_files = 0;
    uint64_t same_bytes = 0;
    uint64_t unreadable = 0;  // same-path comparisons that failed to read (also in different)
    NodeId a = 0;
    NodeId b = 0;
};

// One comparison, set up and ready to run on whichever thread the caller chooses (a job's own
// thread, or a bounded pool when many run at once). Runs once.
class FolderCompare {
public:
    // Large unflagged files are decided by the report's file groups and never read; small or
    // flagged files are hashed, link targets read. The only error is build_ignore's.
    static Result<FolderCompare, SysError> prepare(std::shared_ptr<const Tree> tree, const DupeReport& report,
                                                  NodeId a, NodeId b, const DupeOptions& options);
    // Compares on the calling thread; stops with JobError::Cancelled once the flag is set.
    JobResult<FolderDiff> run(const CancelFlag& cancel) &&;

    struct Ctx;

private:
    std::shared_ptr<Ctx> ctx_;
};

// FolderCompare::prepare, then its run as job "qorv-compare" (no progress messages).
Result<Job<FolderDiff>, SysError> compare_folders(std::shared_ptr<const Tree> tree, const DupeReport& report,
                                                  NodeId a, NodeId b, const DupeOptions& options);

}  // namespace qorv
