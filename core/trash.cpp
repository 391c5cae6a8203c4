#include "core/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fs.h"
#include "core/identity.h"
#include "core/paths.h"
#include "core/text.h"

namespace qorv {

namespace trash_detail {

std::string trashed_name(const std::string& name, unsigned attempt) {
    constexpr size_t MAX = 255 - (sizeof ".trashinfo" - 1);  // the information file's name must fit too
    if (attempt <= 1 && name.size() <= MAX) return name;
    const std::string suffix = attempt > 1 ? "." + std::to_string(attempt) : "";
    const size_t dot = name.rfind('.');
    // A short extension stays, so the trashed copy still opens with the right program.
    const std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
    std::string stem = name.substr(0, name.size() - ext.size());
    const size_t budget = MAX - ext.size() - suffix.size();
    if (stem.size() > budget) {
        size_t cut = budget;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        // No character begins in what fits (a Latin-1 name): none can be split, so the bytes are cut, and
        // the entry keeps a stem rather than becoming its extension alone.
        stem.resize(cut > 0 ? cut : budget);
    }
    return stem + suffix + ext;
}

std::string info_text(const std::string& path, time_t when) {
    std::string escaped;
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            escaped.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            escaped += buf;
        }
    }
    struct tm local {};
    ::localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + escaped + "\nDeletionDate=" + date + "\n";
}

}  // namespace trash_detail

namespace {

using trash_detail::info_text;
using trash_detail::trashed_name;

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::function<void(int, const std::string&)>& rename_seam() {
    static std::function<void(int, const std::string&)> f;
    return f;
}

std::function<void(int, const char*)>& made_seam() {
    static std::function<void(int, const char*)> f;
    return f;
}

std::function<int(int)>& info_sync() {
    static std::function<int(int)> f;
    return f;
}

std::function<void(int)>& shared_seam() {
    static std::function<void(int)> f;
    return f;
}

std::function<int(int, const char*)>& drop_call() {
    static std::function<int(int, const char*)> f;
    return f;
}

using RenameCall = std::function<int(int, const char*, int, const char*, unsigned)>;
RenameCall& rename_call() {
    static RenameCall f;
    return f;
}

int rename2(int from_fd, const char* from, int to_fd, const char* to, unsigned flags) {
    if (rename_call()) return rename_call()(from_fd, from, to_fd, to, flags);
    return ::renameat2(from_fd, from, to_fd, to, flags);
}

TrashCause cause_of(int err) {
    switch (err) {
        case ENOSPC: return TrashCause::NoSpace;
        case EXDEV: return TrashCause::AcrossMounts;
        case ELOOP: return TrashCause::TrashLink;
        default: return TrashCause::None;
    }
}

TrashFailure failure(int err, const std::string& what) {
    const std::string reason = err == ENOSPC   ? "no space left on the device"
                               : err == EXDEV ? "cannot move to the trash across mounts"
                                              : os_error_text(err);
    return TrashFailure{err, what + ": " + reason, cause_of(err)};
}

TrashFailure across_mounts() {
    return TrashFailure{0, "cannot move to the trash across mounts", TrashCause::AcrossMounts};
}

TrashFailure read_only() { return TrashFailure{EROFS, "the disk is read-only", TrashCause::ReadOnly}; }

TrashFailure separate_fs() {
    return TrashFailure{0, "this folder is a separate file system with no trash of its own", TrashCause::SeparateFs};
}

DirId id_of(const struct stat& st) { return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}; }

// The folders a move made, removed again (those still empty) when it fails, so a refused move leaves
// no trash behind that nobody asked for.
class Made {
public:
    Made() = default;
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    ~Made() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            if (!it->first) {
                ::rmdir(it->second.c_str());
                continue;
            }
            OwnChange own(it->first.get());
            if (::unlinkat(it->first.get(), it->second.c_str(), AT_REMOVEDIR) == 0) own.done();
        }
    }
    // `name` in the open folder `dirfd` (AT_FDCWD: an absolute path).
    void add(int dirfd, std::string name) {
        made_.emplace_back(UniqueFd(dirfd == AT_FDCWD ? -1 : ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0)), std::move(name));
    }
    void keep() { made_.clear(); }

private:
    std::vector<std::pair<UniqueFd, std::string>> made_;
};

