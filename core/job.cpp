/*
 * Runs job bodies on named pthreads and carries their progress back through a locked queue. The
 * handle from spawn_thread must go to exactly one of join_thread or detach_thread. A Ticker adds
 * its own thread, which samples a callback and sends the result through a ProgressSender into the
 * channel, until drain collects it. Failing to create or join a job thread aborts the process, so
 * callers get no error to handle.
 */
#include "core/job.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace qorv {

DupePhase dupe_phase_clamped(uint64_t raw) {
    // A raw 9 becomes 5 (Analyze), so the cast yields a declared enumerator.
    return static_cast<DupePhase>(raw > 5 ? 5 : raw);
}

const char* to_string(JobError e) {
    return e == JobError::Cancelled ? "job was cancelled" : "job thread panicked";
}

const char* debug_name(JobError e) {
    return e == JobError::Cancelled ? "Cancelled" : "Panicked";
}

void ProgressChannel::send(const Progress& p) {
    std::lock_guard lk(mu_);
    queue_.push_back(p);
}

std::vector<Progress> ProgressChannel::drain() {
    std::lock_guard lk(mu_);
    // Copy and clear share one lock, so a message sent meanwhile lands in the next batch, neither
    // lost nor returned twice.
    std::vector<Progress> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

namespace detail {
namespace {

constexpr size_t JOB_STACK_SIZE = 2u << 20;
constexpr size_t THREAD_NAME_MAX = 15;  // Linux limit, without the terminator

struct Start {
    std::string name;
    std::function<void()> fn;
};

void* thread_main(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    // Named from inside, before the body runs, so the body and anything it starts see the name.
    // Longer names are cut rather than refused.
    pthread_setname_np(pthread_self(), start->name.substr(0, THREAD_NAME_MAX).c_str());
    start->fn();
    return nullptr;
}

}  // namespace

unsigned long spawn_thread(const std::string& name, std::function<void()> fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, JOB_STACK_SIZE);
    auto* start = new Start{name, std::move(fn)};
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, thread_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // thread_main owns the Start only once a thread runs; none did, so it is freed here.
        delete start;
        std::fprintf(stderr, "failed to spawn job thread: %s (os error %d)\n", std::strerror(rc), rc);
        std::abort();
    }
    return static_cast<unsigned long>(tid);
}

void join_thread(unsigned long handle) {
    int rc = pthread_join(static_cast<pthread_t>(handle), nullptr);
    if (rc != 0) {
        std::fprintf(stderr, "failed to join job thread: %s (os error %d)\n", std::strerror(rc), rc);
        std::abort();
    }
}

void detach_thread(unsigned long handle) {
    pthread_detach(static_cast<pthread_t>(handle));
}

void report_panic(const std::string& thread, const char* what) {
    std::fprintf(stderr, "thread '%s' panicked: %s\n", thread.c_str(), what);
}

}  // namespace detail

struct Ticker::Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
};

Ticker::Ticker(ProgressSender sender, std::function<Progress()> read) : shared_(std::make_shared<Shared>()) {
    auto* s = shared_.get();
    s->thread = std::thread([s, sender = std::move(sender), read = std::move(read)] {
        std::unique_lock lk(s->mu);
        for (;;) {
            if (s->cv.wait_for(lk, std::chrono::milliseconds(100), [s] { return s->stop; })) return;
            // Reading and sending happen unlocked, so the destructor can set stop meanwhile; the
            // next wait sees it at once, without another 100 ms.
            lk.unlock();
            sender.send(read());
            lk.lock();
        }
    });
}

Ticker::~Ticker() {
    {
        // Holding the lock keeps stop from changing between the thread's test and its sleep, which
        // would lose the wake-up.
        std::lock_guard lk(shared_->mu);
        shared_->stop = true;
    }
    shared_->cv.notify_all();
    // The thread uses a raw pointer to Shared, so it must end before shared_ is released.
    shared_->thread.join();
}

}  // namespace qorv
