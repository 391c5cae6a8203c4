// The rescan of one folder: its start, its polling step and what its end does to the ready state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/job.h"
#include "gui/app/state.h"

namespace qorv {

struct RescanEnd {
    bool grafted = false;
    // What the modes say of their findings the rescan dropped, one notification each.
    std::vector<std::string> stale;
    // For "rescan.failed": the job's or the graft's error text.
    std::optional<std::string> error;
};

// Vanished: the folder is no longer on disk, so its node was removed as a move to the trash removes it.
enum class RescanStart : uint8_t { Refused, Started, Failed, Vanished };
struct RescanStartResult {
    RescanStart state = RescanStart::Refused;
    std::string error;  // for "rescan.failed" when the scan could not start
    std::string name;   // for "storage.gone" when the folder vanished
};
// A folder may be rescanned unless it is node 0, was not entered by the scan (another file
// system, or already seen through another path), or a rescan is running.
bool can_rescan(const Ready& ready, NodeId node);

// Scans the folder's full path again with the configuration's exclude patterns (the configuration
// is not reread). Refused silently when can_rescan does not hold. A folder that is gone leaves the
// tree, unless it is the chart's root or above it: the chart has nothing else to show then.
RescanStartResult start_rescan(Ready& ready, NodeId node, const std::vector<std::string>& excludes);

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
// that lay inside it to it, relays out, empties the marks and resets the modes' states (cancelling
// their jobs). A folder trashed meanwhile is left as it is.
RescanEnd finish_rescan(Ready& ready, NodeId node, JobResult<Tree> result);

// Notifications and the status line's right part while a rescan runs (empty when none runs).
std::string rescan_failed_text(const std::string& error);
// A folder or file found gone by a rescan or a move, now removed from the view.
std::string gone_text(const std::string& name);
std::string rescan_running_text(const Ready& ready);

}  // namespace qorv
