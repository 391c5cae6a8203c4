#include "core/identity.h"

#include <fcntl.h>

#include <cerrno>
#include <deque>
#include <mutex>

namespace qorv {

uint32_t born_stamp(const struct statx& sx) {
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    // Seconds and nanoseconds both matter: files made in one burst share their second.
    uint64_t v = static_cast<uint64_t>(t.tv_sec) * 1000000000ull + t.tv_nsec;
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return static_cast<uint32_t>(v) & (BORN_LIMIT - 1);
}

Result<Ok, SysError> stat_identity(int dirfd, const char* name, int flags, struct stat& st, Identity& id) {
    struct statx sx;
    if (::statx(dirfd, name, flags, IDENTITY_MASK, &sx) != 0) return Err{SysError{errno, name}};
    st = {};
    st.st_dev = statx_dev(sx);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    id = Identity{static_cast<uint64_t>(st.st_dev), sx.stx_ino, born_stamp(sx)};
    return Ok{};
}

namespace {

struct Step {
    Identity from, to;
};

// The record of own changes; a bounded list, searched from the newest step, since a check follows the
// moves of the same run.
struct Steps {
    std::mutex lock;
    std::deque<Step> steps;
};

Steps& own_steps() {
    static Steps s;
    return s;
}

constexpr size_t MAX_STEPS = 4096;

bool read_identity(int fd, Identity& id, bool& has_birth) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, IDENTITY_MASK, &sx) != 0) return false;
    id = Identity{statx_dev(sx), sx.stx_ino, born_stamp(sx)};
    has_birth = (sx.stx_mask & STATX_BTIME) != 0;
    return true;
}

}  // namespace

OwnChange::OwnChange(int dirfd) : fd_(dirfd) {
    bool has_birth = true;
    tracked_ = read_identity(fd_, before_, has_birth) && !has_birth;
}

void OwnChange::done() {
    if (!tracked_) return;
    tracked_ = false;
    Identity after;
    bool has_birth = true;
    if (!read_identity(fd_, after, has_birth) || after == before_) return;
    Steps& s = own_steps();
    std::lock_guard<std::mutex> hold(s.lock);
    s.steps.push_back(Step{before_, after});
    if (s.steps.size() > MAX_STEPS) s.steps.pop_front();
}

bool same_entry(const Identity& seen, const Identity& now) {
    if (seen == now) return true;
    if (seen.dev != now.dev || seen.ino != now.ino) return false;
    Steps& s = own_steps();
    std::lock_guard<std::mutex> hold(s.lock);
    // Steps of one entry come in the order they were made, each from the stamp the last one left.
    Identity at = seen;
    for (const Step& step : s.steps) {
        if (step.from == at) at = step.to;
        if (at == now) return true;
    }
    return false;
}

}  // namespace qorv
