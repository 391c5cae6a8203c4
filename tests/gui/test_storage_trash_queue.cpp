// The application's trash queue runs what it is given one at a time, in the order given, and off
// the window's thread.
#include <QTest>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

#include "gui/storage/trash_queue.h"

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
        // Waiting on a future would let this thread take a queued run out of the pool and run it
        // beside the worker; the application never waits on one, so neither does the test.
        TrashQueue::instance().wait_idle();
        for (int i = 0; i < 8; ++i) QCOMPARE(runs[size_t(i)].result(), i * i);
        QCOMPARE(most.load(), 1);
        QVERIFY(off_window.load());
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
};

}  // namespace qorv

QTEST_GUILESS_MAIN(qorv::TrashQueueTest)
#include "test_storage_trash_queue.moc"
