// Asking the kernel whether a regular file is open anywhere. A write lease is granted only while no other
// open file description of the inode exists, in whatever PID or user namespace its holder runs, made
// non-dumpable or hidden from /proc: a file held open, mapped (even once closed) or run refuses it. The
// deleter takes one on each regular file before it judges an entry unused and holds it while it unlinks the
// file, so no program opens the file between the look and the removal (an open waits for the release).
// Only the file's owner (or CAP_LEASE) may take one, and some file systems have none: then nothing is known
// and the callers keep their rules of /proc.
#pragma once

#include <cstdint>

#include "core/fs.h"

namespace qorv {

enum class LeaseState : uint8_t {
    Held,         // granted: no one else has the file open; held until released
    Open,         // refused: a process holds it open or mapped, or runs it
    Unavailable,  // no lease here: leases off or missing on the file system, not the user's file, unreadable
    Changed,      // the name no longer leads to the regular file that was looked at
    // The file could not be opened for the lease without opening it by its name again (no /proc/self/fd to
    // reopen the descriptor that was checked): nothing is known, and the callers keep it.
    Unreachable,
};

// A write lease on one regular file; released, and its descriptor closed, when it goes.
class FileLease {
public:
    // Takes a write lease on the entry `name` of `dirfd`, which must still be the file `id` (st_dev, st_ino
    // as the caller's look saw it, a regular file: a device or FIFO must never be opened). The name is
    // opened O_PATH | O_NOFOLLOW, which opens nothing, and only once that descriptor shows the very file it
    // is opened for reading through /proc/self/fd (that folder opened once per process, the file by its
    // number in it), O_RDONLY | O_NONBLOCK | O_NOATIME, so that no access time is set; another's file is
    // refused O_NOATIME (Unavailable). Thread-safe. Cost: two opens, two fstat, fcntl; a
    // refusal is asked again up to five times, 0.5 to 4.5 ms apart, so that another run of ours does not
    // count as a program (a file in use costs some 15 ms).
    static FileLease take(int dirfd, const char* name, const DirId& id);

    FileLease() = default;
    FileLease(FileLease&&) noexcept = default;
    FileLease& operator=(FileLease&& o) noexcept;
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;
    ~FileLease() { release(); }

    LeaseState state() const { return state_; }
    bool held() const { return state_ == LeaseState::Held; }
    // Gives the lease up and closes the descriptor; the state stays as it was taken.
    void release();

private:
    static FileLease take_once(int dirfd, const char* name, const DirId& id);
    UniqueFd fd_;
    LeaseState state_ = LeaseState::Unavailable;
};

// Takes the lease and gives it up at once: whether the file is open anywhere right now.
LeaseState probe_lease(int dirfd, const char* name, const DirId& id);

}  // namespace qorv