// A folder of the trash, made with mode 0700 when missing; a link there is refused, not followed.
Result<UniqueFd, SysError> open_or_make(int dirfd, const char* name, Made& made) {
    UniqueFd fd(::openat(dirfd, name, DIR_FLAGS | O_NOFOLLOW));
    if (!fd && errno == ENOENT) {
        OwnChange own(dirfd);
        if (::mkdirat(dirfd, name, 0700) == 0) {
            own.done();
            made.add(dirfd, name);
            if (made_seam()) made_seam()(dirfd, name);
        } else if (errno != EEXIST) {
            return Err{SysError{errno, {}}};
        }
        // Made a moment ago, yet it may have been swapped for a link since.
        fd.reset(::openat(dirfd, name, DIR_FLAGS | O_NOFOLLOW));
    }
    if (!fd) {
        // With O_DIRECTORY the kernel may say "not a folder" for a link: tell the link apart.
        const int err = errno;
        struct stat st;
        if ((err == ENOTDIR || err == ELOOP) && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return Err{SysError{ELOOP, {}}};
        return Err{SysError{err, {}}};
    }
    return fd;
}

// The folder at an absolute path, links followed (the user's own setting), its missing folders made.
Result<UniqueFd, SysError> open_base(const std::string& path, Made& made) {
    UniqueFd fd(::open(path.c_str(), DIR_FLAGS));
    if (fd) return fd;
    if (errno != ENOENT) return Err{SysError{errno, {}}};
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        const size_t cut = part.rfind('/');
        UniqueFd above(::open(cut == 0 ? "/" : part.substr(0, cut).c_str(), DIR_FLAGS));
        if (!above) return Err{SysError{errno, {}}};
        const std::string leaf = part.substr(cut + 1);
        if (leaf.empty()) break;  // a trailing slash
        OwnChange own(above.get());
        if (::mkdirat(above.get(), leaf.c_str(), 0700) == 0) {
            own.done();
            made.add(above.get(), leaf);
        } else if (errno != EEXIST) {
            return Err{SysError{errno, {}}};
        }
        if (slash == std::string::npos) break;
    }
    fd.reset(::open(path.c_str(), DIR_FLAGS));
    if (!fd) return Err{SysError{errno, {}}};
    return fd;
}

// The folder at an absolute path, or the nearest one above it that exists: where a missing folder
// would be made, so its file system and mount are known before anything is made.
Result<UniqueFd, SysError> nearest_existing(std::string path) {
    for (;;) {
        UniqueFd fd(::open(path.c_str(), DIR_FLAGS));
        if (fd) return fd;
        if (errno != ENOENT) return Err{SysError{errno, {}}};
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/") return Err{SysError{ENOENT, {}}};
        path.resize(slash == 0 ? 1 : slash);
    }
}

// The kernel's own path of an open folder; ENAMETOOLONG past what it can tell, EXDEV outside this
// process's root.
Result<std::string, SysError> path_of(int fd) {
    std::string buf(4096, '\0');
    for (;;) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
        if (n < 0) return Err{SysError{errno, {}}};
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        buf.resize(buf.size() * 2);
    }
    if (buf.empty() || buf.front() != '/') return Err{SysError{EXDEV, {}}};  // "(unreachable)", or a detached mount
    return buf;
}

struct Trash {
    UniqueFd files, info;
};

Result<Trash, TrashFailure> open_trash_dirs(int trash_fd, Made& made) {
    auto files = open_or_make(trash_fd, "files", made);
    if (!files) return Err{failure(files.error().code, "cannot open the trash's files folder")};
    auto info = open_or_make(trash_fd, "info", made);
    if (!info) return Err{failure(info.error().code, "cannot open the trash's info folder")};
    return Trash{std::move(files).value(), std::move(info).value()};
}

// Folders a home trash link must not lead to, judged by identity with links followed: the data folder,
// the settings, cache and state folders, the usual user folders, the home and every folder above it. A
// trash there would mix the user's own files with trashed ones, and emptying it would delete them.
std::vector<DirId> guarded_ids(const std::string& home, const std::string& data) {
    std::vector<DirId> ids;
    auto add = [&](const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) ids.push_back(id_of(st));
    };
    add(data);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        if (auto dir = xdg_dir(var)) add(*dir);
    if (home.empty()) return ids;
    for (const char* rel : {".config", ".cache", ".local", ".local/share", ".local/state", "Desktop", "Documents",
                            "Downloads", "Music", "Pictures", "Public", "Templates", "Videos"})
        add(join_path(home, rel));
    UniqueFd cur(::open(home.c_str(), DIR_FLAGS));
    struct stat st;
    while (cur && ::fstat(cur.get(), &st) == 0) {
        ids.push_back(id_of(st));
        UniqueFd up(::openat(cur.get(), "..", DIR_FLAGS));
        struct stat up_st;
        if (!up || ::fstat(up.get(), &up_st) != 0 || id_of(up_st) == id_of(st)) break;  // the root is its own parent
        cur = std::move(up);
    }
    return ids;
}

