/*
 * Runs small bodies on worker threads and checks what the owner of a job sees: whether it has
 * ended, its result or error, its progress messages, and the release of what it held. A body gets
 * a sender and a shared cancel flag; its messages queue in the job's channel and its return value
 * comes out of wait(), which is called on an rvalue and empties the handle. Tests therefore read
 * progress and cancel before wait(), using finishes() to let the body end first. Gate holds a body
 * at a known point, so a test can look at a running job without relying on sleeps. The last tests
 * cover the ticker, which sends periodic messages through the same sender.
 */
#include "core/job.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/tree.h"

using namespace qorv;
using namespace std::chrono_literals;

namespace {

// Polls the way the UI does, never blocking; the bound only keeps a broken job from hanging the suite.
template <class T>
bool finishes(const Job<T>& job) {
    // The steady clock is not moved by changes of the system time, so the bound stays at 30
    // seconds.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!job.is_finished()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A one-shot gate a body can wait on; copies share it.
class Gate {
public:
    // get_future() may be called once per promise, so it is called here and turned into a shared
    // future that copies of the gate can wait on together.
    Gate() : promise_(std::make_shared<std::promise<void>>()), opened_(promise_->get_future().share()) {}
    // Call it once per gate, counting all copies: a second set_value() on the same promise throws.
    void open() const { promise_->set_value(); }
    void wait() const { opened_.wait(); }

private:
    // Held by shared pointer because a promise cannot be copied, while bodies capture the gate by
    // value. It must stay declared above opened_, whose initializer reads it.
    std::shared_ptr<std::promise<void>> promise_;
    std::shared_future<void> opened_;
};

}  // namespace

TEST(JobError, Texts) {
    EXPECT_STREQ(to_string(JobError::Cancelled), "job was cancelled");
    EXPECT_STREQ(to_string(JobError::Panicked), "job thread panicked");
    EXPECT_STREQ(debug_name(JobError::Cancelled), "Cancelled");
    EXPECT_STREQ(debug_name(JobError::Panicked), "Panicked");
}

TEST(DupePhase, CounterValuesAboveAnalyzeAreClamped) {
    struct Case {
        uint64_t raw;
        DupePhase phase;
    };
    // 256 would turn into 0, and so into Sizes, if the counter were cut to eight bits before being
    // compared. UINT64_MAX covers the far end of the range.
    for (const Case& c : std::vector<Case>{{0, DupePhase::Sizes},
                                           {1, DupePhase::Partial},
                                           {2, DupePhase::Full},
                                           {3, DupePhase::Folders},
                                           {4, DupePhase::Similar},
                                           {5, DupePhase::Analyze},
                                           {6, DupePhase::Analyze},
                                           {256, DupePhase::Analyze},
                                           {UINT64_MAX, DupePhase::Analyze}})
        EXPECT_EQ(dupe_phase_clamped(c.raw), c.phase) << c.raw;
}

TEST(ProgressChannel, DrainsEverythingWaitingAndKeepsTheNewestOfAKind) {
    ProgressChannel ch;
    EXPECT_TRUE(ch.drain().empty());
    ch.send(ScanProgress{1, 10, 0});
    ch.send(DupesProgress{DupePhase::Full, 1, 2, 3, 4});
    ch.send(ScanProgress{2, 20, 1});
    // Both scan messages come back, not just the newer one: drain() merges nothing. Picking the
    // newest is the job of drain_latest() below.
    const std::vector<Progress> all = ch.drain();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(std::get<ScanProgress>(all[0]), (ScanProgress{1, 10, 0})) << "oldest first";
    EXPECT_TRUE(ch.drain().empty()) << "a drain empties the channel";

    ch.send(ScanProgress{1, 10, 0});
    ch.send(CleanProgress{3, 9});
    ch.send(ScanProgress{5, 50, 2});
    ch.send(SystemProgress{1, 4});
    // Of the four waiting messages the newest scan, {5, 50, 2}, is returned and the other three
    // are discarded. If the older ones stayed queued, the next drain_latest() would find a scan
    // instead of nullopt.
    EXPECT_EQ(ch.drain_latest<ScanProgress>(), (ScanProgress{5, 50, 2}));
    ch.send(CleanProgress{3, 9});
    EXPECT_EQ(ch.drain_latest<ScanProgress>(), std::nullopt) << "other kinds are ignored";
    EXPECT_TRUE(ch.drain().empty()) << "and drained with the rest";
}

// Covers the three states of a sender: bound to no channel, bound to a live one, and bound to one
// whose last outside owner has let go.
TEST(ProgressSender, SendingWithoutAReceiverIsSilent) {
    ProgressSender unbound;
    unbound.send(ScanProgress{1, 1, 1});
    auto ch = std::make_shared<ProgressChannel>();
    ProgressSender tx(ch);
    tx.send(ScanProgress{1, 1, 1});
    EXPECT_EQ(ch->drain().size(), 1u);
    // With the test's own reference gone there is nothing left to inspect, so the send after this
    // passes by returning without a throw or a crash.
    ch.reset();
    tx.send(ScanProgress{2, 2, 2});
}

TEST(Job, BodyThatReturnsAtOnce) {
    auto job = Job<int>::spawn("qorv-test", [](ProgressSender, CancelFlag flag) -> JobResult<int> {
        // Returning -1 for a raised flag makes the check for 42 also prove that a new job starts
        // uncancelled.
        return flag->load() ? -1 : 42;
    });
    ASSERT_TRUE(finishes(job));
    EXPECT_TRUE(job.progress->drain().empty()) << "no message was sent";
    // wait() gives up the channel and the cancel flag, which is why progress was drained above.
    // The job object itself still exists afterwards, so its two null members can be checked.
    JobResult<int> r = std::move(job).wait();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), 42);
    EXPECT_EQ(job.progress, nullptr) << "receiver released after the join";
    EXPECT_EQ(job.cancel, nullptr) << "cancel handle released after the join";
}

