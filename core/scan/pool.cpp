#include <pthread.h>
#include <sched.h>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <algorithm>
#include <cstdio>
#include <future>

#include "core/scan/parts.h"
#include "core/scan/walk.h"

namespace qorv {

using scan::POOL_STACK_SIZE;

namespace {

constexpr int FALLBACK_THREADS = 4;
constexpr size_t THREAD_NAME_MAX = 16;  // with the terminator

// TBB gives a worker its stack size when it creates it, so this must be in force before the first worker
// of the process exists; a namespace-scope object is set up before main runs.
const tbb::global_control pool_stack_size(tbb::global_control::thread_stack_size, POOL_STACK_SIZE);

thread_local char name_before_pool[THREAD_NAME_MAX];

class PoolNamer : public tbb::task_scheduler_observer {
public:
    explicit PoolNamer(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    ~PoolNamer() override { observe(false); }

    void on_scheduler_entry(bool is_worker) override {
        if (!is_worker) return;
        pthread_getname_np(pthread_self(), name_before_pool, sizeof name_before_pool);
        char name[THREAD_NAME_MAX];
        std::snprintf(name, sizeof name, "qorv-scan-%d", tbb::this_task_arena::current_thread_index());
        pthread_setname_np(pthread_self(), name);
    }
    void on_scheduler_exit(bool is_worker) override {
        if (is_worker) pthread_setname_np(pthread_self(), name_before_pool);
    }
};

}  // namespace

struct ScanPool::Impl {
    // The market hands out at most (limit - 1) workers; the caller only waits, so it needs one more.
    tbb::global_control parallelism;
    tbb::task_arena arena;  // no slot kept for the caller: it only waits
    std::unique_ptr<PoolNamer> namer;

    explicit Impl(int threads)
        : parallelism(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads) + 1),
          arena(threads, 0) {
        arena.initialize();
        namer = std::make_unique<PoolNamer>(arena);
    }
};

ScanPool::ScanPool(int threads) : threads_(std::max(threads, 1)), impl_(std::make_unique<Impl>(threads_)) {}

ScanPool::~ScanPool() = default;

void ScanPool::run(const std::function<void()>& fn) {
    // The promise is shared with the task, which may still be returning from set_value() after get() woke.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    // Enqueued, not executed: the caller's thread must not run the walk on its own (smaller) stack.
    impl_->arena.enqueue([&fn, done] {
        try {
            fn();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    result.get();
}

int ScanPool::available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return FALLBACK_THREADS;
    int n = CPU_COUNT(&set);
    return n > 0 ? n : FALLBACK_THREADS;
}

}  // namespace qorv
