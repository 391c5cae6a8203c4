// The job life cycle every mode shares, over a small state of its own: a cancel reaches the running
// worker, a start that fails records why, polls keep only the newest progress, and the end turns the
// result into the next state exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/result.h"
#include "gui/app/mode_job.h"

using namespace qorv;

namespace {

struct Idle {};
struct Running {
    std::optional<Job<int>> job;
    uint64_t done = 0;
    int label = 0;  // carried from the start to the end
};
struct Done {
    int value = 0;
};
struct Failed {
    std::string error;
};
using State = std::variant<Idle, Running, Done, Failed>;
using TestJob = ModeJob<State, Running>;

// A worker that reports progress twice, then waits for `release` (or a cancel) before it ends.
struct Gate {
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> sent = std::make_shared<std::atomic<bool>>(false);

    Job<int> spawn() const {
        return Job<int>::spawn("qorv-test", [release = release, sent = sent](ProgressSender s, CancelFlag c) -> JobResult<int> {
            s.send(CleanProgress{1, 4});
            s.send(ScanProgress{9, 9, 0});  // another kind: not this mode's
            s.send(CleanProgress{3, 4});
            sent->store(true);
            while (!release->load() && !c->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (c->load()) return Err{JobError::Cancelled};
            return 42;
        });
    }
};

void wait_for(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

auto take_done = [](Running& r, CleanProgress p) { r.done = p.done; };
auto finish = [](Running& r, JobResult<int> result) -> State {
    if (!result.ok()) return Failed{to_string(result.error())};
    return Done{result.value() + r.label};
};

JobPoll poll_until_over(State& s) {
    for (;;) {
        const JobPoll p = TestJob::poll<CleanProgress>(s, take_done, finish);
        if (p != JobPoll::Running) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

TEST(ModeJob, PollsDrainTheNewestProgressThenTheEndBecomesTheNextState) {
    Gate gate;
    State s;
    TestJob::start(s, gate.spawn(), Running{std::nullopt, 0, 100});
    wait_for(*gate.sent);
    EXPECT_EQ(TestJob::poll<CleanProgress>(s, take_done, finish), JobPoll::Running);
    ASSERT_TRUE(std::holds_alternative<Running>(s));
    EXPECT_EQ(std::get<Running>(s).done, 3u);  // the newest of its kind, not the first, not another kind's

    gate.release->store(true);
    EXPECT_EQ(poll_until_over(s), JobPoll::Finished);
    ASSERT_TRUE(std::holds_alternative<Done>(s));
    EXPECT_EQ(std::get<Done>(s).value, 142);  // the running state's fields reach the end
    // Nothing runs any more: later polls change nothing.
    EXPECT_EQ(TestJob::poll<CleanProgress>(s, take_done, finish), JobPoll::Absent);
    EXPECT_TRUE(std::holds_alternative<Done>(s));
}

TEST(ModeJob, CancelStopsTheRunningWorkerAndLeavesIdle) {
    Gate gate;
    State s;
    TestJob::start(s, gate.spawn(), Running{});
    CancelFlag flag = std::get<Running>(s).job->cancel;
    wait_for(*gate.sent);
    TestJob::cancel(s);
    EXPECT_TRUE(std::holds_alternative<Idle>(s));
    // The worker was told, not merely dropped: it ends without being released.
    EXPECT_TRUE(flag->load());
    EXPECT_EQ(TestJob::poll<CleanProgress>(s, take_done, finish), JobPoll::Absent);

    // Cancel in any other state only makes it idle.
    s = Done{1};
    TestJob::cancel(s);
    EXPECT_TRUE(std::holds_alternative<Idle>(s));
}

TEST(ModeJob, AStartThatFailsRecordsWhy) {
    State s = Done{7};
    Result<Job<int>, std::string> refused = Err{std::string("no tree")};
    EXPECT_FALSE(TestJob::start(s, std::move(refused), Running{},
                                [](const std::string& e) { return Failed{"failed: " + e}; }));
    ASSERT_TRUE(std::holds_alternative<Failed>(s));
    EXPECT_EQ(std::get<Failed>(s).error, "failed: no tree");

    Gate gate;
    gate.release->store(true);
    Result<Job<int>, std::string> started = gate.spawn();
    EXPECT_TRUE(TestJob::start(s, std::move(started), Running{},
                               [](const std::string& e) { return Failed{e}; }));
    EXPECT_TRUE(std::holds_alternative<Running>(s));
    EXPECT_EQ(poll_until_over(s), JobPoll::Finished);
    EXPECT_EQ(std::get<Done>(s).value, 42);
}
