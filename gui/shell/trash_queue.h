// The one queue every move to the trash of the application runs on (storage view, duplicate files,
// duplicate folders, development data, the system clean). Runs go one after another, so two of them
// can never take the last two copies of a group at once, and each run's re-checks see what the runs
// before left.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <string>
#include <type_traits>
#include <utility>

#include "core/job.h"
#include "gui/app/shutdown.h"

namespace qorv {

// Calls apply(result) on context's thread once future has finished, unless context is gone by then
// (the result is dropped). The watcher is context's child and goes with it.
template <class R, class Apply>
QFutureWatcher<R>* when_finished(QObject* context, QFuture<R> future, Apply apply) {
    auto* watcher = new QFutureWatcher<R>(context);
    QObject::connect(watcher, &QFutureWatcher<R>::finished, context, [watcher, apply = std::move(apply)]() mutable {
        watcher->deleteLater();
        apply(watcher->result());
    });
    watcher->setFuture(std::move(future));
    return watcher;
}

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

    // Queues `work` like run(); once it has ended, apply(result) runs on the UI thread while context
    // lives, and is dropped when context has gone. The run counts in in_flight(context) from now
    // until just before apply (or until context goes). Call on the UI thread.
    template <class F, class Apply>
    void run_then(QObject* context, F&& work, Apply apply) {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        ++in_flight_[context];
        QFutureWatcher<R>* watcher = when_finished(context, run(std::forward<F>(work)),
                                                   [this, context, apply = std::move(apply)](R result) mutable {
                                                       end_run(context);
                                                       apply(std::move(result));
                                                   });
        // A context destroyed with runs in flight takes its watchers along: its count goes with it,
        // before another object can take its address.
        QObject::connect(context, &QObject::destroyed, watcher, [this, context] { in_flight_.remove(context); });
    }

    // Runs of run_then for context whose result has not been applied yet (tests wait for them).
    int in_flight(const QObject* context) const { return in_flight_.value(context, 0); }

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
    void end_run(const QObject* context);

    QThreadPool pool_;
    QHash<const QObject*, int> in_flight_;  // UI thread only; no entry for a count of zero
};

}  // namespace qorv
