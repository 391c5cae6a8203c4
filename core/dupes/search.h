// The duplicate search as one background job "qorv-dupes" with a worker pool of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/dupes/report.h"
#include "core/job.h"
#include "core/result.h"
#include "core/tree.h"

namespace qorv {

// The search's two stages, for a caller that times them apart (the benchmark driver).
enum class DupeStage : uint8_t { Files, Folders, Done };
// Called on the searching thread as each stage starts, and with Done once the folders are found.
using DupeStageHook = std::function<void(DupeStage)>;

// Starts the search on the given snapshot. Fails before any thread starts with build_ignore's error
// or the pool's. Progress every 100 ms; the last message always reflects the counters at the end.
// Pool workers are named "qorv-dupes-{slot}" while they work for this search (see ScanPool for how
// exact the names are); two searches never share a pool.
Result<Job<DupeReport>, SysError> start_dupe_search(std::shared_ptr<const Tree> tree, DupeOptions options,
                                                     DupeStageHook on_stage = {});

}  // namespace qorv
