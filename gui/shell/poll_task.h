// The polling task of a background job: a 100 ms timer on the UI thread that runs one step per tick
// for as long as its handle lives and the view exists.
#pragma once

#include <QPointer>
#include <chrono>
#include <functional>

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

    PollTask(PollTask&& o) noexcept : timer_(o.timer_) { o.timer_ = nullptr; }
    PollTask& operator=(PollTask&& o) noexcept;
    PollTask(const PollTask&) = delete;
    PollTask& operator=(const PollTask&) = delete;
    // Stops at once: no tick runs after the handle is gone, also when it goes inside a tick.
    ~PollTask();

    bool active() const;
    // Ticks at `interval` from now on: a job asked to stop ends within milliseconds, and waiting out
    // the rest of a 100 ms tick would be most of what the user waits for.
    void hurry(std::chrono::milliseconds interval);

private:
    explicit PollTask(std::function<bool()> tick);
    void stop();

    QTimer* timer_ = nullptr;
};

}  // namespace qorv
