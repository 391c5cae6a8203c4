#include "core/clean/remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "core/clean/lease.h"
#include "core/fs.h"
#include "core/paths.h"

namespace qorv {

void (*before_walk_open)(int dirfd, const char* name) = nullptr;

namespace {

// Open folders kept at once; deeper levels are closed and found again through "..".
constexpr size_t MAX_OPEN = 64;
constexpr unsigned STATX_WANT =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_BLOCKS | STATX_ATIME | STATX_MTIME | STATX_CTIME;

bool stat_at(int dirfd, const char* name, struct statx& st) {
    return ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_WANT, &st) == 0;
}
dev_t dev_of(const struct statx& st) { return makedev(st.stx_dev_major, st.stx_dev_minor); }
bool is_dir(const struct statx& st) { return S_ISDIR(st.stx_mode); }
// Whether the entry `name` of `dirfd` lies on another file system or is a mount point, a bind mount of
// the same file system included. statx tells a mount root from Linux 5.8 on; before, a folder is asked
// through mount_facts (a file mounted over cannot be unlinked, so only folders matter there).
bool crossing(int dirfd, const char* name, const struct statx& st, dev_t dev) {
    if (dev_of(st) != dev) return true;
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (!is_dir(st)) return false;
    auto m = mount_facts(dirfd, name);
    return !m || m->root;
}
uint64_t allocated(const struct statx& st) { return st.stx_blocks * 512; }
// A socket, FIFO or device node: a program reaches it by its path (a server's clients, a pipe's writer).
bool special(const struct statx& st) {
    const mode_t m = st.stx_mode;
    return S_ISSOCK(m) || S_ISFIFO(m) || S_ISCHR(m) || S_ISBLK(m);
}

int open_child(int dirfd, const char* name) {
    if (before_walk_open) before_walk_open(dirfd, name);
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A folder to list: with O_NOATIME, so that listing does not make it look used; only its owner (or
// CAP_FOWNER) may ask for that, so another's folder is opened without it and `quiet` tells so.
int open_to_list(int dirfd, const char* name, bool& quiet) {
    if (before_walk_open) before_walk_open(dirfd, name);
    constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dirfd, name, FLAGS | O_NOATIME);
    quiet = fd >= 0;
    if (fd < 0 && errno == EPERM) fd = ::openat(dirfd, name, FLAGS);
    return fd;
}

DirId id_of(const struct statx& st) { return {static_cast<uint64_t>(dev_of(st)), st.stx_ino}; }
int64_t newest_change(const struct statx& st) {
    return std::max(static_cast<int64_t>(st.stx_mtime.tv_sec), static_cast<int64_t>(st.stx_ctime.tv_sec));
}
// The same with the status time given: that of an entry before the rename that set it anew.
int64_t newest_change(const struct statx& st, const std::optional<int64_t>& ctime) {
    return ctime ? std::max(static_cast<int64_t>(st.stx_mtime.tv_sec), *ctime) : newest_change(st);
}

// The names of a folder, NUL-separated, without "." and "..". The descriptor stays open.
bool list_names(int fd, std::string& out) {
    UniqueFd dupfd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dupfd) return false;
    DIR* d = ::fdopendir(dupfd.get());
    if (!d) return false;
    dupfd.release();  // the listing owns it now
    ::rewinddir(d);   // the copy shares the position: a folder listed before is listed again whole
    errno = 0;
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        out.append(n, std::strlen(n) + 1);
    }
    if (errno != 0) ok = false;
    ::closedir(d);
    return ok;
}

enum class Visit { Skip, Descend };

// Depth-first walk below one start frame. The visitor sees every entry with its metadata before its
// contents (entry), is told when a folder could not be opened or listed (error), and sees each folder
// it descended into again after its contents (leave). Returns false when the walk had to stop because
// a folder closed for the descriptor bound could not be found again.
template <class V>
class Walker {
public:
    explicit Walker(V& v) : v_(v) {}

