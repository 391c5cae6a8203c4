// The scan's threads: a fixed set of named threads that sleep on a condition variable whenever they have
// nothing to do. A desktop is rarely idle, and a worker that spins or yields while it waits for work gives
// its time to whatever else runs and is late when the work comes; one that sleeps is woken at once.
#pragma once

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

class Crew {
public:
    // Threads named "{prefix}-{slot}" with stacks of POOL_STACK_SIZE. Throws std::system_error when a
    // thread cannot be started.
    Crew(int threads, const std::string& prefix);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    int threads() const { return static_cast<int>(threads_.size()); }
    // Runs fn once on every thread of the crew at the same time and waits until all have returned; the
    // calling thread only waits. The first exception thrown by any of them is rethrown here.
    void run_all(const std::function<void()>& fn);

private:
    void loop();
    void stop_all();

    std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* fn_ = nullptr;
    uint64_t round_ = 0;
    int running_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::vector<pthread_t> threads_;
};

}  // namespace qorv::scan