TEST(Job, FailuresEscapingTheBodyBecomePanicked) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        const char* stderr_part;
    };
    // A thrown int carries no text, so the last case looks for the job's name in the error output;
    // the other two look for the text of the exception.
    const std::vector<Case> cases{
        {"standard exception", [] { throw std::runtime_error("boom at step 3"); }, "boom at step 3"},
        {"data-model limit", [] { throw LimitError("more than 4 billion entries"); }, "more than 4 billion entries"},
        {"anything else", [] { throw 7; }, "qorv-fail"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // The capture has to start before the spawn, because the worker may throw and write its
        // message before this thread runs again.
        auto job = Job<int>::spawn("qorv-fail", [fail = c.fail](ProgressSender, CancelFlag) -> JobResult<int> {
            // Throws in all three cases; the return after it is there to satisfy the result type.
            fail();
            return 1;
        });
        // Waiting comes before the end of the capture, so the worker has written its message by
        // the time the text is collected.
        JobResult<int> r = std::move(job).wait();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), JobError::Panicked) << c.what;
        EXPECT_STREQ(to_string(r.error()), "job thread panicked");
        EXPECT_NE(err.find(c.stderr_part), std::string::npos) << c.what << ": " << err;
    }
}

TEST(Job, BodyErrorPassesThroughAndCancelIsCooperative) {
    auto job = Job<int>::spawn("qorv-test", [](ProgressSender, CancelFlag flag) -> JobResult<int> {
        while (!flag->load()) std::this_thread::sleep_for(1ms);
        // The body picks this error itself after seeing the flag. Raising the flag does not stop a
        // thread, and a body that ignored it would run on to its normal result.
        return Err{JobError::Cancelled};
    });
    // Cannot race with the worker: the body loops until the flag is raised, and that happens on
    // the next line.
    EXPECT_FALSE(job.is_finished());
    job.cancel->store(true);
    JobResult<int> r = std::move(job).wait();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), JobError::Cancelled);
    EXPECT_STREQ(to_string(r.error()), "job was cancelled");
}

TEST(Job, CancelAfterTheEndChangesNothing) {
    auto job = Job<Tree>::spawn("qorv-scan", [](ProgressSender, CancelFlag) -> JobResult<Tree> {
        Tree t = Tree::empty();
        t.names = "kept";
        return t;
    });
    ASSERT_TRUE(finishes(job));
    // The handle is still valid here because wait() has not run yet. The result was stored before
    // the flag went up, so it must come back as a value and not as Cancelled.
    job.cancel->store(true);
    JobResult<Tree> r = std::move(job).wait();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().names, "kept");
}

