// What programs use, looked at again once the last look grew stale: for the walks that must not act on
// what a program uses (the cleaner's removals, every move to the trash) and that judge many entries one
// after another.
#pragma once

#include <algorithm>
#include <chrono>

#include "core/clean/sys_measure.h"

namespace qorv {

// A look at what programs use is taken again once it is older than this, or than ten times what taking it
// cost, whichever is longer: the wait between an entry's last look and its removal stays bounded at a tenth
// of the run's time at most spent looking.
inline constexpr auto FRESH_FOR = std::chrono::seconds(1);
inline constexpr int FRESH_COST_FACTOR = 10;

// The look of `env.in_use` for `env.user`, taken on the first get() and again when stale or outdated; none
// (nothing used) when env.in_use is unset. Keeps a reference to env. Not for several threads at once.
class FreshUse {
public:
    explicit FreshUse(const SysEnv& env) : env_(env) {}
    // Entries were set aside since the last look: the next one is taken anew.
    void outdate() { valid_ = false; }
    const InUse& get() {
        const auto now = std::chrono::steady_clock::now();
        if (!valid_ || now - taken_ > std::max<std::chrono::steady_clock::duration>(FRESH_FOR, FRESH_COST_FACTOR * cost_)) {
            use_ = env_.in_use ? env_.in_use(env_.user) : InUse{};
            taken_ = now;
            cost_ = std::chrono::steady_clock::now() - now;
            valid_ = true;
        }
        return use_;
    }

private:
    const SysEnv& env_;
    InUse use_;
    bool valid_ = false;
    std::chrono::steady_clock::time_point taken_{};
    std::chrono::steady_clock::duration cost_{};
};

}  // namespace qorv
