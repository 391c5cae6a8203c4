// The rescan of one folder: its start, its polling step and what its end does to the ready state.
#pragma once

#include <optional>
#include <string>

#include "core/job.h"
#include "gui/app/state.h"

namespace qorv {

struct RescanEnd {
    bool grafted = false;
    // The duplicate mode held a search, results or a failure: show "dupes.stale".
    bool dupes_stale = false;
    // For "rescan.failed": the job's or the graft's error text.
    std::optional<std::string> error;
};

// Stores the running rescan of `node`. The caller checked can_rescan and started the job.
void begin_rescan(Ready& ready, NodeId node, Job<Tree> job);

enum class RescanPoll : uint8_t { Absent, Running, Ended };
struct RescanStep {
    RescanPoll state = RescanPoll::Absent;
    RescanEnd end;  // only for Ended
};
// One polling step: nothing to do, still running (no repaint), or joined and applied (repaint).
RescanStep poll_rescan(Ready& ready);

// Applies a finished rescan of `node`: grafts the tree when the folder is still live, moves a focus
// that lay inside it to it, relays out, empties the marks and resets both searches (cancelling
// their jobs). A folder trashed meanwhile is left as it is.
RescanEnd finish_rescan(Ready& ready, NodeId node, JobResult<Tree> result);

}  // namespace qorv