TEST(Job, IsFinishedDoesNotWaitForTheWorker) {
    Gate gate;
    auto job = Job<int>::spawn("qorv-test", [gate](ProgressSender, CancelFlag) -> JobResult<int> {
        gate.wait();
        return 1;
    });
    // The gate is opened after this loop by the same thread, so an is_finished() that waited for
    // the worker would hang here instead of returning false.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(job.is_finished());
    gate.open();
    ASSERT_TRUE(finishes(job));
    EXPECT_EQ(std::move(job).wait().value(), 1);
}

// Whoever waits for a job is told of its end once, by the worker when asked in time and at once when
// asked late; the end is already visible to it, and its time is the body's, not the asker's.
TEST(Job, TellsItsEndOnceToWhoeverAsked) {
    // Asked while running, the callback must run on the worker; asked after the end, it must run
    // at once on the asking thread. The gate decides which of the two happens.
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "asked after the end" : "asked while running");
        Gate gate;
        const auto before = std::chrono::steady_clock::now();
        auto job = Job<int>::spawn("qorv-test", [gate](ProgressSender, CancelFlag) -> JobResult<int> {
            gate.wait();
            return 7;
        });
        if (late) {
            gate.open();
            ASSERT_TRUE(finishes(job));
        }
        // Carries what the callback saw back to this thread. A promise takes one value, so a
        // second call of the callback would throw as well as raise the count.
        std::promise<std::pair<bool, std::thread::id>> told;
        auto seen = told.get_future();
        int calls = 0;
        // The callback captures locals by reference and may run on the worker, so they have to
        // outlive it. Waiting on the future and then on the job ensures that.
        job.on_end([&] {
            ++calls;
            told.set_value({job.is_finished(), std::this_thread::get_id()});
        });
        // Opened after on_end() has registered the callback; opening earlier would let the job end
        // first and turn this into the late case.
        if (!late) gate.open();
        ASSERT_EQ(seen.wait_for(30s), std::future_status::ready);
        const auto [finished_then, where] = seen.get();
        EXPECT_TRUE(finished_then);
        // Equal thread ids mean the callback ran on the asking thread, which is expected exactly
        // when late is true.
        EXPECT_EQ(where == std::this_thread::get_id(), late);
        ASSERT_TRUE(finishes(job));
        const auto ended = job.ended_at();
        std::this_thread::sleep_for(5ms);
        EXPECT_GE(ended, before);
        EXPECT_LT(ended, std::chrono::steady_clock::now() - 4ms) << "the body's end, not the time it is read";
        EXPECT_EQ(std::move(job).wait().value(), 7);
        // The counter is a plain int, so it is read after wait(), when the worker that may have
        // changed it is done.
        EXPECT_EQ(calls, 1);
    }
}

TEST(Job, WorkerReleasesWhatTheBodyHeld) {
    // The lambda's copy raises the use count to 2. It returns to 1 once the worker has destroyed
    // the body, and that must happen before is_finished() turns true, or the check below would
    // race.
    auto snapshot = std::make_shared<Tree>(Tree::empty());
    auto job = Job<size_t>::spawn("qorv-test", [snapshot](ProgressSender, CancelFlag) -> JobResult<size_t> {
        return snapshot->nodes.size();
    });
    ASSERT_TRUE(finishes(job));
    EXPECT_EQ(snapshot.use_count(), 1) << "released by the time the job counts as finished";
    // An empty tree still holds one node slot, hence 1 and not 0.
    EXPECT_EQ(std::move(job).wait().value(), 1u);
}