TrashFailure link_refused(const std::string& why) {
    return TrashFailure{0, "the trash folder is a link " + why, TrashCause::HomeTrashLink};
}

// The home trash as a link, followed this once: its target must be a real folder (no further link at its
// end) of the user, on the entry's mount, and no guarded folder. None: the target lies on another file
// system, so the home trash does not take the entry, as a mount there would not.
Result<std::optional<UniqueFd>, TrashFailure> follow_home_link(int base_fd, const std::string& home,
                                                                const std::string& data, dev_t dev, uint64_t mnt) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(base_fd, "Trash", target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return Err{link_refused("that cannot be read")};
    target.resize(static_cast<size_t>(n));
    UniqueFd fd(::openat(base_fd, target.c_str(), DIR_FLAGS | O_NOFOLLOW));
    if (!fd) return Err{link_refused("to no folder: " + os_error_text(errno))};
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Err{failure(errno, "cannot open the trash folder")};
    if (st.st_uid != ::geteuid()) return Err{link_refused("to a folder of another user")};
    if (st.st_dev != dev) return std::optional<UniqueFd>();
    auto facts = mount_facts(fd.get(), "");
    if (!facts) return Err{failure(facts.error().code, "cannot open the trash folder")};
    if (facts->mnt_id != mnt)
        return Err{across_mounts()};
    const auto guarded = guarded_ids(home, data);
    if (std::find(guarded.begin(), guarded.end(), id_of(st)) != guarded.end())
        return Err{link_refused("to a folder that must not hold the trash")};
    return std::optional<UniqueFd>(std::move(fd));
}

struct HomeTrash {
    Trash dirs;
    UniqueFd base;                  // the data folder the trash lies in
    std::optional<DirId> link_to;   // the folder a home trash link led to
};

// The home trash, when the entry lies on its file system; none otherwise. An entry on another mount of
// that file system is refused before anything is made.
Result<std::optional<HomeTrash>, TrashFailure> home_trash(dev_t dev, uint64_t mnt, Made& made) {
    auto home = home_dir();
    const bool home_ok = home && !home->empty() && home->front() == '/';
    std::string data;
    if (auto xdg = xdg_dir("XDG_DATA_HOME")) {
        data = *xdg;
    } else {
        if (!home_ok) return Err{TrashFailure{0, "no home folder for the trash", TrashCause::NoHome}};
        data = join_path(*home, ".local/share");
    }
    const std::string home_path = home_ok ? *home : std::string();
    struct stat st;
    {
        auto probe = nearest_existing(data);
        if (!probe) return Err{failure(probe.error().code, "cannot open " + data)};
        if (::fstat(probe->get(), &st) != 0) return Err{failure(errno, "cannot open " + data)};
        if (st.st_dev != dev) return std::optional<HomeTrash>();
        auto facts = mount_facts(probe->get(), "");
        if (!facts) return Err{failure(facts.error().code, "cannot open " + data)};
        // A bind mount of the home's file system: the rename could not cross, and a trash made at its top
        // would be one no desktop lists.
        if (facts->mnt_id != mnt)
            return Err{across_mounts()};
    }
    auto base = open_base(data, made);
    if (!base) return Err{failure(base.error().code, "cannot open " + data)};
    if (::fstat(base->get(), &st) != 0) return Err{failure(errno, "cannot open " + data)};
    if (st.st_dev != dev) return std::optional<HomeTrash>();
    HomeTrash out;
    auto trash = open_or_make(base->get(), "Trash", made);
    if (!trash && trash.error().code == ELOOP) {
        auto followed = follow_home_link(base->get(), home_path, data, dev, mnt);
        if (!followed) return Err{std::move(followed).error()};
        if (!*followed) return std::optional<HomeTrash>();
        trash = std::move(**followed);
        if (::fstat(trash->get(), &st) != 0) return Err{failure(errno, "cannot open the trash folder")};
        out.link_to = id_of(st);
    }
    if (!trash) return Err{failure(trash.error().code, "cannot open the trash folder")};
    if (::fstat(trash->get(), &st) != 0) return Err{failure(errno, "cannot open the trash folder")};
    if (st.st_dev != dev) return std::optional<HomeTrash>();
    auto facts = mount_facts(trash->get(), "");
    if (!facts) return Err{failure(facts.error().code, "cannot open the trash folder")};
    if (facts->mnt_id != mnt)
        return Err{across_mounts()};
    auto dirs = open_trash_dirs(trash->get(), made);
    if (!dirs) return Err{std::move(dirs).error()};
    out.dirs = std::move(dirs).value();
    out.base = std::move(base).value();
    return std::optional<HomeTrash>(std::move(out));
}