    // Walks the entries of the open folder `fd` whose names were listed in `names`; `owned` holds
    // fd when the walk is to close it, else the caller keeps it.
    bool run(int fd, UniqueFd owned, std::string names) {
        frames_.push_back(Frame{std::move(owned), fd, std::move(names), 0, {}, 0, 0, 0});
        return loop();
    }

private:
    struct Frame {
        UniqueFd owned;  // empty for the caller's folder, and while closed for the bound
        int fd;          // -1 while closed for the bound
        std::string names;
        size_t pos;
        std::string name;  // in the parent
        uint64_t ino;
        dev_t dev;
        uint64_t blocks;
    };

    bool loop() {
        while (!frames_.empty()) {
            if (v_.stopped()) break;
            Frame& f = frames_.back();
            if (f.pos >= f.names.size()) {
                if (!pop()) return false;
                continue;
            }
            const char* name = f.names.data() + f.pos;
            f.pos += std::strlen(name) + 1;
            struct statx st;
            if (!stat_at(f.fd, name, st)) {
                if (errno != ENOENT) v_.error(errno);
                continue;
            }
            if (v_.entry(f.fd, name, st) != Visit::Descend) continue;
            bool quiet = false;
            UniqueFd cfd(open_to_list(f.fd, name, quiet));
            if (!cfd) {
                v_.error(errno);
                continue;
            }
            struct stat now;
            std::string names;
            if (::fstat(cfd.get(), &now) != 0 || now.st_ino != st.stx_ino || now.st_dev != dev_of(st)) {
                v_.error(EAGAIN);  // swapped between the look and the open
                continue;
            }
            if constexpr (requires { v_.opened(st, quiet); }) v_.opened(st, quiet);
            if (!list_names(cfd.get(), names)) v_.error(errno ? errno : EIO);
            const int raw = cfd.get();
            frames_.push_back(Frame{std::move(cfd), raw, std::move(names), 0, name, st.stx_ino, dev_of(st), st.stx_blocks});
            if (++open_ > MAX_OPEN) close_lowest();
        }
        frames_.clear();  // stopped early: what is open closes with its frame
        return true;
    }

    void close_lowest() {
        while (lowest_ + 1 < frames_.size() && !frames_[lowest_].owned) ++lowest_;
        Frame& f = frames_[lowest_];
        if (lowest_ + 1 < frames_.size() && f.owned) {
            f.owned.reset();
            f.fd = -1;
            --open_;
        }
    }

    bool pop() {
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        if (frames_.empty()) return true;
        Frame& parent = frames_.back();
        if (parent.fd < 0) {
            UniqueFd pfd(open_child(done.fd, ".."));
            struct stat st;
            if (!pfd || ::fstat(pfd.get(), &st) != 0 || st.st_ino != parent.ino || st.st_dev != parent.dev) {
                v_.error(EAGAIN);
                frames_.clear();
                return false;
            }
            parent.fd = pfd.get();
            parent.owned = std::move(pfd);
            ++open_;
            if (lowest_ > 0) --lowest_;
        }
        done.owned.reset();
        --open_;
        v_.leave(parent.fd, done.name.c_str(), done.blocks);
        return true;
    }

    V& v_;
    std::vector<Frame> frames_;
    size_t open_ = 0;
    size_t lowest_ = 0;
};

struct SizeVisitor {
    dev_t dev;
    const WatchIds* watch;
    DirSize size;
    bool stopped() const { return false; }
    void error(int) {}
    Visit entry(int dirfd, const char* name, const struct statx& st) {
        if (crossing(dirfd, name, st, dev)) return Visit::Skip;
        size.bytes += allocated(st);
        size.newest_change = std::max(size.newest_change, newest_change(st));
        size.newest_write = std::max(size.newest_write, static_cast<int64_t>(st.stx_mtime.tv_sec));
        if (size.held == DirId{} && watched(watch, id_of(st))) size.held = id_of(st);
        if (is_dir(st)) return Visit::Descend;
        ++size.files;
        return Visit::Skip;
    }
    void leave(int, const char*, uint64_t) {}
};

