// The application's trash queue runs what it is given one at a time, in the order given, and off
// the window's thread.
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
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
};

}  // namespace qorv

QTEST_GUILESS_MAIN(qorv::TrashQueueTest)
#include "test_storage_trash_queue.moc"
