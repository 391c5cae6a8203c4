#include "gui/shell/poll_task.h"

#include <QMetaObject>
#include <QTimer>

#include <mutex>

namespace qorv {

// The timer a waker posts to, cleared (under the lock) before the timer goes, so that no waker posts
// to a timer being deleted; what was posted before is delivered first, or dropped with the timer.
struct PollTask::Wake {
    std::mutex mu;
    QTimer* timer = nullptr;
    std::function<void()> step;  // runs on the timer's thread only
};

PollTask::PollTask(std::function<bool()> tick) : timer_(new QTimer), wake_(std::make_shared<Wake>()) {
    timer_->setInterval(TICK);
    timer_->setTimerType(Qt::CoarseTimer);
    QTimer* t = timer_;
    auto shared_tick = std::make_shared<std::function<bool()>>(std::move(tick));
    // tick may drop this very task (the step replaces the state that holds it); the timer itself is only
    // deleted later, so stopping it here stays valid. A stopped timer means the task ended: a step
    // woken after that does nothing.
    auto step = [t, shared_tick] {
        if (t->isActive() && (*shared_tick)()) t->stop();
    };
    QObject::connect(t, &QTimer::timeout, t, step);
    wake_->timer = t;
    wake_->step = step;
    timer_->start();
}

PollTask& PollTask::operator=(PollTask&& o) noexcept {
    if (this != &o) {
        stop();
        timer_ = o.timer_;
        wake_ = std::move(o.wake_);
        o.timer_ = nullptr;
    }
    return *this;
}

std::function<void()> PollTask::waker() const {
    return [wake = wake_] {
        if (!wake) return;
        std::lock_guard lk(wake->mu);
        if (wake->timer) QMetaObject::invokeMethod(wake->timer, wake->step, Qt::QueuedConnection);
    };
}

PollTask::~PollTask() { stop(); }

bool PollTask::active() const { return timer_ && timer_->isActive(); }

void PollTask::hurry(std::chrono::milliseconds interval) {
    if (!timer_ || !timer_->isActive() || timer_->intervalAsDuration() <= interval) return;
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->start(interval);
}

void PollTask::stop() {
    if (wake_) {
        std::lock_guard lk(wake_->mu);
        wake_->timer = nullptr;
        wake_->step = nullptr;  // what the step holds goes with the timer, on this thread
    }
    wake_.reset();
    if (!timer_) return;
    timer_->stop();
    // Deferred: the handle may be dropped from inside the timer's own timeout.
    timer_->deleteLater();
    timer_ = nullptr;
}

}  // namespace qorv