struct FactsVisitor {
    dev_t dev;
    uid_t owner;
    const WatchIds* watch;
    TreeFacts facts;
    bool seen = false;
    bool whole = false;                // on past what keeps the entry, up to a watched entry
    std::optional<int64_t> top_ctime;  // the start entry's status time, when its own is ours
    bool stopped() const {
        return facts.held != DirId{} || facts.open != DirId{} ||
               (!whole && (facts.special || facts.foreign || facts.crossing));
    }
    void error(int) { facts.unreadable = true; }
    Visit entry(int dirfd, const char* name, const struct statx& st) {
        const bool first = !std::exchange(seen, true);
        if (crossing(dirfd, name, st, dev)) {
            facts.crossing = true;
            return Visit::Skip;
        }
        if (st.stx_uid != owner) facts.foreign = true;
        if (special(st)) facts.special = true;
        if (watched(watch, id_of(st))) facts.held = id_of(st);
        const int64_t changed = newest_change(st, first ? top_ctime : std::nullopt);
        facts.newest_time = std::max(facts.newest_time, changed);
        facts.size.newest_change = std::max(facts.size.newest_change, changed);
        facts.size.newest_write = std::max(facts.size.newest_write, static_cast<int64_t>(st.stx_mtime.tv_sec));
        facts.size.bytes += allocated(st);
        if (is_dir(st)) return Visit::Descend;  // its access time once it is known to be listed quietly
        facts.newest_time = std::max(facts.newest_time, static_cast<int64_t>(st.stx_atime.tv_sec));
        ++facts.size.files;
        if (facts.leases && S_ISREG(st.stx_mode)) {
            const LeaseState lease = probe_lease(dirfd, name, id_of(st));
            if (lease == LeaseState::Open) facts.open = id_of(st);
            if (lease != LeaseState::Open && lease != LeaseState::Held) facts.unleased = true;
        }
        return Visit::Skip;
    }
    // A folder listed without O_NOATIME may have had its access time set by an earlier look of ours.
    void opened(const struct statx& st, bool quiet) {
        if (quiet) facts.newest_time = std::max(facts.newest_time, static_cast<int64_t>(st.stx_atime.tv_sec));
    }
    void leave(int, const char*, uint64_t) {}
};

// Another run removing the same entries at the same time takes some of them first: what is gone when this
// one reaches it (the entry itself, or a part of it) was never this run's to count.
struct RemoveVisitor {
    RemoveLimits limits;
    const EntryId* expect;
    Removal out;
    int depth = 0;     // frames open below the caller's folder
    bool top = true;   // the first entry seen is the one to remove
    bool opening_top = false;
    bool stopped() const { return false; }
    void fail(int err) {
        if (out.error == 0) out.error = err;
    }
    void error(int err) {
        // Below the entry something removed meanwhile is not missed; the entry itself vanishing is.
        if (std::exchange(opening_top, false) || err != ENOENT) fail(err);
    }
    void opened(const struct statx&, bool) {
        opening_top = false;
        ++depth;
    }
    Visit entry(int dirfd, const char* name, const struct statx& st) {
        const bool first = std::exchange(top, false);
        if (first && expect &&
            *expect != EntryId{{dev_of(st), st.stx_ino}, static_cast<uint32_t>(st.stx_mode & S_IFMT)}) {
            fail(ESTALE);
            return Visit::Skip;
        }
        if (crossing(dirfd, name, st, limits.dev)) {
            fail(EXDEV);
            return Visit::Skip;
        }
        if (st.stx_uid != limits.owner) {
            fail(EPERM);
            return Visit::Skip;
        }
        if (special(st)) {  // never deleted, whoever asks
            fail(EPERM);
            return Visit::Skip;
        }
        if (is_dir(st)) {
            opening_top = first;
            return Visit::Descend;
        }
        FileLease lease;
        if (limits.lease && S_ISREG(st.stx_mode)) {
            lease = FileLease::take(dirfd, name, id_of(st));
            if (lease.state() == LeaseState::Open) {
                if (out.open == DirId{}) out.open = id_of(st);
                fail(EBUSY);
                return Visit::Skip;
            }
            if (lease.state() == LeaseState::Changed) {  // another file under the name since the look
                fail(ESTALE);
                return Visit::Skip;
            }
            if (lease.state() == LeaseState::Unreachable) {  // the file could not be asked about safely: kept
                fail(EPERM);
                return Visit::Skip;
            }
        }
        if (::unlinkat(dirfd, name, 0) == 0)
            out.freed += allocated(st);
        else if (errno != ENOENT || first)
            fail(errno);
        return Visit::Skip;  // the lease goes with the file's last name
    }
    void leave(int dirfd, const char* name, uint64_t blocks) {
        const bool last = --depth == 0;
        if (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0)
            out.freed += blocks * 512;
        else if (errno != ENOENT || last)
            fail(errno);  // the folder itself moved away while it was being emptied: not gone, failed
    }
};

}  // namespace

