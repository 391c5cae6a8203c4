#include "core/clean/lease.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace qorv {
namespace {

// A lease is broken by another process's open while it is held: the kernel then signals the holder, SIGIO
// unless told otherwise, whose default ends the process. Leases are held for one unlink at a time, so the
// signal is of no use here: it is ignored, unless the program handles it itself.
void ignore_lease_breaks() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction now {};
        if (::sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) ::signal(SIGIO, SIG_IGN);
    });
}

constexpr int LEASE_OPEN = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOATIME | O_CLOEXEC;

// Another of our own looks (a second run over the same folder) holds a file for microseconds: a refusal is
// asked again a few times before it counts, a program's hold lasts. The waits differ from run to run, so
// that two runs walking the same listing in step do not keep meeting at the same file.
constexpr int LEASE_ATTEMPTS = 6;
constexpr int LEASE_RETRY_MAX_US = 4000;

std::chrono::microseconds retry_wait() {
    thread_local std::minstd_rand bits(static_cast<unsigned>(std::random_device{}()));
    return std::chrono::microseconds(500 + static_cast<int>(bits() % LEASE_RETRY_MAX_US));
}

}  // namespace

FileLease& FileLease::operator=(FileLease&& o) noexcept {
    if (this != &o) {
        release();
        fd_ = std::move(o.fd_);
        state_ = o.state_;
    }
    return *this;
}

FileLease FileLease::take(int dirfd, const char* name, const DirId& id) {
    ignore_lease_breaks();
    for (int attempt = 1;; ++attempt) {
        FileLease out = take_once(dirfd, name, id);
        if (out.state_ != LeaseState::Open || attempt == LEASE_ATTEMPTS) return out;
        std::this_thread::sleep_for(retry_wait());
    }
}

FileLease FileLease::take_once(int dirfd, const char* name, const DirId& id) {
    FileLease out;
    UniqueFd fd(::openat(dirfd, name, LEASE_OPEN));
    if (!fd) {
        // EAGAIN: someone else holds a lease on it; ELOOP or ENOENT: it is no longer the file looked at.
        out.state_ = errno == EAGAIN || errno == EWOULDBLOCK ? LeaseState::Open
                     : errno == ELOOP || errno == ENOENT     ? LeaseState::Changed
                                                             : LeaseState::Unavailable;
        return out;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != id.dev ||
        static_cast<uint64_t>(st.st_ino) != id.ino) {
        out.state_ = LeaseState::Changed;
        return out;
    }
    if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) != 0) {
        out.state_ = errno == EAGAIN || errno == EWOULDBLOCK || errno == EBUSY ? LeaseState::Open
                                                                               : LeaseState::Unavailable;
        return out;
    }
    out.fd_ = std::move(fd);
    out.state_ = LeaseState::Held;
    return out;
}

void FileLease::release() {
    fd_.reset();  // closing the only descriptor of the open file gives the lease up: no F_UNLCK needed
}

LeaseState probe_lease(int dirfd, const char* name, const DirId& id) {
    return FileLease::take(dirfd, name, id).state();
}

}  // namespace qorv
