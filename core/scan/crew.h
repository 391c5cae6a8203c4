// The scan's threads: a fixed set of named threads that sleep on a condition variable whenever they have
// nothing to do. A desktop is rarely idle, and a worker that spins or yields while it waits for work gives
// its time to whatever else runs and is late when the work comes; one that sleeps is woken at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <pthread.h>
#include <vector>

namespace qorv::scan {

// Stack size of the scan's threads (and of the pools other engines run on).
inline constexpr size_t POOL_STACK_SIZE = 8u << 20;

// How long a turn on a processor the scan's threads ask for. The scheduler's default turn is a few
// milliseconds: on a busy machine a thread woken for a round of work, or preempted in the middle of one,
// waits that long for whatever runs in its place, and the whole round waits with it.
inline constexpr uint64_t SHORT_TURN_NS = 100'000;  // the shortest the scheduler takes

// Asks for turns of SHORT_TURN_NS for the calling thread, keeping its nice value: its share of the
// processor stays what it was, only cut finer. Kernels before 6.12 ignore the request. A thread under
// another policy than the normal one (batch, idle, real-time) is left alone; false then, or when the
// scheduler refuses.
bool ask_short_turns();

// Raises the calling thread's nice value to `nice` when it is lower (a lower priority needs no privilege,
// a higher one would); its other threads keep theirs. False when the kernel refuses.
bool take_nice(int nice);

class Crew {
public:
    // A round runs on `threads` threads at most: the calling one and threads - 1 of the crew's own, named
    // "{prefix}-{slot}" (numbered as they start) with stacks of POOL_STACK_SIZE, that ask for short turns
    // and take the nice value `nice` (take_nice). Starts `start_now` of them at most; start_rest() starts
    // the others. Throws std::system_error when one cannot be started.
    Crew(int threads, const std::string& prefix, size_t start_now = SIZE_MAX, int nice = 0);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Starts the crew threads the constructor left out, while rounds may already run: each joins the open
    // round as it starts. One that cannot be started leaves the rounds to fewer threads.
    void start_rest() noexcept;
    int threads() const { return threads_wanted_; }  // started or not
    // Runs fn on the calling thread and on each crew thread that wakes before fn has returned there;
    // returns once every one of them has returned. fn takes its work from a shared source, so that any
    // number of threads get it done: on a busy machine a crew thread that is not given a processor in
    // time is not waited for. The first exception thrown by any of them is rethrown here.
    void share(const std::function<void()>& fn);

private:
    size_t own() const { return static_cast<size_t>(threads_wanted_ - 1); }
    int start_one();  // pthread_create's answer
    void loop();
    void stop_all();

    std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* fn_ = nullptr;  // the open round's work; null once the caller's run ended
    uint64_t round_ = 0;
    int joined_ = 0;  // crew threads running the current round
    bool stop_ = false;
    std::exception_ptr error_;
    const std::string prefix_;
    std::atomic<int> next_slot_{0};
    const int threads_wanted_;
    const int nice_;
    std::vector<pthread_t> threads_;  // touched only by the thread that made the crew or ends it
};

}  // namespace qorv::scan