bool watched(const WatchIds* ids, const DirId& id) {
    return ids && !ids->empty() && std::binary_search(ids->begin(), ids->end(), id, id_less);
}

EntryId entry_id(int dirfd, const char* name) {
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, st.st_mode & S_IFMT};
}

std::vector<std::string> entry_names(int dirfd) {
    std::string names;
    list_names(dirfd, names);
    std::vector<std::string> out;
    for (size_t pos = 0; pos < names.size();) {
        out.emplace_back(names.c_str() + pos);
        pos += out.back().size() + 1;
    }
    return out;
}

namespace {

// parts[from..] as names to open one by one; "." or ".." on the way is refused (EINVAL).
Result<std::vector<std::string>, SysError> names_below(const std::vector<std::string_view>& parts, size_t from) {
    std::vector<std::string> names;
    for (size_t i = from; i < parts.size(); ++i) {
        if (parts[i] == "." || parts[i] == "..") return Err{SysError{EINVAL, {}}};
        names.emplace_back(parts[i]);
    }
    return names;
}

Result<UniqueFd, SysError> opened(DirBelow dir) {
    if (!dir.fd) return Err{std::move(dir.error)};
    return std::move(dir.fd);
}

}  // namespace

Result<UniqueFd, SysError> open_dir_nofollow(const std::string& path, const DirId* expect) {
    auto parts = path_components(path);
    if (parts.empty()) return Err{SysError{ENOENT, {}}};
    if (parts.size() == 1 && parts.back() == "/") {
        UniqueFd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root) return Err{SysError{errno, {}}};
        return root;
    }
    auto names = names_below(parts, parts.size() - 1);
    if (!names) return Err{std::move(names).error()};
    // The components are views into the path: the parent is everything before the last one.
    const size_t cut = static_cast<size_t>(parts.back().data() - path.data());
    // The folder itself may be a mount of its own (/tmp on tmpfs); the walks below it keep to its
    // file system.
    return opened(open_dir_below(cut == 0 ? std::string(".") : path.substr(0, cut), *names, expect, true));
}

Result<UniqueFd, SysError> open_dir_measured(const std::string& path, const std::string& base, const DirId* expect) {
    auto parts = path_components(path);
    auto base_parts = path_components(base);
    if (base_parts.empty() || base_parts.size() >= parts.size() || !components_start_with(parts, base_parts))
        return open_dir_nofollow(path, expect);
    auto names = names_below(parts, base_parts.size());
    if (!names) return Err{std::move(names).error()};
    auto top = open_dir_nofollow(base);
    if (!top) return top;
    return opened(open_dir_below(std::move(top).value(), *names, expect, false));
}

Result<DirSize, SysError> dir_size(const std::string& path, DirId* id, const WatchIds* watch) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Err{SysError{errno, {}}};
    return dir_size(fd.get(), id, watch);
}

