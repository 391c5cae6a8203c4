#include "gui/shell/poll_task.h"

#include <QTimer>

namespace qorv {

PollTask::PollTask(std::function<bool()> tick) : timer_(new QTimer) {
    timer_->setInterval(TICK);
    timer_->setTimerType(Qt::CoarseTimer);
    QTimer* t = timer_;
    QObject::connect(t, &QTimer::timeout, t, [t, tick = std::move(tick)] {
        // tick may drop this very task (the step replaces the state that holds it); the timer itself
        // is only deleted later, so stopping it here stays valid.
        if (tick()) t->stop();
    });
    timer_->start();
}

PollTask& PollTask::operator=(PollTask&& o) noexcept {
    if (this != &o) {
        stop();
        timer_ = o.timer_;
        o.timer_ = nullptr;
    }
    return *this;
}

PollTask::~PollTask() { stop(); }

bool PollTask::active() const { return timer_ && timer_->isActive(); }

void PollTask::hurry(std::chrono::milliseconds interval) {
    if (!timer_ || !timer_->isActive() || timer_->intervalAsDuration() <= interval) return;
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->start(interval);
}

void PollTask::stop() {
    if (!timer_) return;
    timer_->stop();
    // Deferred: the handle may be dropped from inside the timer's own timeout.
    timer_->deleteLater();
    timer_ = nullptr;
}

}  // namespace qorv
