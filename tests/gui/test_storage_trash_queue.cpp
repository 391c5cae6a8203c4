// The application's trash queue runs what it is given one at a time, in the order given, and off
// the window's thread.
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "gui/app/shutdown.h"
#include "gui/shell/trash_queue.h"

namespace qorv {

class TrashQueueTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runs_one_at_a_time_in_order() {
        std::atomic<int> active{0};
        std::atomic<int> most{0};
        std::mutex m;
        std::vector<int> order;
        QThread* const window_thread = QThread::currentThread();
        std::atomic<bool> off_window{true};
        std::vector<QFuture<int>> runs;
        for (int i = 0; i < 8; ++i) {
            runs.push_back(TrashQueue::instance().run([&, i] {
                const int now = ++active;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                if (QThread::currentThread() == window_thread) off_window = false;
                // Long enough for a second worker, if there were one, to start the next run.
                QThread::msleep(5);
                {
                    std::lock_guard lock(m);
                    order.push_back(i);
                }
                --active;
                return i * i;
            }));
        }
        // Waiting on a future that has not started lets Qt run it on the waiting thread; wait for
        // the queue itself first.
        TrashQueue::instance().wait_idle();
        for (int i = 0; i < 8; ++i) QCOMPARE(runs[size_t(i)].result(), i * i);
        QCOMPARE(most.load(), 1);
        QVERIFY(off_window.load());
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    }

    // The storage view, the duplicate files and folders and the development data queue a run and
    // watch its future; the system clean queues a job and polls it. Mixed in any order they still go
    // one at a time, in the order queued, each holding a MoveGuard only while it runs.
    void no_two_runs_overlap_whichever_flow_starts_them() {
        enum class Flow { Storage, Duplicates, Development, System };
        const std::vector<Flow> flows{Flow::Storage,     Flow::System,  Flow::Duplicates, Flow::System,
                                      Flow::Development, Flow::Storage, Flow::System};
        std::atomic<int> active{0};
        std::atomic<int> most{0};
        std::atomic<int> guards_seen{1};
        std::mutex m;
        std::vector<int> order;
        QThread* const window_thread = QThread::currentThread();
        std::atomic<bool> off_window{true};
        auto body = [&](int i) {
            const int now = ++active;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {}
            const int guards = shutdown::moves_in_flight();
            if (guards != 1) guards_seen = guards;
            if (QThread::currentThread() == window_thread) off_window = false;
            // The first run stays until a run queued behind it starts beside it, or long enough for
            // that to have happened.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (i == 0 && active.load() == 1 && std::chrono::steady_clock::now() < until) QThread::msleep(1);
            {
                std::lock_guard lock(m);
                order.push_back(i);
            }
            --active;
        };
        std::vector<QFuture<void>> runs;
        std::vector<Job<int>> jobs;
        for (int i = 0; i < int(flows.size()); ++i) {
            if (flows[size_t(i)] == Flow::System)
                jobs.push_back(TrashQueue::instance().job<int>("qorv-test", [&body, i](ProgressSender, CancelFlag) {
                    body(i);
                    return JobResult<int>(i);
                }));
            else
                runs.push_back(TrashQueue::instance().run([&body, i] { body(i); }));
        }
        TrashQueue::instance().wait_idle();
        bool jobs_finished = true;
        std::vector<int> results;
        for (Job<int>& job : jobs) {
            jobs_finished = jobs_finished && job.is_finished();
            results.push_back(std::move(job).wait().value());
        }
        QCOMPARE(most.load(), 1);
        QVERIFY(jobs_finished);
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
        QCOMPARE(results, (std::vector<int>{1, 3, 6}));
        QCOMPARE(guards_seen.load(), 1);
        QCOMPARE(shutdown::moves_in_flight(), 0);
        QVERIFY(off_window.load());
    }

    // A run's result is applied on the window's thread to a context that still lives, which counts
    // the run until then; a context gone first gets nothing, and its count goes with it.
    void results_go_to_their_context_while_it_lives() {
        QThread* const window_thread = QThread::currentThread();
        auto kept = std::make_unique<QObject>();
        auto gone = std::make_unique<QObject>();
        const QObject* const gone_at = gone.get();
        std::atomic<bool> release{false};
        std::atomic<int> ran{0};
        auto work = [&](int v) {
            return [&, v] {
                while (!release.load()) QThread::msleep(1);
                ++ran;
                return v;
            };
        };
        std::vector<int> applied;
        std::vector<int> counts_seen;
        bool on_window = true;
        auto apply = [&](int v) {
            on_window = on_window && QThread::currentThread() == window_thread;
            counts_seen.push_back(TrashQueue::instance().in_flight(kept.get()));
            applied.push_back(v);
        };
        TrashQueue::instance().run_then(kept.get(), work(1), apply);
        TrashQueue::instance().run_then(gone.get(), work(2), apply);
        TrashQueue::instance().run_then(kept.get(), work(3), apply);
        QCOMPARE(TrashQueue::instance().in_flight(kept.get()), 2);
        QCOMPARE(TrashQueue::instance().in_flight(gone_at), 1);
        gone.reset();
        QCOMPARE(TrashQueue::instance().in_flight(gone_at), 0);
        release = true;
        QTRY_COMPARE(TrashQueue::instance().in_flight(kept.get()), 0);
        TrashQueue::instance().wait_idle();
        QCOMPARE(ran.load(), 3);
        QCOMPARE(applied, (std::vector<int>{1, 3}));
        QCOMPARE(counts_seen, (std::vector<int>{1, 0}));
        QVERIFY(on_window);
        QCOMPARE(TrashQueue::instance().in_flight(gone_at), 0);
    }
};

}  // namespace qorv

QTEST_GUILESS_MAIN(qorv::TrashQueueTest)
#include "test_storage_trash_queue.moc"
