// The system cleaning run: deletes the chosen cache contents, old temporary entries and trash entries
// for good, and moves old installers to the desktop trash, leaving alone what a running program uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clean/aside_journal.h"
#include "core/clean/sys_measure.h"
#include "core/clean/sys_targets.h"
#include "core/job.h"

namespace qorv {

struct SysCleanResult {
    std::vector<std::string> running;  // per item skipped for a running program, its name as the target writes it
    uint64_t freed = 0;                // allocated bytes removed or moved to the trash
    uint64_t removed = 0;              // entries removed or moved
    uint64_t failed = 0;               // entries that could not be removed or moved
    // Entries that failed their last look and could not get their own name back (it was taken meanwhile):
    // kept whole under the private name they were given (see set_aside), and counted in `failed`; also those
    // a run cut off left that still cannot (see recover_aside).
    using Stranded = qorv::Stranded;
    std::vector<Stranded> stranded;
    bool operator==(const SysCleanResult&) const = default;
};

// The run's thread name; Linux keeps 15 bytes of a thread name.
inline constexpr std::string_view SYS_CLEAN_THREAD = "qorv-sysclean-r";

// The worker's body: cleans the eligible items (not info-only, not running, readable, not empty), a few
// side by side on threads of its own, each with its own journal and its own looks at what programs use,
// its entries in order; installers go to the trash one item at a time after the rest. The results are
// told in the items' order; progress counts the items done. Cancelled: JobError::Cancelled, read before each item and before each entry of a batch set aside, which
// then goes back under its own name at once. What runs cut off left is put right first (recover_aside).
JobResult<SysCleanResult> clean_system(const ProgressSender& sender, const CancelFlag& cancel,
                                       const std::vector<SysItem>& items, const std::vector<SysTarget>& targets,
                                       const SysEnv& env = SysEnv::current());

// Cleans on the worker thread SYS_CLEAN_THREAD.
Job<SysCleanResult> start_system_clean(std::vector<SysItem> items, std::vector<SysTarget> targets);

}  // namespace qorv
