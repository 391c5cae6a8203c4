/*
 * Starts a command with standard input from /dev/null, collects its output through pipes under a
 * timeout and a cancel flag, and reports how it ended. run hands the Command to a one-use Child,
 * which opens the pipes, spawns, reads standard output until it closes and then waits for the
 * exit. A stage that settles the result skips those after it, and a child cut short is killed and
 * reaped first. The Env methods edit the list of NAME=value strings that becomes the child's whole
 * environment.
 */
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
// Longest single wait, so that a cancel flag set while the child is silent is seen within about 50
// ms.
constexpr std::chrono::milliseconds SLICE{50};

// "PATH=/bin" gives "PATH"; an entry without '=' is all name, so unset can still remove it.
std::string_view name_of(std::string_view entry) {
    auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// Destroys the actions only if their init succeeded, and is not copied, since two owners would
// destroy the same object twice. SpawnAttr follows the same rule.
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
        // The child is asked before the clock, so one that has already exited counts as Done even
        // when the deadline has passed.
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

// The pid must be a child not yet reaped: until then the kernel does not reuse its number, so the
// signal cannot reach another process.
void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// One child, from its pipes to its exit status or our kill. Each stage returns false once the result is
// final.
class Child {
public:
    explicit Child(const Command& cmd) : cmd_(cmd) {}

    RunResult run() && {
        if (open_pipes() && spawn()) {
            // One deadline covers both reading the output and waiting for the exit.
            deadline_ = Clock::now() + cmd_.timeout;
            if (read_output()) wait_exit();
        }
        return std::move(result_);
    }

private:
    bool open_pipes() {
        int fds[2];
        // Close-on-exec keeps a child spawned by another thread from inheriting a write end, which
        // would hold the pipe open and delay the end of output.
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read_end_ = UniqueFd(fds[0]);
        write_end_ = UniqueFd(fds[1]);
        // Standard error, when kept, comes through a pipe of its own that is read without blocking.
        if (cmd_.errors_cap > 0) {
            if (::pipe2(fds, O_CLOEXEC) != 0) return false;
            err_read_ = UniqueFd(fds[0]);
            err_write_ = UniqueFd(fds[1]);
            // drain_errors reads until EAGAIN, so a blocking read end would hang it. The child's
            // write end is a separate open file and stays blocking.
            if (::fcntl(err_read_.get(), F_SETFL, O_NONBLOCK) != 0) return false;
        }
        return true;
    }

    // Starts the child on the pipes' write ends, which this process then closes, so that the end of
    // its output is seen.
    bool spawn() {
        FileActions fa;
        SpawnAttr attr;
        if (!fa.ok() || !attr.ok()) return false;
        // The order matters: the pipe ends are copied to 1 and 2 before everything from 3 up is
        // closed. The copies made by dup2 do not carry close-on-exec.
        if (posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
            posix_spawn_file_actions_adddup2(fa.get(), write_end_.get(), 1) != 0 ||
            (err_write_ ? posix_spawn_file_actions_adddup2(fa.get(), err_write_.get(), 2)
                        : posix_spawn_file_actions_addopen(fa.get(), 2, "/dev/null", O_WRONLY, 0)) != 0 ||
            posix_spawn_file_actions_addclosefrom_np(fa.get(), 3) != 0)
            return false;

        // The child starts with default dispositions and no blocked signals, whatever our threads set.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(attr.get(), &none);
        // An ignored signal stays ignored across exec, so without this the child would inherit,
        // for example, the SIGIO that the lease code ignores.
        posix_spawnattr_setsigdefault(attr.get(), &all);
        posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<char*> argv;
        argv.reserve(cmd_.argv.size() + 1);
        // The pointers borrow the Command's strings, which outlive the spawn call.
        for (const auto& a : cmd_.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        envp.reserve(cmd_.env.entries().size() + 1);
        for (const auto& e : cmd_.env.entries()) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        if (posix_spawnp(&pid_, argv[0], fa.get(), attr.get(), argv.data(), envp.data()) != 0) {
            result_.outcome = Outcome::NotAvailable;
            return false;
        }
        write_end_.reset();
        err_write_.reset();
        return true;
    }

    // Reads standard output as the mode asks, in slices that see the cancel flag, until it closes.
    bool read_output() {
        for (;;) {
            if (cancelled()) return stop(Outcome::Cancelled);
            auto now = Clock::now();
            if (now >= deadline_) return stop(Outcome::TimedOut);
            auto wait = std::min<Clock::duration>(deadline_ - now, SLICE);
            // Rounded up: with 0.4 ms left, truncation would give a timeout of 0 and the loop
            // would spin until the deadline.
            int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
            // poll skips a negative descriptor and reports no events for it, so the second slot is
            // idle when errors are not kept or their pipe has closed.
            pollfd p[2] = {{read_end_.get(), POLLIN, 0}, {err_read_ ? err_read_.get() : -1, POLLIN, 0}};
            int r = ::poll(p, 2, ms);
            if (r < 0) {
                if (errno == EINTR) continue;
                return stop(Outcome::Failed);
            }
            if (p[1].revents) drain_errors();
            if (p[0].revents == 0) continue;
            std::size_t want = sizeof buf_;
            if (cmd_.mode == Mode::FirstByte) want = 1;
            ssize_t n = ::read(read_end_.get(), buf_, want);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return stop(Outcome::Failed);
            }
            if (n == 0) break;
            if (cmd_.mode == Mode::FirstByte) {
                result_.output.push_back(buf_[0]);
                return stop(Outcome::Ended);
            }
            if (cmd_.mode == Mode::Capture) {
                const std::size_t got = static_cast<std::size_t>(n);
                // The output never grows past cap, so this cannot wrap. With a cap of 10000 and
                // two full reads of 8192, the first leaves room for 1808 and the second is cut to
                // that and ends the run. Output of exactly cap bytes is no overflow: the child may
                // go on to exit by itself.
                const std::size_t room = cmd_.cap - result_.output.size();
                result_.output.insert(result_.output.end(), buf_, buf_ + std::min(room, got));
                if (got > room) return stop(Outcome::Ended);
            }
        }
        read_end_.reset();
        return true;
    }

    // The output is closed; the exit itself still has to come before the deadline.
    void wait_exit() {
        // Through syscall: glibc 2.36 declares pidfd_open without C linkage for C++.
        const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
        int status = 0;
        for (;;) {
            if (cancelled()) {
                stop(Outcome::Cancelled);
                return;
            }
            // Emptied before each slice, as a child blocked on a full error pipe would never reach
            // its exit.
            drain_errors();
            auto slice_end = std::min(deadline_, Clock::now() + SLICE);
            Reap r = reap(pid_, pidfd.get(), slice_end, status);
            if (r == Reap::Done) break;
            // waitpid no longer knows the child, so the pid is not signalled: it may not be ours
            // any more.
            if (r == Reap::Error) {
                result_.outcome = Outcome::Failed;
                return;
            }
            if (Clock::now() >= deadline_) {
                stop(Outcome::TimedOut);
                return;
            }
        }
        drain_errors();
        if (WIFEXITED(status)) {
            int code = WEXITSTATUS(status);
            result_.exit_code = code;
            // 126 and 127 are the shell's codes for a command that cannot be run or is not found.
            // A program that exits with them itself is reported the same way, with exit_code still
            // set.
            result_.outcome = (code == 126 || code == 127) ? Outcome::NotAvailable : Outcome::Exited;
        } else {
            result_.outcome = Outcome::Signaled;
        }
    }

    // Takes what standard error holds now: up to the cap, the rest read and dropped so the child never
    // waits on a full pipe.
    void drain_errors() {
        while (err_read_) {
            ssize_t n = ::read(err_read_.get(), buf_, sizeof buf_);
            if (n < 0 && errno == EINTR) continue;
            // Dropping the closed pipe also takes it out of the poll in read_output, which would
            // otherwise return at once on every round.
            if (n == 0 || (n < 0 && errno != EAGAIN)) err_read_.reset();
            if (n <= 0) return;
            const std::size_t room = cmd_.errors_cap - result_.errors.size();
            result_.errors.append(buf_, std::min(room, static_cast<std::size_t>(n)));
        }
    }

    bool cancelled() const { return cmd_.cancel && cmd_.cancel->load(std::memory_order_relaxed); }

    // Only for a child still unreaped. Returns false so that read_output can pass it on and run
    // skips wait_exit, which would wait for a pid already reaped.
    bool stop(Outcome o) {
        kill_and_reap(pid_);
        result_.outcome = o;
        return false;
    }

    const Command& cmd_;
    RunResult result_;
    UniqueFd read_end_, write_end_, err_read_, err_write_;
    pid_t pid_ = -1;
    Clock::time_point deadline_{};
    char buf_[8192];
};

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
    // Only the name is matched: "GIT_" removes "GIT_DIR=x" but not "X=GIT_". An empty prefix
    // removes every entry.
    std::erase_if(entries_, [&](const std::string& e) { return name_of(e).starts_with(prefix); });
    return *this;
}

Env& Env::set(std::string_view name, std::string_view value) {
    // Removes every duplicate of the name too, so exactly one entry for it remains.
    unset(name);
    std::string entry(name);
    entry += '=';
    entry += value;
    entries_.push_back(std::move(entry));
    return *this;
}

RunResult run(const Command& cmd) {
    // spawn takes argv[0] as the program, which would be the null terminator for an empty list.
    if (cmd.argv.empty()) {
        RunResult result;
        result.outcome = Outcome::NotAvailable;
        return result;
    }
    return Child(cmd).run();
}

}  // namespace qorv::process
