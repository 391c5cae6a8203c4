// Background jobs: one named worker thread (or a queue's), an unbounded progress channel, a shared cancel flag.
#pragma once

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"

namespace qorv {

enum class DupePhase : uint8_t { Sizes = 0, Partial = 1, Full = 2, Folders = 3, Similar = 4, Analyze = 5 };
// Counters may hold any value; messages carry at most Analyze.
DupePhase dupe_phase_clamped(uint64_t raw);

struct ScanProgress {
    uint64_t entries = 0;
    uint64_t bytes = 0;
    uint64_t errors = 0;
    bool operator==(const ScanProgress&) const = default;
};
struct DupesProgress {
    DupePhase phase = DupePhase::Sizes;
    uint64_t done = 0;
    uint64_t total = 0;
    uint64_t bytes_done = 0;
    uint64_t bytes_total = 0;
    bool operator==(const DupesProgress&) const = default;
};
struct CleanProgress {
    uint64_t done = 0;
    uint64_t total = 0;
    bool operator==(const CleanProgress&) const = default;
};
struct SystemProgress {
    uint64_t done = 0;
    uint64_t total = 0;
    bool operator==(const SystemProgress&) const = default;
};
// Kinds in this order: Scan, Dupes, Clean, System.
using Progress = std::variant<ScanProgress, DupesProgress, CleanProgress, SystemProgress>;

enum class JobError : uint8_t { Cancelled = 0, Panicked = 1 };
// "job was cancelled" / "job thread panicked".
const char* to_string(JobError e);
// "Cancelled" / "Panicked".
const char* debug_name(JobError e);

template <class T>
using JobResult = Result<T, JobError>;

// Unbounded multi-producer queue; sending never blocks and never fails visibly.
class ProgressChannel {
public:
    void send(const Progress& p);
    // Everything waiting, oldest first; never blocks.
    std::vector<Progress> drain();
    // Drains and keeps the newest message of kind K, if any.
    template <class K>
    std::optional<K> drain_latest() {
        std::optional<K> out;
        for (auto& p : drain())
            if (auto* k = std::get_if<K>(&p)) out = *k;
        return out;
    }

private:
    std::mutex mu_;
    std::deque<Progress> queue_;
};

// The body's end of the channel. Holds the channel weakly: once the job is gone, sends are dropped.
class ProgressSender {
public:
    ProgressSender() = default;
    explicit ProgressSender(std::weak_ptr<ProgressChannel> ch) : ch_(std::move(ch)) {}
    void send(const Progress& p) const {
        if (auto ch = ch_.lock()) ch->send(p);
    }

private:
    std::weak_ptr<ProgressChannel> ch_;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

namespace detail {
// Starts a detached-capable OS thread named `name` (cut to 15 bytes) with a 2 MiB stack.
// Returns the pthread handle as an integer. Stops the program with "failed to spawn job thread: ..."
// when the thread cannot be created.
unsigned long spawn_thread(const std::string& name, std::function<void()> fn);
void join_thread(unsigned long handle);
void detach_thread(unsigned long handle);
// Writes a fatal failure of a job body to standard error.
void report_panic(const std::string& thread, const char* what);
}  // namespace detail

template <class T>
class Job {
public:
    using Body = std::function<JobResult<T>(ProgressSender, CancelFlag)>;

    // Starts `body` on a new thread named `name`. Exceptions escaping the body become JobError::Panicked.
    static Job spawn(std::string name, Body body) {
        Job job;
        job.handle_ = detail::spawn_thread(name, job.worker(name, std::move(body)));
        job.joinable_ = true;
        return job;
    }

    // Hands the worker to `run_on`, which must run it exactly once on a thread of its own (a queue's)
    // instead of a new one; `name` names the body in a failure report.
    using Runner = std::function<void(std::function<void()>)>;
    static Job post(std::string name, Body body, const Runner& run_on) {
        Job job;
        run_on(job.worker(std::move(name), std::move(body)));
        return job;
    }

