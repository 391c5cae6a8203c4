// Test helper: waiting until the file system's clock has passed a moment, so that an edit made after
// it is told apart by its change time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <time.h>

namespace qorv::testing {

// Returns once a file written in `dir` gets a change time later than `t`. File systems stamp changes
// with a clock coarser than the one programs read, so an edit in the same tick as `t` could carry an
// earlier time. A probe file "change-time-probe" is written and removed again.
inline void wait_past_change_time(const std::string& dir, std::chrono::system_clock::time_point t) {
    const std::string probe = dir + "/change-time-probe";
    for (int tries = 0; tries < 10000; ++tries) {
        std::ofstream(probe, std::ios::binary | std::ios::trunc) << tries;
        struct statx st;
        if (::statx(AT_FDCWD, probe.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &st) != 0) break;
        using std::chrono::system_clock;
        const auto since_epoch = std::chrono::seconds(st.stx_ctime.tv_sec) + std::chrono::nanoseconds(st.stx_ctime.tv_nsec);
        const auto at = system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(since_epoch));
        if (at > t) {
            std::filesystem::remove(probe);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the change time of " + probe + " never passed the given moment");
}

// Returns once the coarse clock, which a development-data search reads its start from, has passed every
// change time handed out so far: what was written before the call then reads as older than a search
// started after it. A probe file "change-time-probe" is written and removed again in `dir`, which should
// lie outside what the search will look at.
inline void wait_past_changes_so_far(const std::string& dir) {
    const std::string probe = dir + "/change-time-probe";
    std::ofstream(probe, std::ios::binary | std::ios::trunc) << 'x';
    struct statx st;
    if (::statx(AT_FDCWD, probe.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &st) != 0)
        throw std::runtime_error("cannot look at " + probe);
    std::filesystem::remove(probe);
    // Later stamps never go below a stamp handed out before, so the probe's bounds everything earlier.
    for (int tries = 0; tries < 10000; ++tries) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.stx_ctime.tv_sec || (now.tv_sec == st.stx_ctime.tv_sec && now.tv_nsec > long(st.stx_ctime.tv_nsec)))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the coarse clock never passed the change time of " + probe);
}

}  // namespace qorv::testing