Result<DirSize, SysError> dir_size(int fd, DirId* id, const WatchIds* watch) {
    struct stat st;
    std::string names;
    if (::fstat(fd, &st) != 0 || !list_names(fd, names)) return Err{SysError{errno ? errno : EIO, {}}};
    const DirId self{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    if (id) *id = self;
    SizeVisitor v{st.st_dev, watch, {}};
    v.size.newest_change = std::max(static_cast<int64_t>(st.st_mtime), static_cast<int64_t>(st.st_ctime));
    v.size.newest_write = static_cast<int64_t>(st.st_mtime);
    if (watched(watch, self)) v.size.held = self;
    Walker<SizeVisitor>(v).run(fd, {}, std::move(names));
    return v.size;
}

namespace {

Result<TreeFacts, SysError> facts_walk(int dirfd, const char* name, uid_t owner, const WatchIds* watch, bool lease,
                                       bool whole) {
    struct stat st;
    if (::fstat(dirfd, &st) != 0) return Err{SysError{errno, {}}};
    FactsVisitor v{st.st_dev, owner, watch, {}, false, whole, std::nullopt};
    v.facts.leases = lease;
    std::string names(name, std::strlen(name) + 1);
    Walker<FactsVisitor>(v).run(dirfd, {}, std::move(names));
    if (!v.seen) return Err{SysError{ENOENT, {}}};
    return v.facts;
}

}  // namespace

Result<TreeFacts, SysError> tree_facts(int dirfd, const char* name, uid_t owner, const WatchIds* watch, bool lease) {
    return facts_walk(dirfd, name, owner, watch, lease, false);
}

Result<TreeFacts, SysError> whole_tree_facts(int dirfd, const char* name, uid_t owner, const WatchIds* watch, bool lease) {
    return facts_walk(dirfd, name, owner, watch, lease, true);
}

Removal remove_entry(int dirfd, const char* name, const RemoveLimits& limits, const EntryId* expect) {
    struct statx st;
    if (!stat_at(dirfd, name, st)) {
        Removal r;
        r.error = errno;
        r.gone = errno == ENOENT;
        return r;
    }
    RemoveVisitor v{limits, expect, {}};
    std::string names(name, std::strlen(name) + 1);
    if (!Walker<RemoveVisitor>(v).run(dirfd, {}, std::move(names))) v.fail(EAGAIN);
    if (v.top) v.fail(ENOENT);  // vanished between the look above and the walk's own
    v.out.ok = v.out.error == 0;
    return v.out;
}

bool is_aside_name(std::string_view name) { return name.starts_with(ASIDE_PREFIX); }

namespace {

// A fresh private name: 64 random bits, so that no other run and no program picks it.
std::string aside_name() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        bits = static_cast<uint64_t>(t.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^
               static_cast<uint64_t>(t.tv_sec);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
    return std::string(ASIDE_PREFIX) + hex;
}

constexpr int ASIDE_ATTEMPTS = 4;  // a taken name is retried with fresh bits

}  // namespace

Result<Aside, SysError> set_aside(int dirfd, const std::string& name, const EntryId* expect) {
    for (int attempt = 1;; ++attempt) {
        auto e = set_aside_as(dirfd, name, aside_name(), expect);
        if (e || e.error().code != EEXIST || attempt == ASIDE_ATTEMPTS) return e;
    }
}

std::string fresh_aside_name() { return aside_name(); }

Result<Aside, SysError> set_aside_as(int dirfd, const std::string& name, const std::string& aside, const EntryId* expect) {
    struct statx st;
    if (!stat_at(dirfd, name.c_str(), st)) return Err{SysError{errno, {}}};
    Aside e{name, aside, EntryId{id_of(st), static_cast<uint32_t>(st.stx_mode & S_IFMT)}, st.stx_ctime.tv_sec};
    if (expect && *expect != e.id) return Err{SysError{ESTALE, {}}};
    if (::renameat2(dirfd, name.c_str(), dirfd, e.aside.c_str(), RENAME_NOREPLACE) == 0) return e;
    return Err{SysError{errno, {}}};
}

Result<Ok, SysError> put_back(int dirfd, const Aside& e) {
    if (::renameat2(dirfd, e.aside.c_str(), dirfd, e.name.c_str(), RENAME_NOREPLACE) == 0) return Ok{};
    return Err{SysError{errno, e.name}};
}

Result<TreeFacts, SysError> aside_facts(int dirfd, const Aside& e, uid_t owner, const WatchIds* watch, bool lease) {
    // Swapped between the look and the rename, the private name holds another entry.
    if (entry_id(dirfd, e.aside.c_str()) != e.id) return Err{SysError{ENOENT, {}}};
    struct stat st;
    if (::fstat(dirfd, &st) != 0) return Err{SysError{errno, {}}};
    FactsVisitor v{st.st_dev, owner, watch, {}, false, true, std::optional<int64_t>(e.ctime)};
    v.facts.leases = lease;
    std::string names(e.aside.c_str(), e.aside.size() + 1);
    Walker<FactsVisitor>(v).run(dirfd, {}, std::move(names));
    if (!v.seen) return Err{SysError{ENOENT, {}}};
    return v.facts;
}

}  // namespace qorv
