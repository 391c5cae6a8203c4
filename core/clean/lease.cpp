#include "core/clean/lease.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

// The name is first opened without opening the file (a FIFO or device node swapped in is opened by any
// read or write open, which can act on the device); the file itself is then opened through the kernel's
// link to that very descriptor, never by its name again.
constexpr int LEASE_LOOK = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int LEASE_OPEN = O_RDONLY | O_NONBLOCK | O_NOATIME | O_CLOEXEC;

// The folder of our own descriptors, opened once per process rather than walked by path for every lease:
// reopening "N" in it opens what descriptor N is, never a name. It is taken anew after a fork (the parent's
// folder would open the parent's descriptors; the child's copy of it stays open, unused) and only from the
// kernel's proc, whose type no other file system gives. -1 when there is none: nothing may be reopened then.
constexpr long PROC_MAGIC = 0x9fa0;  // PROC_SUPER_MAGIC

std::atomic<int> fds_fd{-1};
std::mutex fds_lock;

// A child of fork has its parent's descriptor, of its parent's folder: it opens its own.
void forget_fds_in_child() { fds_fd.store(-1, std::memory_order_relaxed); }

int own_fds() {
    const int known = fds_fd.load(std::memory_order_acquire);
    if (known >= 0) return known;
    std::lock_guard hold(fds_lock);
    static std::once_flag atfork;
    std::call_once(atfork, [] { ::pthread_atfork(nullptr, nullptr, forget_fds_in_child); });
    int fd = fds_fd.load(std::memory_order_relaxed);
    if (fd >= 0) return fd;
    fd = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct statfs fs;
    if (fd >= 0 && (::fstatfs(fd, &fs) != 0 || fs.f_type != PROC_MAGIC)) {
        ::close(fd);
        return -1;
    }
    fds_fd.store(fd, std::memory_order_release);
    return fd;
}

bool is_file(int fd, const DirId& id) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == id.dev &&
           static_cast<uint64_t>(st.st_ino) == id.ino;
}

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
    UniqueFd look(::openat(dirfd, name, LEASE_LOOK));
    if (!look) {
        out.state_ = errno == ENOENT ? LeaseState::Changed : LeaseState::Unavailable;
        return out;
    }
    // A link is opened as the link itself: it is no regular file either.
    if (!is_file(look.get(), id)) {
        out.state_ = LeaseState::Changed;
        return out;
    }
    const int fds = own_fds();
    if (fds < 0) {
        out.state_ = LeaseState::Unreachable;
        return out;
    }
    char self[16];
    std::snprintf(self, sizeof self, "%d", look.get());
    UniqueFd fd(::openat(fds, self, LEASE_OPEN));
    if (!fd) {
        // EAGAIN: someone else holds a lease on it; ENOENT: no /proc to reopen it through, and opening the name
        // again could open another file: nothing is known then (EPERM: another's file, refused O_NOATIME).
        out.state_ = errno == EAGAIN || errno == EWOULDBLOCK ? LeaseState::Open
                     : errno == ENOENT                       ? LeaseState::Unreachable
                                                             : LeaseState::Unavailable;
        return out;
    }
    if (!is_file(fd.get(), id)) {  // a /proc that is not the kernel's
        out.state_ = LeaseState::Unreachable;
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
