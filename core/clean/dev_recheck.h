// The last look at a development-data finding before it goes to the trash: the folder must still be
// what the scan saw, nothing in it may have changed since the search started, and Git, asked again as
// the search asked it, must not track anything in it that the search did not report.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/actions.h"
#include "core/clean/dev_search.h"
#include "core/result.h"
#include "core/tree.h"

namespace qorv::cleaner {

// What the re-checks need of the search that found the findings; one for all items of a run.
struct SearchFacts {
    std::chrono::system_clock::time_point started{};
    bool git_checked = false;
    std::vector<CanonicalRoot> roots;
    std::shared_ptr<const Excludes> hiding;

    static SearchFacts of(const CleanReport& report);
};

struct DevRefusal {
    enum class Why : uint8_t {
        Failed,             // the folder re-check or the move failed: `error` says why, as for any move
        ChangedSinceSearch, // an entry in it was modified or changed at or after the search started
        OtherFileSystem,    // a mount point lies inside it: the move would carry another file system along
        NowTracked,         // Git tracks files in it, where the search found none
        GitFailed,          // Git gave no answer, where the search had one; `error.detail` is Git's word
    };
    Why why = Why::Failed;
    ActionError error;  // the finding's path always

    bool operator==(const DevRefusal&) const = default;
};

// Every entry of the finding's folder as the tree holds it (the folder itself included), looked up by
// descriptor from its scan root without following links: none may carry a modification or change time
// at or after `since`, nor be a mount point. Costs one statx per entry.
Result<Ok, DevRefusal> unchanged_since(const Tree& tree, NodeId folder, std::chrono::system_clock::time_point since);

// Git asked again for one finding, as the search asked it (capped, prompt-free, from the index file where
// that is certain), with the work trees around it looked for on the disk: one made since counts too. A finding the search already found tracked is not asked:
// the user confirmed it as such; one whose Git check failed then is refused only when now tracked.
// Without Git at the search nothing is asked.
Result<Ok, DevRefusal> git_still_agrees(const Tree& tree, const CleanFinding& finding, const SearchFacts& facts);

// The whole re-check, in order: the folder against the scan (verify_folder), Git, then the times, so the
// cheapest look at what may change fastest comes last before the move. Blocks on the disk and on Git.
Result<Ok, DevRefusal> recheck_finding(const Tree& tree, const CleanFinding& finding, const SearchFacts& facts);

}  // namespace qorv::cleaner
