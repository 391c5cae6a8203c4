// The one queue every move to the trash of the application runs on (storage view, duplicate files,
// duplicate folders, development data). Runs go one after another, so two of them can never take
// the last two copies of a group at once, and each run's re-checks see what the runs before left.
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>
#include <utility>

namespace qorv {

class TrashQueue {
public:
    // The process's queue. Never destroyed: quitting does not wait for it (a move in flight holds
    // shutdown::MoveGuard instead).
    static TrashQueue& instance();

    // Queues `run` behind every run queued before it; the future gives its result. Watch the future,
    // never wait on it: a waiting thread may take a run still queued and run it itself, beside the worker.
    template <class F>
    QFuture<std::invoke_result_t<std::decay_t<F>>> run(F&& run) {
        return QtConcurrent::run(&pool_, std::forward<F>(run));
    }

    // Waits until every queued run has ended (tests).
    void wait_idle() { pool_.waitForDone(); }

private:
    TrashQueue();
    QThreadPool pool_;
};

}  // namespace qorv