TEST(Job, DroppedRunningJobRunsOnBesideANewOne) {
    struct Watch {
        std::mutex mu;
        // Weak, so that watching the result does not keep it alive; the end of the test waits for
        // it to expire.
        std::weak_ptr<int> result;
        // Starts as true so that the later check for false also proves that the body got as far as
        // writing it.
        bool saw_cancel = true;
    };
    auto watch = std::make_shared<Watch>();
    Gate gate;
    std::promise<void> ended_promise;
    // The future must be taken before the promise is moved into the lambda below.
    std::future<void> ended = ended_promise.get_future();
    {
        auto job = Job<std::shared_ptr<int>>::spawn(
            "qorv-dropped",
            [watch, gate, done = std::make_shared<std::promise<void>>(std::move(ended_promise))](
                ProgressSender tx, CancelFlag flag) -> JobResult<std::shared_ptr<int>> {
                gate.wait();
                tx.send(ScanProgress{1, 2, 3});  // the receiver is gone by now
                auto result = std::make_shared<int>(7);
                {
                    std::lock_guard lk(watch->mu);
                    watch->result = result;
                    watch->saw_cancel = flag->load();
                }
                // Signals before the return, so the result may still be alive when the test sees
                // this; hence the polling loop further down instead of a single check.
                done->set_value();
                return result;
            });
        EXPECT_FALSE(job.is_finished());
    }  // dropped while its body waits

    auto second = Job<int>::spawn("qorv-second", [](ProgressSender, CancelFlag) -> JobResult<int> { return 5; });
    EXPECT_EQ(std::move(second).wait().value(), 5) << "a new job runs while the dropped one is still busy";

    gate.open();
    ASSERT_EQ(ended.wait_for(30s), std::future_status::ready) << "the dropped job ran to its end";
    {
        std::lock_guard lk(watch->mu);
        EXPECT_FALSE(watch->saw_cancel) << "dropping does not cancel";
    }
    // Its result is dropped once the worker is gone.
    const auto end = std::chrono::steady_clock::now() + 30s;
    // The weak pointer is read under the same mutex the worker used to write it. The lock is
    // dropped before the sleep, and the deadline turns a leaked result into a failure instead of a
    // hang.
    for (;;) {
        {
            std::lock_guard lk(watch->mu);
            if (watch->result.expired()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "result of the dropped job never released";
        std::this_thread::sleep_for(1ms);
    }
}

TEST(Job, MovedJobsKeepOneOwner) {
    Gate gate;
    auto a = Job<int>::spawn("qorv-a", [gate](ProgressSender, CancelFlag) -> JobResult<int> {
        gate.wait();
        return 1;
    });
    Job<int> b = std::move(a);
    EXPECT_FALSE(a.valid());
    EXPECT_TRUE(b.valid());
    // Assigning over a running job detaches that one.
    b = Job<int>::spawn("qorv-b", [](ProgressSender, CancelFlag) -> JobResult<int> { return 2; });
    EXPECT_EQ(std::move(b).wait().value(), 2);
    // Opened this late on purpose: the first body is still blocked while the assignment and the
    // second wait() go through, so joining the old worker in the assignment would have hung the
    // test.
    gate.open();
}

TEST(Job, PostedJobRunsWhereItsWorkerIsRun) {
    using Seen = std::thread::id;
    const auto body = [](ProgressSender tx, CancelFlag) -> JobResult<Seen> {
        tx.send(CleanProgress{1, 2});
        return std::this_thread::get_id();
    };
    std::function<void()> handed;
    // Stores the worker instead of running it, so the test decides when and on which thread it
    // runs. The same slot is used for both posts, and its content is moved out in between.
    auto keep = [&](std::function<void()> worker) { handed = std::move(worker); };

    auto job = Job<Seen>::post("qorv-posted", body, keep);
    ASSERT_TRUE(job.valid());
    ASSERT_TRUE(handed);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(job.is_finished()) << "nothing runs until its worker does";
    Gate gate;
    std::thread runner([gate, worker = std::move(handed)] {
        gate.wait();
        worker();
    });
    // Read before join(), after which a thread object no longer reports the id.
    const Seen runner_id = runner.get_id();
    gate.open();
    ASSERT_TRUE(finishes(job));
    // The message has to be fetched before wait(), which releases the channel.
    EXPECT_EQ(job.progress->drain_latest<CleanProgress>(), (CleanProgress{1, 2}));
    EXPECT_EQ(std::move(job).wait().value(), runner_id);
    EXPECT_FALSE(job.valid());
    runner.join();

    // Waiting before the worker has run blocks until it has, though there is no thread to join.
    auto early = Job<Seen>::post("qorv-posted", body, keep);
    std::thread late([worker = std::move(handed)] {
        // The pause gives wait() below time to start first, so that it really has to block.
        std::this_thread::sleep_for(20ms);
        worker();
    });
    EXPECT_EQ(std::move(early).wait().value(), late.get_id());
    late.join();
}

TEST(Job, WorkerThreadNameAndStack) {
    struct Seen {
        std::string name;
        size_t stack = 0;
    };
    struct Case {
        std::string name, expected;
    };
    // Linux keeps 16 bytes for a thread name including the terminating null. The 17 characters of
    // "qorv-sysclean-run" are therefore cut to "qorv-sysclean-r" and not rejected.
    for (const Case& c : std::vector<Case>{{"qorv-scan", "qorv-scan"},
                                           {"qorv-sysclean", "qorv-sysclean"},
                                           {"qorv-sysclean-run", "qorv-sysclean-r"},  // 15 bytes kept
                                           {"", ""}}) {
        auto job = Job<Seen>::spawn(c.name, [](ProgressSender, CancelFlag) -> JobResult<Seen> {
            Seen s;
            // 16 is also the smallest buffer pthread_getname_np accepts.
            char buf[16] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            s.name = buf;
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &s.stack);
            // pthread_getattr_np may allocate inside attr, so it needs a matching destroy.
            pthread_attr_destroy(&attr);
            return s;
        });
        JobResult<Seen> r = std::move(job).wait();
        ASSERT_TRUE(r.ok());
        // Without a requested name the thread keeps whatever name it has, so only the stack size
        // is checked in that case.
        if (!c.expected.empty()) {
            EXPECT_EQ(r.value().name, c.expected);
        }
        // 2 << 20 is 2,097,152 bytes, or 2 MiB, whatever the name.
        EXPECT_EQ(r.value().stack, size_t{2} << 20) << c.name;
    }
}

TEST(Ticker, ReportsCountersWhileTheWorkRunsThenTheFinalMessage) {
    auto job = Job<uint64_t>::spawn("qorv-scan", [](ProgressSender tx, CancelFlag) -> JobResult<uint64_t> {
        // Declared outside the inner block because the ticker's lambda reads it by reference from
        // another thread; it must outlive the ticker. That is also why it is atomic.
        std::atomic<uint64_t> entries{1};
        {
            // The block ends the ticker before the final message is sent, which is what puts that
            // message last. On time, the tick at 100 ms reads 1 and the one at 200 ms reads 2; the
            // count reaches 3 at about 250 ms.
            Ticker ticker(tx, [&] { return Progress{ScanProgress{entries.load(), 0, 0}}; });
            std::this_thread::sleep_for(125ms);
            entries.fetch_add(1);
            std::this_thread::sleep_for(125ms);
            entries.fetch_add(1);
        }
        tx.send(ScanProgress{entries.load(), 0, 0});
        return entries.load();
    });
    ASSERT_TRUE(finishes(job));
    const std::vector<Progress> got = job.progress->drain();
    ASSERT_EQ(std::move(job).wait().value(), 3u);

    // About two ticks at 100 and 200 ms; a loaded machine may shift them, so only the range is checked.
    ASSERT_GE(got.size(), 2u) << "at least one tick and the final message";
    ASSERT_LE(got.size(), 4u) << "at most three ticks and the final message";
    uint64_t last = 0;
    // Stops one short of the end, since the last entry is the final message and is checked
    // separately.
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        const uint64_t e = std::get<ScanProgress>(got[i]).entries;
        EXPECT_GE(e, last) << "ticks read the counters as they grow";
        EXPECT_LE(e, 2u) << "no tick after the work ended";
        last = e;
    }
    EXPECT_EQ(std::get<ScanProgress>(got.back()), (ScanProgress{3, 0, 0})) << "the final message comes last";
}

TEST(Ticker, WorkShorterThanAPeriodSendsNoTick) {
    auto ch = std::make_shared<ProgressChannel>();
    // Taken before the ticker exists, so the time measured below is never shorter than the
    // ticker's life. The 90 ms limit leaves 10 ms to spare before the first tick.
    const auto start = std::chrono::steady_clock::now();
    { Ticker ticker(ProgressSender(ch), [] { return Progress{CleanProgress{1, 1}}; }); }
    // The first tick is due 100 ms after the start; only a stalled machine lets one slip in.
    if (std::chrono::steady_clock::now() - start < 90ms) {
        EXPECT_TRUE(ch->drain().empty());
    }
}
