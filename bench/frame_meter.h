// The window benchmarks' clock: the time from an action in the real main window to the first frame
// swapped after it, and the processor time the process spent meanwhile.
#pragma once

#include <QQuickWindow>
#include <QtTest/QtTest>
#include <atomic>
#include <chrono>
#include <sys/resource.h>

namespace qorv::bench {

// Processor time of this process, all threads, in milliseconds.
inline double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

inline qint64 now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class FrameMeter {
public:
    struct Took {
        double wall_ms = 0;
        double cpu_ms = 0;
    };

    // Counts the window's frames from now on, on the render thread when there is one.
    explicit FrameMeter(QQuickWindow* window) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            if (frames_.load() == counted_.load()) first_swap_ns_ = now_ns();
            ++frames_;
        }, Qt::DirectConnection);
    }

    // Lets the window go quiet: no frame for quiet_ms.
    void settle(int quiet_ms) {
        int seen = -1;
        while (seen != frames_.load()) {
            seen = frames_.load();
            QTest::qWait(quiet_ms);
        }
    }

    // From the action to the first frame swapped after it. The window is quiet before, so no frame
    // synchronised before the action can be the one counted, and the actions work synchronously.
    template <class Action>
    Took measure(const char* label, Action action, int quiet_ms, int timeout_ms) {
        settle(quiet_ms);
        const int before = frames_;
        counted_ = before;
        const double cpu0 = cpu_ms();
        const qint64 start = now_ns();
        action();
        if (!QTest::qWaitFor([&] { return frames_ > before; }, timeout_ms)) qFatal("no frame after %s", label);
        return {double(first_swap_ns_.load() - start) / 1e6, cpu_ms() - cpu0};
    }

private:
    std::atomic<int> frames_{0};
    std::atomic<int> counted_{-1};
    std::atomic<qint64> first_swap_ns_{0};
};

}  // namespace qorv::bench
