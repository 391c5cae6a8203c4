#include "core/scan/crew.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

namespace qorv::scan {

Crew::Crew(int threads, const std::string& prefix) {
    threads = std::max(threads, 1);
    threads_.reserve(static_cast<size_t>(threads));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, POOL_STACK_SIZE);
    int rc = 0;
    for (int slot = 0; slot < threads && rc == 0; ++slot) {
        pthread_t tid;
        rc = pthread_create(&tid, &attr, [](void* self) -> void* {
            static_cast<Crew*>(self)->loop();
            return nullptr;
        }, this);
        if (rc != 0) break;
        threads_.push_back(tid);
        char name[16];  // the kernel's limit, terminator included
        std::snprintf(name, sizeof name, "%s-%d", prefix.c_str(), slot);
        pthread_setname_np(tid, name);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        stop_all();
        throw std::system_error(rc, std::generic_category(), "cannot start the scan's threads");
    }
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

void Crew::run_all(const std::function<void()>& fn) {
    std::unique_lock lk(mu_);
    fn_ = &fn;
    error_ = nullptr;
    running_ = threads();
    ++round_;
    wake_.notify_all();
    done_.wait(lk, [this] { return running_ == 0; });
    fn_ = nullptr;
    if (std::exception_ptr e = std::exchange(error_, nullptr)) std::rethrow_exception(e);
}

void Crew::loop() {
    uint64_t seen = 0;
    std::unique_lock lk(mu_);
    for (;;) {
        wake_.wait(lk, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        const std::function<void()>* fn = fn_;
        lk.unlock();
        std::exception_ptr error;
        try {
            (*fn)();
        } catch (...) {
            error = std::current_exception();
        }
        lk.lock();
        if (error && !error_) error_ = error;
        if (--running_ == 0) done_.notify_one();
    }
}

}  // namespace qorv::scan
