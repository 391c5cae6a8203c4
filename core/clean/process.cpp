#include "core/clean/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/fs.h"

extern char** environ;

namespace qorv::process {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds SLICE{50};

std::string_view name_of(std::string_view entry) {
    auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&fa_);
    }
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &fa_; }

private:
    posix_spawn_file_actions_t fa_{};
    bool ok_ = false;
};

class SpawnAttr {
public:
    SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    ~SpawnAttr() {
        if (ok_) posix_spawnattr_destroy(&attr_);
    }
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

enum class Reap : uint8_t { Done, Running, Error };

// Reaps the child, waiting until the deadline: on its process descriptor when there is one (woken at
// its exit), else in short sleeps.
Reap reap(pid_t pid, int pidfd, Clock::time_point deadline, int& status) {
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return Reap::Done;
        if (r < 0 && errno != EINTR) return Reap::Error;
        auto now = Clock::now();
        if (now >= deadline) return Reap::Running;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

Env Env::inherit() {
    Env env;
    for (char** e = environ; e && *e; ++e) env.entries_.emplace_back(*e);
    return env;
}

Env& Env::unset(std::string_view name) {
    std::erase_if(entries_, [&](const std::string& e) { return name_of(e) == name; });
    return *this;
}

Env& Env::unset_prefix(std::string_view prefix) {
    std::erase_if(entries_, [&](const std::string& e) { return name_of(e).starts_with(prefix); });
    return *this;
}

Env& Env::set(std::string_view name, std::string_view value) {
    unset(name);
    std::string entry(name);
    entry += '=';
    entry += value;
    entries_.push_back(std::move(entry));
    return *this;
}

RunResult run(const Command& cmd) {
    RunResult result;
    if (cmd.argv.empty()) {
        result.outcome = Outcome::NotAvailable;
        return result;
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);

    // Standard error, when kept, comes through a pipe of its own that is read without blocking.
    UniqueFd err_read;
    UniqueFd err_write;
    if (cmd.errors_cap > 0) {
        if (::pipe2(fds, O_CLOEXEC) != 0) return result;
        err_read = UniqueFd(fds[0]);
        err_write = UniqueFd(fds[1]);
        if (::fcntl(err_read.get(), F_SETFL, O_NONBLOCK) != 0) return result;
    }

    FileActions fa;
    SpawnAttr attr;
    if (!fa.ok() || !attr.ok()) return result;
    if (posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(fa.get(), write_end.get(), 1) != 0 ||
        (err_write ? posix_spawn_file_actions_adddup2(fa.get(), err_write.get(), 2)
                   : posix_spawn_file_actions_addopen(fa.get(), 2, "/dev/null", O_WRONLY, 0)) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(fa.get(), 3) != 0)
        return result;

    // The child starts with default dispositions and no blocked signals, whatever our threads set.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(attr.get(), &none);
    posix_spawnattr_setsigdefault(attr.get(), &all);
    posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(cmd.argv.size() + 1);
    for (const auto& a : cmd.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(cmd.env.entries().size() + 1);
    for (const auto& e : cmd.env.entries()) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], fa.get(), attr.get(), argv.data(), envp.data()) != 0) {
        result.outcome = Outcome::NotAvailable;
        return result;
    }
    write_end.reset();
    err_write.reset();

    char buf[8192];
    // Takes what standard error holds now: up to the cap, the rest read and dropped so the child never
    // waits on a full pipe.
    auto drain_errors = [&] {
        while (err_read) {
            ssize_t n = ::read(err_read.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (n < 0 && errno != EAGAIN)) err_read.reset();
            if (n <= 0) return;
            const std::size_t room = cmd.errors_cap - result.errors.size();
            result.errors.append(buf, std::min(room, static_cast<std::size_t>(n)));
        }
    };

    const auto deadline = Clock::now() + cmd.timeout;
    auto cancelled = [&] { return cmd.cancel && cmd.cancel->load(std::memory_order_relaxed); };
    auto stop = [&](Outcome o) {
        kill_and_reap(pid);
        result.outcome = o;
        return result;
    };

    for (;;) {
        if (cancelled()) return stop(Outcome::Cancelled);
        auto now = Clock::now();
        if (now >= deadline) return stop(Outcome::TimedOut);
        auto wait = std::min<Clock::duration>(deadline - now, SLICE);
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        pollfd p[2] = {{read_end.get(), POLLIN, 0}, {err_read ? err_read.get() : -1, POLLIN, 0}};
        int r = ::poll(p, 2, ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            return stop(Outcome::Failed);
        }
        if (p[1].revents) drain_errors();
        if (p[0].revents == 0) continue;
        std::size_t want = sizeof buf;
        if (cmd.mode == Mode::FirstByte) want = 1;
        ssize_t n = ::read(read_end.get(), buf, want);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return stop(Outcome::Failed);
        }
        if (n == 0) break;
        if (cmd.mode == Mode::FirstByte) {
            result.output.push_back(buf[0]);
            return stop(Outcome::Ended);
        }
        if (cmd.mode == Mode::Capture) {
            const std::size_t got = static_cast<std::size_t>(n);
            const std::size_t room = cmd.cap - result.output.size();
            result.output.insert(result.output.end(), buf, buf + std::min(room, got));
            if (got > room) return stop(Outcome::Ended);
        }
    }
    read_end.reset();

    // The output is closed; the exit itself still has to come before the deadline.
    // Through syscall: glibc 2.36 declares pidfd_open without C linkage for C++.
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    int status = 0;
    for (;;) {
        if (cancelled()) return stop(Outcome::Cancelled);
        drain_errors();
        auto slice_end = std::min(deadline, Clock::now() + SLICE);
        Reap r = reap(pid, pidfd.get(), slice_end, status);
        if (r == Reap::Done) break;
        if (r == Reap::Error) {
            result.outcome = Outcome::Failed;
            return result;
        }
        if (Clock::now() >= deadline) return stop(Outcome::TimedOut);
    }
    drain_errors();
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        result.exit_code = code;
        result.outcome = (code == 126 || code == 127) ? Outcome::NotAvailable : Outcome::Exited;
    } else {
        result.outcome = Outcome::Signaled;
    }
    return result;
}

}  // namespace qorv::process