    Job() = default;
    Job(Job&& o) noexcept { *this = std::move(o); }
    Job& operator=(Job&& o) noexcept {
        if (this != &o) {
            release();
            progress = std::move(o.progress);
            cancel = std::move(o.cancel);
            state_ = std::move(o.state_);
            handle_ = o.handle_;
            joinable_ = o.joinable_;
            o.joinable_ = false;
        }
        return *this;
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    // Dropping a running job detaches it: it runs to its end and its result is dropped.
    ~Job() { release(); }

    // Whether the worker has ended; never blocks.
    bool is_finished() const { return state_ && state_->finished.load(std::memory_order_acquire); }
    void request_cancel() const {
        if (cancel) cancel->store(true);
    }
    bool valid() const { return state_ != nullptr; }

    // Runs `fn` once when the worker has ended, on the worker's thread right after its result is stored
    // (at once on the calling thread when it already has), so whoever waits for the end can be woken
    // instead of looking again later. A later call replaces an earlier one that has not run yet.
    void on_end(std::function<void()> fn) const {
        assert(state_ && "on_end on a job that was never started or already waited for");
        {
            std::lock_guard lk(state_->mu);
            if (!state_->finished.load(std::memory_order_relaxed)) {
                state_->on_end = std::move(fn);
                return;
            }
        }
        fn();
    }
    // When the worker's body returned, by the steady clock; valid once is_finished().
    std::chrono::steady_clock::time_point ended_at() const {
        assert(is_finished());
        return state_->ended_at;
    }

    // Joins the worker (blocks until it ends; a posted one until it has run) and yields its result.
    JobResult<T> wait() && {
        assert(state_ && "wait on a job that was never started or already waited for");
        if (joinable_) detail::join_thread(handle_);
        joinable_ = false;
        std::optional<JobResult<T>> out;
        {
            std::unique_lock lk(state_->mu);
            state_->ended.wait(lk, [&] { return state_->finished.load(std::memory_order_relaxed); });
            out = std::move(state_->result);
        }
        progress.reset();
        cancel.reset();
        state_.reset();
        if (!out) return Err{JobError::Panicked};
        return std::move(*out);
    }

    std::shared_ptr<ProgressChannel> progress;
    CancelFlag cancel;

private:
    struct State {
        std::mutex mu;
        std::optional<JobResult<T>> result;
        std::atomic<bool> finished{false};
        std::condition_variable ended;
        std::function<void()> on_end;  // under mu until finished
        std::chrono::steady_clock::time_point ended_at{};  // written before finished
    };

    // Sets up the channel, the flag and the state, and returns what runs the body and stores its end.
    std::function<void()> worker(std::string name, Body body) {
        progress = std::make_shared<ProgressChannel>();
        cancel = std::make_shared<std::atomic<bool>>(false);
        state_ = std::make_shared<State>();
        // The worker owns everything it touches: the state, its flag and its body.
        return [state = state_, sender = ProgressSender(progress), flag = cancel, name = std::move(name),
                body = std::move(body)]() mutable {
            std::optional<JobResult<T>> out;
            try {
                out.emplace(body(sender, flag));
            } catch (const std::exception& e) {
                detail::report_panic(name, e.what());
                out.emplace(Err{JobError::Panicked});
            } catch (...) {
                detail::report_panic(name, "unknown failure");
                out.emplace(Err{JobError::Panicked});
            }
            const auto ended_at = std::chrono::steady_clock::now();
            body = nullptr;  // release what the body captured before announcing the end
            std::function<void()> on_end;
            {
                std::lock_guard lk(state->mu);
                state->result = std::move(out);
                state->ended_at = ended_at;
                state->finished.store(true, std::memory_order_release);
                on_end = std::move(state->on_end);
            }
            state->ended.notify_all();
            if (on_end) on_end();
        };
    }

    void release() {
        if (joinable_) detail::detach_thread(handle_);
        joinable_ = false;
    }

    std::shared_ptr<State> state_;
    unsigned long handle_ = 0;
    bool joinable_ = false;
};

// Turns shared atomic counters into one progress message every 100 ms while it lives.
// The destructor stops the ticker thread and waits for it (end of the body's scope).
class Ticker {
public:
    Ticker(ProgressSender sender, std::function<Progress()> read);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace qorv
