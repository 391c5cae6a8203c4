// The polling task of a background job: a 100 ms timer on the UI thread that runs one step per tick
// for as long as its handle lives and the view exists. The timer is for progress: the job's end is
// told by the job itself (wake_on_end), so the result is taken the moment the worker has it.
#pragma once

#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/job.h"

class QTimer;

namespace qorv {

class PollTask {
public:
    static constexpr std::chrono::milliseconds TICK{100};

    PollTask() = default;
    // Ticks every TICK; each tick first checks the view (gone: the task ends), then runs step, and
    // ends once step reports done. The view is held weakly: the task never keeps it alive.
    template <class View>
    static PollTask spawn(View* view, std::function<bool(View&)> step) {
        QPointer<View> weak(view);
        return PollTask([weak, step = std::move(step)]() -> bool {
            if (!weak) return true;
            return step(*weak);
        });
    }

    PollTask(PollTask&& o) noexcept : timer_(o.timer_), wake_(std::move(o.wake_)) { o.timer_ = nullptr; }
    PollTask& operator=(PollTask&& o) noexcept;
    PollTask(const PollTask&) = delete;
    PollTask& operator=(const PollTask&) = delete;
    // Stops at once: no tick runs after the handle is gone, also when it goes inside a tick.
    ~PollTask();

    bool active() const;
    // Ticks at `interval` from now on: a job asked to stop ends within milliseconds, and waiting out
    // the rest of a 100 ms tick would be most of what the user waits for.
    void hurry(std::chrono::milliseconds interval);

    // What runs one step on the UI thread's next turn of its event loop instead of at the next tick.
    // Callable from any thread, any number of times, also after the task ended (then it does nothing).
    std::function<void()> waker() const;
    // The step runs as soon as `job` has ended. Nothing without a job or a running task.
    template <class R>
    void wake_on_end(const std::optional<Job<R>>& job) const {
        if (job && job->valid() && wake_) job->on_end(waker());
    }

private:
    struct Wake;
    explicit PollTask(std::function<bool()> tick);
    void stop();

    QTimer* timer_ = nullptr;
    std::shared_ptr<Wake> wake_;  // shared with the wakers handed out
};

}  // namespace qorv
