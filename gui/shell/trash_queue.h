// The one queue every move to the trash of the application runs on (storage view, duplicate files,
// duplicate folders, development data, the system clean). Runs go one after another, so two of them
// can never take the last two copies of a group at once, and each run's re-checks see what the runs
// before left.
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <string>
#include <type_traits>
#include <utility>

#include "core/job.h"
#include "gui/app/shutdown.h"

namespace qorv {

class TrashQueue {
public:
    // The process's queue. Never destroyed: quitting does not wait for it (a run in flight holds
    // shutdown::MoveGuard instead).
    static TrashQueue& instance();

    // Queues `run` behind every run queued before it; the future gives its result. Watch the future,
    // never wait on it: a waiting thread may take a run still queued and run it itself, beside the worker.
    template <class F>
    QFuture<std::invoke_result_t<std::decay_t<F>&>> run(F&& run) {
        return QtConcurrent::run(&pool_, [run = std::forward<F>(run)]() mutable {
            // Quitting waits a moment for the run rather than cut a move in half; a run still queued
            // holds nothing.
            shutdown::MoveGuard guard;
            return run();
        });
    }

    // A job whose body is queued like any run, for a flow that polls a Job; poll it, and wait for it
    // only once it has finished.
    template <class T>
    Job<T> job(std::string name, typename Job<T>::Body body) {
        return Job<T>::post(std::move(name), std::move(body), [this](std::function<void()> worker) {
            run(std::move(worker));
        });
    }

    // Waits until every queued run has ended (tests).
    void wait_idle() { pool_.waitForDone(); }

private:
    TrashQueue();
    QThreadPool pool_;
};

}  // namespace qorv
