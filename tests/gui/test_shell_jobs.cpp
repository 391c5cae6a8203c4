// A background job's end reaches the window at once: its polling task runs the step on the event loop's
// next turn instead of at its next tick, and the scan time the status line shows is the scan's own.
// Only posted events are delivered where that is the point: timers never fire there, so only the job's
// own word can run a step.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "gui/app/i18n.h"
#include "gui/app/shutdown.h"
#include "gui/shell/app_view.h"
#include "gui/shell/poll_task.h"
#include "shell_support.h"

using namespace qorv;
using namespace qorv::shelltest;
using namespace std::chrono_literals;
using PK = AppView::PhaseKind;

namespace {

// A loaded two-core machine gets plenty more than these scans and jobs need.
constexpr auto BOUND = 30s;

// Delivers posted events, never timers, until `done` holds or the bound passes.
template <class Done>
bool posted_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + BOUND;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A job that ends once its gate opens, and a polling task whose steps are counted; a step reports done
// once the job has ended.
struct Watched {
    QObject view;
    std::promise<void> gate;
    std::optional<Job<int>> job =
        Job<int>::spawn("qorv-test", [g = gate.get_future().share()](ProgressSender, CancelFlag) -> JobResult<int> {
            g.wait();
            return 1;
        });
    int steps = 0;
    PollTask task = PollTask::spawn<QObject>(&view, [this](QObject&) {
        ++steps;
        return job->is_finished();
    });

    Watched() { task.wake_on_end(job); }
};

}  // namespace

class ShellJobsTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString small_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        small_ = make_small(tmp_.path());
        // Keep the user's own configuration out of the tests.
        qputenv("QORV_CONFIG", QFile::encodeName(tmp_.path() + "/absent.toml"));
    }

    void a_job_s_end_runs_the_step_without_a_tick() {
        Watched w;
        w.gate.set_value();
        QVERIFY(posted_until([&] { return w.steps > 0; }));
        QCOMPARE(w.steps, 1);
        QVERIFY(!w.task.active());

        // A waker kept beyond the end of its task does nothing, before and after the timer went.
        const auto late = w.task.waker();
        late();
        QCoreApplication::sendPostedEvents();
        w.task = PollTask();
        late();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        late();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(w.steps, 1);
    }

    void a_job_ending_after_its_task_went_wakes_nothing() {
        Watched w;
        w.task = PollTask();
        w.gate.set_value();
        QVERIFY(posted_until([&] { return w.job->is_finished(); }));
        QCOMPARE(std::move(*w.job).wait().value(), 1);  // the worker has told its end by now
        QCoreApplication::sendPostedEvents();
        QCOMPARE(w.steps, 0);
    }

    void a_scan_s_end_reaches_the_window_without_a_tick() {
        AppView view(raw(small_));
        QCOMPARE(view.phase_kind(), PK::Scanning);
        QVERIFY(posted_until([&] { return view.phase_kind() != PK::Scanning; }));
        QCOMPARE(view.phase_kind(), PK::Ready);
    }

    // However late the window takes the result, "scanned in" tells how long the scan ran.
    void scanned_in_is_the_scan_s_own_time() {
        const auto before = std::chrono::steady_clock::now();
        AppView view(raw(small_));
        auto& scanning = std::get<PhaseScanning>(view.phase());
        const auto end = before + BOUND;
        while (!scanning.job->is_finished() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        QVERIFY(scanning.job->is_finished());
        const auto seen = std::chrono::steady_clock::now();
        // The window is busy elsewhere for a while.
        std::this_thread::sleep_for(400ms);
        QTRY_COMPARE_WITH_TIMEOUT(view.phase_kind(), PK::Ready, 30000);
        const Ready* ready = ready_of(view.phase());
        QVERIFY(ready);
        QVERIFY(ready->scan.elapsed > 0ns);
        QVERIFY2(ready->scan.elapsed <= seen - before,
                 qPrintable(QStringLiteral("scanned in %1 ms, ended within %2 ms")
                                .arg(std::chrono::duration<double, std::milli>(ready->scan.elapsed).count())
                                .arg(std::chrono::duration<double, std::milli>(seen - before).count())));
    }
};

int main(int argc, char** argv) {
    qputenv("LANGUAGE", "en");
    i18n::init(std::nullopt);
    QCoreApplication app(argc, argv);
    int status;
    {
        ShellJobsTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    shutdown::finish(status, std::chrono::milliseconds(0));
}

#include "test_shell_jobs.moc"
