#include "core/scan/crew.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace qorv::scan {
namespace {

// The kernel's scheduling attributes (version 1, 56 bytes); the C library has no wrapper for them.
struct SchedAttr {
    uint32_t size = sizeof(SchedAttr);
    uint32_t policy = 0;
    uint64_t flags = 0;
    int32_t nice = 0;
    uint32_t priority = 0;
    uint64_t runtime = 0;  // for the fair policies since 6.12: the turn asked for
    uint64_t deadline = 0;
    uint64_t period = 0;
    uint32_t util_min = 0;
    uint32_t util_max = 0;
};
static_assert(sizeof(SchedAttr) == 56);

}  // namespace

bool ask_short_turns() {
    SchedAttr attr;
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return false;
    if (attr.policy != SCHED_OTHER) return false;  // batch and idle were chosen so as not to preempt
    attr.size = sizeof attr;
    attr.runtime = SHORT_TURN_NS;
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

bool take_nice(int nice) {
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (errno != 0) return false;
    return now >= nice || setpriority(PRIO_PROCESS, tid, nice) == 0;
}

Crew::Crew(int threads, const std::string& prefix, size_t start_now, int nice)
    : prefix_(prefix), threads_wanted_(std::max(threads, 1)), nice_(nice) {
    threads_.reserve(own());
    while (threads_.size() < std::min(start_now, own())) {
        if (const int rc = start_one(); rc != 0) {
            stop_all();
            throw std::system_error(rc, std::generic_category(), "cannot start the scan's threads");
        }
    }
}

void Crew::start_rest() noexcept {
    while (threads_.size() < own() && start_one() == 0) {
    }
}

int Crew::start_one() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, POOL_STACK_SIZE);
    pthread_t tid;
    const int rc = pthread_create(&tid, &attr, [](void* self) -> void* {
        static_cast<Crew*>(self)->loop();
        return nullptr;
    }, this);
    pthread_attr_destroy(&attr);
    if (rc == 0) threads_.push_back(tid);
    return rc;
}

Crew::~Crew() { stop_all(); }

void Crew::stop_all() {
    {
        std::lock_guard lk(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    for (pthread_t t : threads_) pthread_join(t, nullptr);
    threads_.clear();
}

void Crew::share(const std::function<void()>& fn) {
    {
        std::lock_guard lk(mu_);
        fn_ = &fn;
        error_ = nullptr;
        ++round_;
    }
    wake_.notify_all();  // crew threads may still be starting
    std::exception_ptr mine;
    try {
        fn();
    } catch (...) {
        mine = std::current_exception();
    }
    std::unique_lock lk(mu_);
    fn_ = nullptr;  // crew threads waking from now on leave this round alone
    done_.wait(lk, [this] { return joined_ == 0; });
    std::exception_ptr e = mine ? mine : error_;
    error_ = nullptr;
    lk.unlock();
    if (e) std::rethrow_exception(e);
}

void Crew::loop() {
    // Named by the thread itself: one started late may join a round before its maker could name it.
    const int slot = next_slot_.fetch_add(1, std::memory_order_relaxed);
    char name[16];  // the kernel's limit, terminator included
    std::snprintf(name, sizeof name, "%s-%d", prefix_.c_str(), slot);
    pthread_setname_np(pthread_self(), name);
    take_nice(nice_);
    ask_short_turns();
    uint64_t seen = 0;
    std::unique_lock lk(mu_);
    for (;;) {
        wake_.wait(lk, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        const std::function<void()>* fn = fn_;
        if (!fn) continue;  // woke after the round's work was done
        ++joined_;
        lk.unlock();
        std::exception_ptr error;
        try {
            (*fn)();
        } catch (...) {
            error = std::current_exception();
        }
        lk.lock();
        if (error && !error_) error_ = error;
        if (--joined_ == 0 && !fn_) done_.notify_one();
    }
}

}  // namespace qorv::scan