// Memory and kernel file systems: nothing trashed there survives a restart, and desktops show no trash of theirs.
bool system_internal(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case TMPFS_MAGIC: case RAMFS_MAGIC: case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEVPTS_SUPER_MAGIC:
        case CGROUP_SUPER_MAGIC: case CGROUP2_SUPER_MAGIC: case DEBUGFS_MAGIC: case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC: case HUGETLBFS_MAGIC: case BPF_FS_MAGIC: case PSTOREFS_MAGIC:
            return true;
        default:
            return false;
    }
}

// The top folder of the mount the open folder lies on, reached through "..".
Result<UniqueFd, SysError> mount_top(int dir_fd) {
    UniqueFd cur(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    if (!cur) return Err{SysError{errno, {}}};
    for (int depth = 0; depth < 4096; ++depth) {
        auto facts = mount_facts(cur.get(), "");
        if (!facts) return Err{std::move(facts).error()};
        if (facts->root) return cur;
        UniqueFd up(::openat(cur.get(), "..", DIR_FLAGS));
        if (!up) return Err{SysError{errno, {}}};
        cur = std::move(up);
    }
    return Err{SysError{ELOOP, {}}};
}

// The user's folder of a mount's trash: $top/.Trash/$uid when .Trash is a sticky folder and no link,
// else $top/.Trash-$uid; either must be the user's own.
Result<UniqueFd, TrashFailure> top_trash(int top_fd, Made& made) {
    const uid_t uid = ::geteuid();
    const std::string id = std::to_string(uid);
    auto owned = [&](const UniqueFd& fd) {
        struct stat st;
        return ::fstat(fd.get(), &st) == 0 && st.st_uid == uid;
    };
    struct stat st;
    if (::fstatat(top_fd, ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        if (shared_seam()) shared_seam()(top_fd);
        UniqueFd shared(::openat(top_fd, ".Trash", DIR_FLAGS | O_NOFOLLOW));
        if (shared) {
            auto mine = open_or_make(shared.get(), id.c_str(), made);
            if (mine && owned(*mine)) return std::move(mine).value();
        }
    }
    const std::string own = ".Trash-" + id;
    auto mine = open_or_make(top_fd, own.c_str(), made);
    if (!mine && (mine.error().code == EACCES || mine.error().code == EPERM))
        return Err{TrashFailure{mine.error().code, "no trash can be made at the top of this disk", TrashCause::NoTopTrash}};
    if (!mine && mine.error().code == EROFS) return Err{read_only()};
    if (!mine) return Err{failure(mine.error().code, "cannot open the trash folder " + own)};
    if (!owned(*mine))
        return Err{TrashFailure{EPERM, "the trash folder " + own + " belongs to another user", TrashCause::OtherOwner}};
    return std::move(mine).value();
}

// Checked right before the rename; a failure refuses it.
using StillSame = std::function<std::optional<TrashFailure>()>;

struct DirIdHash {
    size_t operator()(const DirId& id) const { return std::hash<uint64_t>()(id.ino * 0x9E3779B97F4A7C15ull ^ id.dev); }
};

// The folders every mount point lies below, by identity: walked up by ".." from each mount point of the
// table, so a mount made through any path of a file system (a bind mount of the home, say) is found
// below the folder it lies in, whatever path the entry is reached by. Built once and kept while the
// kernel reports no change to the mount table (poll on /proc/self/mountinfo) and for at most
// INDEX_MAX_AGE, since a folder that holds a mount may itself be renamed without any change to the
// table. Building costs a few statx calls per mount; a look-up, one hash probe.
class MountIndex {
public:
    // The mounts below the folder `id` (`path`, as the kernel names it): true when any.
    Result<bool, SysError> holds_mount(const DirId& id, const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!fresh()) {
            if (auto built = build(); !built) return Err{std::move(built).error()};
        }
        if (above_.count(id) != 0) return true;
        // A mount point that could not be walked from (a folder the user may not search): judged by its
        // path, as reached through this one.
        const std::string prefix = path + "/";
        for (const std::string& p : unwalked_)
            if (p.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

private:
    static constexpr auto INDEX_MAX_AGE = std::chrono::seconds(2);

    static std::string namespace_id() {
        char buf[64];
        const ssize_t n = ::readlink("/proc/self/ns/mnt", buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

    bool fresh() {
        if (!table_ || std::chrono::steady_clock::now() - built_ > INDEX_MAX_AGE || namespace_id() != ns_) return false;
        struct pollfd p {table_.get(), POLLPRI, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    Result<Ok, SysError> build() {
        above_.clear();
        unwalked_.clear();
        table_.reset();
        ns_ = namespace_id();
        // Opened before the table is read: a change from here on shows at the next poll.
        UniqueFd watch(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        if (!watch) return Err{SysError{errno, "/proc/self/mountinfo"}};
        auto table = mount_points();
        if (!table) return Err{std::move(table).error()};
        for (const MountPoint& m : *table) walk_up(m);
        table_ = std::move(watch);
        built_ = std::chrono::steady_clock::now();
        return Ok{};
    }

    // Each folder above the mount point, up to the root; the mount point itself is a mount's root, which
    // the kernel refuses to rename. A mount point below a folder the user may not search is walked from the
    // nearest folder above it that opens, and also judged by its path.
    void walk_up(const MountPoint& m) {
        std::string path = m.path;
        UniqueFd at(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!at && errno == ENOENT) return;  // gone since the table was read
        if (at && ::fstat(at.get(), &st) != 0) return;
        if (!at || !S_ISDIR(st.st_mode)) {
            // A file bound over a file: its folder holds it, and ".." of a file leads nowhere.
            if (!at) unwalked_.push_back(m.path);
            do {
                const size_t cut = path.rfind('/');
                if (cut == std::string::npos) return;
                path.resize(cut == 0 ? 1 : cut);
                at.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            } while (!at && errno == EACCES && path != "/");
            if (!at || ::fstat(at.get(), &st) != 0) return;
            above_.emplace(id_of(st), m.mnt_id);
        }
        DirId last = id_of(st);
        for (int depth = 0; depth < 4096; ++depth) {
            UniqueFd up(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            // The mounted root may refuse a search (".." is looked up in it): its folder by the path.
            if (!up && depth == 0 && errno == EACCES && path == m.path) {
                const size_t cut = path.rfind('/');
                if (cut != std::string::npos) up.reset(::open(cut == 0 ? "/" : path.substr(0, cut).c_str(),
                                                              O_PATH | O_DIRECTORY | O_CLOEXEC));
            }
            if (!up || ::fstat(up.get(), &st) != 0) {
                unwalked_.push_back(m.path);
                return;
            }
            const DirId id = id_of(st);
            if (id == last) return;  // the root is its own parent
            above_.emplace(id, m.mnt_id);
            last = id;
            at = std::move(up);
        }
    }

    std::mutex lock_;
    UniqueFd table_;
    std::string ns_;
    std::chrono::steady_clock::time_point built_{};
    std::unordered_multimap<DirId, uint64_t, DirIdHash> above_;
    std::vector<std::string> unwalked_;
};

MountIndex& mount_index() {
    static MountIndex index;
    return index;
}

// Whether any folder below the open folder `dir_fd` is of another device than `dev`: a subvolume would
// travel into the trash with it (the trash then cannot be emptied of a read-only snapshot, and emptying
// it deletes a subvolume the user never trashed). Reads every folder below, and one statx per folder.
Result<bool, SysError> other_device_below(int dir_fd, dev_t dev) {
    std::vector<UniqueFd> stack;
    stack.emplace_back(::openat(dir_fd, ".", DIR_FLAGS | O_NOFOLLOW));
    if (!stack.back()) return Err{SysError{errno, {}}};
    std::vector<std::string> subdirs;
    while (!stack.empty()) {
        UniqueFd cur = std::move(stack.back());
        stack.pop_back();
        DIR* listing = ::fdopendir(::fcntl(cur.get(), F_DUPFD_CLOEXEC, 0));
        if (listing == nullptr) return Err{SysError{errno, {}}};
        subdirs.clear();
        errno = 0;
        while (const dirent* e = ::readdir(listing)) {
            if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            subdirs.push_back(name);
        }
        const int err = errno;
        ::closedir(listing);
        if (err != 0) return Err{SysError{err, {}}};
        for (const std::string& name : subdirs) {
            struct stat st;
            if (::fstatat(cur.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return Err{SysError{errno, {}}};
            }
            if (!S_ISDIR(st.st_mode)) continue;
            if (st.st_dev != dev) return true;
            UniqueFd sub(::openat(cur.get(), name.c_str(), DIR_FLAGS | O_NOFOLLOW));
            if (!sub) return Err{SysError{errno, {}}};
            stack.push_back(std::move(sub));
        }
    }
    return false;
}

// Checked right before the rename; a failure refuses it.
using StillSame = std::function<std::optional<TrashFailure>()>;

// A mount at the entry or below it would travel into the trash with it (a rename takes it along), and
// emptying the trash would then delete what the mount holds, which was never trashed: a bind mount of
// the same file system as much as an sshfs, and a subvolume no mount names. A mount point below counts
// when the entry is among the folders above it (MountIndex), reached by any path; a subvolume when a
// folder below is of another device. Costs a poll and a hash probe (and, while the mount table changes,
// its rebuild); on file systems with subvolumes also a read of every folder below.
std::optional<TrashFailure> mount_inside(int parent_fd, const std::string& name, const struct stat& st,
                                         const std::string& path) {
    auto own = mount_facts(parent_fd, name.c_str());
    if (!own) return failure(own.error().code, "cannot tell where the entry lies");
    if (own->root) return across_mounts();
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    UniqueFd held(::openat(parent_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (!held || ::fstat(held.get(), &now) != 0) return failure(errno, "cannot open the entry");
    if (id_of(now) != id_of(st)) return TrashFailure{0, "the entry changed during the move"};
    auto below = mount_index().holds_mount(id_of(now), path);
    if (!below) return failure(below.error().code, "cannot read the mount table");
    if (*below) return across_mounts();
    if (has_subvolumes(held.get())) {
        auto other = other_device_below(held.get(), now.st_dev);
        if (!other) return failure(other.error().code, "cannot look through the folder");
        if (*other) return across_mounts();
    }
    return std::nullopt;
}

// Records this program wrote and could not take back: the medium went away between the record and the
// rename, so trash readers list an entry that is not there. Each is removed the next time its trash is
// reached, when its entry is still missing and the record still reads as written (anything else is
// someone's real entry). Kept in the state folder too, so a program started after the medium came back
// removes them as well; that file is read once, and one that cannot be read or written is passed over.
class Leftovers {
public:
    void add(int info_fd, const std::string& name, const std::string& text, const struct stat& record) {
        auto dir = path_of(info_fd);
        if (!dir) return;
        std::lock_guard<std::mutex> hold(lock_);
        load();
        Leftover l{std::move(dir).value(), name, text, static_cast<uint64_t>(record.st_dev),
                   static_cast<uint64_t>(record.st_ino)};
        if (std::find(list_.begin(), list_.end(), l) != list_.end()) return;
        list_.push_back(l);
        store({l}, {});
    }

    // Removes the records left in this trash. Costs nothing while none is left, else a readlink.
    void sweep(const Trash& trash) {
        std::lock_guard<std::mutex> hold(lock_);
        load();
        if (list_.empty()) return;
        auto dir = path_of(trash.info.get());
        if (!dir) return;
        std::vector<Leftover> done;
        std::erase_if(list_, [&](const Leftover& l) {
            if (l.info_dir != *dir || !resolved(trash, l)) return false;
            done.push_back(l);
            return true;
        });
        if (!done.empty()) store({}, done);
    }

    // As a new process: nothing known until the state file is read again.
    void forget() {
        std::lock_guard<std::mutex> hold(lock_);
        list_.clear();
        loaded_ = false;
    }

private:
    struct Leftover {
        std::string info_dir;  // the info folder's path when the record was written
        std::string name;      // the entry's name in files/
        std::string text;
        uint64_t dev = 0, ino = 0;  // the record's identity as written
        bool operator==(const Leftover&) const = default;
    };

    static bool resolved(const Trash& trash, const Leftover& l) {
        struct stat st;
        if (::fstatat(trash.files.get(), l.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
        if (errno != ENOENT) return false;  // the medium may be failing still: try again later
        const std::string record = l.name + ".trashinfo";
        if (::fstatat(trash.info.get(), record.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        // Another file in its place; a medium mounted anew (another device) may number its files afresh
        // (FAT, FUSE), so there the text alone tells.
        if (!S_ISREG(st.st_mode) || (st.st_dev == l.dev && st.st_ino != l.ino)) return true;
        auto read = read_regular_file_at(trash.info.get(), record, ReadOptions{4096, false});
        if (!read) return read.error().missing();
        // Ours, whole or as far as it was written before the medium went; else someone's own record.
        if (l.text.compare(0, read->size(), *read) != 0) return true;
        return ::unlinkat(trash.info.get(), record.c_str(), 0) == 0 || errno == ENOENT;
    }

    static constexpr std::string_view HEADER = "qorvane trash leftovers 1";
    static constexpr size_t MAX_KEPT = 256;  // the oldest go first: the file stays small whatever happens

    static std::string file() {
        const std::string dir = state_dir();
        return dir.empty() ? std::string{} : join_path(dir, "trash-leftovers");
    }

    // The file's entries; none when it is missing, unreadable or not of this form. Lines that do not
    // parse are passed over.
    static std::vector<Leftover> read_file() {
        std::vector<Leftover> out;
        const std::string path = file();
        if (path.empty()) return out;
        auto text = read_regular_file(path, ReadOptions{uint64_t{1} << 20, false});
        if (!text) return out;
        std::string_view rest = *text;
        const size_t first = rest.find('\n');
        if (first == std::string_view::npos || rest.substr(0, first) != HEADER) return out;
        rest.remove_prefix(first + 1);
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            if (end == std::string_view::npos) break;  // cut short
            const auto w = split_words(rest.substr(0, end));
            rest.remove_prefix(end + 1);
            Leftover l;
            if (w.size() == 6 && w[0] == "L" && unhex_bytes(w[1], l.info_dir) && unhex_bytes(w[2], l.name) &&
                parse_decimal(w[3], l.dev) && parse_decimal(w[4], l.ino) && unhex_bytes(w[5], l.text) && !l.info_dir.empty() &&
                !l.name.empty() && l.name.find('/') == std::string::npos && l.name != "." && l.name != "..")
                out.push_back(std::move(l));
        }
        return out;
    }

    void load() {
        if (loaded_) return;
        loaded_ = true;
        for (Leftover& l : read_file())
            if (std::find(list_.begin(), list_.end(), l) == list_.end()) list_.push_back(std::move(l));
    }

    // Writes the file again as it reads now, less what was resolved and with what was added, so what
    // another running copy of the program wrote stays.
    static void store(const std::vector<Leftover>& added, const std::vector<Leftover>& done) {
        const std::string path = file();
        if (path.empty()) return;
        std::vector<Leftover> all = read_file();
        std::erase_if(all, [&](const Leftover& l) { return std::find(done.begin(), done.end(), l) != done.end(); });
        for (const Leftover& l : added)
            if (std::find(all.begin(), all.end(), l) == all.end()) all.push_back(l);
        if (all.size() > MAX_KEPT) all.erase(all.begin(), all.end() - MAX_KEPT);
        if (all.empty()) {
            ::unlink(path.c_str());
            return;
        }
        std::string text = std::string(HEADER) + "\n";
        for (const Leftover& l : all)
            text += "L " + hex_bytes(l.info_dir) + " " + hex_bytes(l.name) + " " + std::to_string(l.dev) + " " +
                    std::to_string(l.ino) + " " + hex_bytes(l.text) + "\n";
        if (make_private_dirs(state_dir()).ok()) (void)replace_file_atomically(path, text);
    }

    std::mutex lock_;
    bool loaded_ = false;
    std::vector<Leftover> list_;
};

Leftovers& leftovers() {
    static Leftovers l;
    return l;
}

// Writes the information file, then renames the entry beside it; on any failure the file goes again.
Result<Ok, TrashFailure> place(int parent_fd, const std::string& name, const Trash& trash, const std::string& recorded,
                               const StillSame& still_same) {
    leftovers().sweep(trash);
    const std::string text = info_text(recorded, ::time(nullptr));
    for (unsigned attempt = 1; attempt <= 10000; ++attempt) {
        const std::string target = trashed_name(name, attempt);
        const std::string info_name = target + ".trashinfo";
        UniqueFd info(::openat(trash.info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600));
        if (!info) {
            if (errno == EEXIST) continue;
            return Err{failure(errno, "cannot create the trash information")};
        }
        struct stat record {};  // its identity, should it have to be left behind
        (void)::fstat(info.get(), &record);
        auto drop = [&] {
            const int saved = errno;
            const int gone = drop_call() ? drop_call()(trash.info.get(), info_name.c_str())
                                         : ::unlinkat(trash.info.get(), info_name.c_str(), 0);
            if (gone != 0 && errno != ENOENT) leftovers().add(trash.info.get(), target, text, record);
            errno = saved;
        };
        struct stat st;
        if (::fstatat(trash.files.get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {  // an entry without record
            drop();
            continue;
        }
        auto sync = [&] { return (info_sync() ? info_sync()(info.get()) : ::fsync(info.get())) == 0; };
        if (!write_all(info.get(), text) || !sync() || ::close(info.release()) != 0) {
            const int err = errno;
            drop();
            return Err{failure(err, "cannot write the trash information")};
        }
        if (rename_seam()) rename_seam()(trash.files.get(), target);
        if (still_same) {
            if (auto changed = still_same()) {
                drop();
                return Err{std::move(*changed)};
            }
        }
        OwnChange own(parent_fd);
        int moved = rename2(parent_fd, name.c_str(), trash.files.get(), target.c_str(), RENAME_NOREPLACE);
        // File systems without the flag: the name was free a moment ago and its record is ours.
        if (moved != 0 && errno == EINVAL)
            moved = rename2(parent_fd, name.c_str(), trash.files.get(), target.c_str(), 0);
        if (moved == 0) {
            own.done();
            return Ok{};
        }
        const int err = errno;
        drop();
        if (err == EEXIST) continue;
        // The kernel refuses to rename a mount point, which the entry may be through another path only.
        if (err == EBUSY) return Err{across_mounts()};
        return Err{failure(err, "cannot move into the trash")};
    }
    return Err{failure(EEXIST, "no free name in the trash")};
}

}  // namespace

namespace testing {
void set_trash_rename_seam(std::function<void(int, const std::string&)> f) { rename_seam() = std::move(f); }
void set_trash_info_sync(std::function<int(int)> f) { info_sync() = std::move(f); }
void set_trash_made_seam(std::function<void(int, const char*)> f) { made_seam() = std::move(f); }
void set_trash_shared_seam(std::function<void(int)> f) { shared_seam() = std::move(f); }
void set_trash_rename_call(std::function<int(int, const char*, int, const char*, unsigned)> f) {
    rename_call() = std::move(f);
}
void set_trash_drop_call(std::function<int(int dirfd, const char* name)> f) { drop_call() = std::move(f); }
void forget_trash_leftovers() { leftovers().forget(); }
}  // namespace testing

Result<Ok, TrashFailure> trash_entry_at(int parent_fd, const std::string& name, const struct stat& st) {
    const auto parent = path_of(parent_fd);
    if (!parent) {
        if (parent.error().code == ENAMETOOLONG)
            return Err{TrashFailure{ENAMETOOLONG, "the folder's path is too long to record in the trash",
                                    TrashCause::PathTooLong}};
        if (parent.error().code == EXDEV)
            return Err{TrashFailure{0, "the folder lies outside this program's view of the file system",
                                    TrashCause::Unreachable}};
        return Err{failure(parent.error().code, "cannot tell where the folder lies")};
    }
    const std::string path = join_path(*parent, name);
    auto mount = mount_facts(parent_fd, "");
    if (!mount) return Err{failure(mount.error().code, "cannot tell where the folder lies")};

    // A read-only disk or snapshot: nothing can leave it, and no trash can be made on it.
    if (::faccessat(parent_fd, ".", W_OK, AT_EACCESS) != 0 && errno == EROFS) return Err{read_only()};
    // Before anything is made, and again right before the rename.
    if (auto refused = mount_inside(parent_fd, name, st, path)) return Err{std::move(*refused)};
    const bool subvolumes = has_subvolumes(parent_fd);
    const StillSame no_mount_inside = [&] { return mount_inside(parent_fd, name, st, path); };

    Made made;
    auto home = home_trash(st.st_dev, mount->mnt_id, made);
    if (!home) return Err{std::move(home).error()};
    if (*home) {
        const HomeTrash& h = **home;
        StillSame still_same = no_mount_inside;
        if (h.link_to) {
            // The link may have been pointed elsewhere since it was followed: the user meant that trash now.
            still_same = [&]() -> std::optional<TrashFailure> {
                struct stat now;
                if (::fstatat(h.base.get(), "Trash", &now, 0) != 0 || !S_ISDIR(now.st_mode) || id_of(now) != *h.link_to)
                    return TrashFailure{0, "the trash folder changed during the move", TrashCause::TrashChanged};
                return no_mount_inside();
            };
        }
        auto placed = place(parent_fd, name, h.dirs, path, still_same);
        if (!placed) return Err{std::move(placed).error()};
        made.keep();
        return Ok{};
    }

    auto top = mount_top(parent_fd);
    if (!top) return Err{failure(top.error().code, "cannot find the top of the mount")};
    if (system_internal(top->get()))
        return Err{TrashFailure{0, "Trashing on system internal mounts is not supported", TrashCause::SystemMount}};
    // A subvolume, or an entry in a nested one: the top's trash lies on another subvolume, which no rename
    // reaches (the home trash took none of them, being on another device).
    struct stat top_st;
    if (::fstat(top->get(), &top_st) != 0) return Err{failure(errno, "cannot find the top of the mount")};
    if (subvolumes && top_st.st_dev != st.st_dev) return Err{separate_fs()};
    const auto top_path = path_of(top->get());
    if (!top_path) return Err{TrashFailure{0, "cannot tell where the mount lies"}};
    std::string relative;
    if (*top_path == "/") {
        relative = path.substr(1);
    } else if (path.compare(0, top_path->size() + 1, *top_path + "/") == 0) {
        relative = path.substr(top_path->size() + 1);
    } else {
        return Err{TrashFailure{0, "cannot tell where the mount lies"}};
    }
    auto user = top_trash(top->get(), made);
    if (!user) return Err{std::move(user).error()};
    auto dirs = open_trash_dirs(user->get(), made);
    if (!dirs) return Err{std::move(dirs).error()};
    auto placed = place(parent_fd, name, *dirs, relative, no_mount_inside);
    if (!placed) return Err{std::move(placed).error()};
    made.keep();
    return Ok{};
}

}  // namespace qorv
