/*
 * Keeps one process-wide record, under a single mutex, of the watched cancel flags and the number
 * of moves under way. watch() and MoveGuard feed it from the threads that work, and finish()
 * raises the flags, waits for the count to reach zero or the grace to run out, then exits.
 */
#include "gui/app/shutdown.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

namespace qorv::shutdown {
namespace {

struct Registry {
    std::mutex mu;
    std::condition_variable moves_done;
    std::vector<std::weak_ptr<std::atomic<bool>>> flags;
    int moves = 0;
};

Registry& registry() {
    // Leaked on purpose: workers may reach it while the process ends.
    static Registry* r = new Registry;
    return *r;
}

// Under r.mu.
void cancel_all(Registry& r) {
    for (auto& w : r.flags)
        if (auto f = w.lock()) f->store(true);
}

}  // namespace

void watch(const CancelFlag& flag) {
    if (!flag) return;
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    // Expired entries go on each call, so the list does not grow with every job ever started.
    std::erase_if(r.flags, [](const auto& w) { return w.expired(); });
    r.flags.push_back(flag);
}

MoveGuard::MoveGuard() {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    ++r.moves;
}

MoveGuard::~MoveGuard() {
    Registry& r = registry();
    {
        std::lock_guard lk(r.mu);
        --r.moves;
    }
    r.moves_done.notify_all();
}

int moves_in_flight() {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    return r.moves;
}

void cancel_watched() {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    cancel_all(r);
}

void finish(int status, std::chrono::milliseconds grace) {
    Registry& r = registry();
    {
        std::unique_lock lk(r.mu);
        cancel_all(r);
        // Waiting releases the mutex, without which ~MoveGuard could not lower the count.
        r.moves_done.wait_for(lk, grace, [&] { return r.moves == 0; });
    }
    std::cout.flush();
    std::cerr.flush();
    // _Exit flushes no stdio buffers itself.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace qorv::shutdown
