// The life cycle of a mode's background job, over the mode's state variant: the running
// alternative holds `std::optional<Job<R>> job`, the first alternative is idle. Cancel, start (or
// record why it could not), drain the newest progress, and on the worker's end turn its result into
// the next state. No Qt: the controller keeps the polling timer beside the state.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "core/job.h"

namespace qorv {

enum class JobPoll { Absent, Running, Finished };

// One poll of the job in `holder.job`: once the worker has ended the job is taken out and its result
// returned. Nothing while it runs.
template <class Holder>
auto take_finished(Holder& holder) -> std::optional<decltype(std::move(*holder.job).wait())> {
    if (!holder.job->is_finished()) return std::nullopt;
    auto job = std::move(*holder.job);
    holder.job.reset();
    return std::move(job).wait();
}

// The same, the newest progress of kind P going to `on_progress(holder, p)` first.
template <class P, class Holder, class OnProgress>
auto take_finished(Holder& holder, OnProgress&& on_progress) {
    if (auto latest = holder.job->progress->template drain_latest<P>()) on_progress(holder, *latest);
    return take_finished(holder);
}

template <class State, class Running>
struct ModeJob {
    using Idle = std::variant_alternative_t<0, State>;

    // Asks a running job to stop (its late result is never looked at) and leaves the state idle.
    static void cancel(State& state) {
        if (auto* r = std::get_if<Running>(&state); r && r->job) r->job->request_cancel();
        state = Idle{};
    }

    // The state becomes `running` with the job.
    template <class R>
    static void start(State& state, Job<R> job, Running running) {
        running.job.emplace(std::move(job));
        state = std::move(running);
    }
    // A job that may fail to start: running with it, else `failed(error)`. True when it runs.
    template <class Started, class Failed>
    static bool start(State& state, Started started, Running running, Failed&& failed) {
        if (!started.ok()) {
            state = failed(started.error());
            return false;
        }
        start(state, std::move(started).value(), std::move(running));
        return true;
    }

    // One poll: progress as in take_finished; once the worker has ended the state becomes
    // `finish(running, result)`. Absent when the state holds no running job.
    template <class P, class OnProgress, class Finish>
    static JobPoll poll(State& state, OnProgress&& on_progress, Finish&& finish) {
        auto* r = std::get_if<Running>(&state);
        if (!r || !r->job) return JobPoll::Absent;
        auto result = take_finished<P>(*r, on_progress);
        if (!result) return JobPoll::Running;
        State next = finish(*r, std::move(*result));
        state = std::move(next);
        return JobPoll::Finished;
    }
};

}  // namespace qorv
