// How the process ends after the event loop. Detached workers (scans, searches, a move to the trash)
// may still run; they must neither be awaited nor meet freed state or running static destructors.
#pragma once

#include <chrono>

#include "core/job.h"

namespace qorv::shutdown {

// Lets finish() tell a job's worker to stop. Held weakly: a finished job simply drops out.
void watch(const CancelFlag& flag);

// Held by each run of the trash queue while it runs (its moves rename into the trash folder), so that
// quitting does not cut a move in half (file moved, its info file not yet written, or the reverse).
class MoveGuard {
public:
    MoveGuard();
    ~MoveGuard();
    MoveGuard(const MoveGuard&) = delete;
    MoveGuard& operator=(const MoveGuard&) = delete;
};
int moves_in_flight();

inline constexpr std::chrono::milliseconds MOVE_GRACE{3000};

// Sets every watched cancel flag, as finish() does first.
void cancel_watched();

// Sets every watched cancel flag, waits up to `grace` for moves in flight (nothing else is waited
// for), flushes the standard streams and ends the process with `status` without running static
// destructors or joining threads.
[[noreturn]] void finish(int status, std::chrono::milliseconds grace = MOVE_GRACE);

}  // namespace qorv::shutdown
