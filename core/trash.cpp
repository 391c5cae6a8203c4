#include "core/trash.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>

#include "core/fs.h"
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
        stem.resize(cut);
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

TrashFailure failure(int err, const std::string& what) {
    const std::string reason = err == ENOSPC ? "no space left on the device" : os_error_text(err);
    return TrashFailure{err, what + ": " + reason};
}

// A folder of the trash, made with mode 0700 when missing; a link there is refused, not followed.
Result<UniqueFd, int> open_or_make(int dirfd, const char* name) {
    UniqueFd fd(::openat(dirfd, name, DIR_FLAGS | O_NOFOLLOW));
    if (!fd && errno == ENOENT) {
        if (::mkdirat(dirfd, name, 0700) != 0 && errno != EEXIST) return Err{errno};
        fd.reset(::openat(dirfd, name, DIR_FLAGS | O_NOFOLLOW));
    }
    if (!fd) return Err{errno};
    return fd;
}

// The folder at an absolute path, links followed (the user's own setting), its missing folders made.
Result<UniqueFd, int> open_base(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), DIR_FLAGS));
    if (fd) return fd;
    if (errno != ENOENT) return Err{errno};
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Err{errno};
        if (slash == std::string::npos) break;
    }
    fd.reset(::open(path.c_str(), DIR_FLAGS));
    if (!fd) return Err{errno};
    return fd;
}

// The kernel's own path of an open folder.
std::optional<std::string> path_of(int fd) {
    std::string buf(4096, '\0');
    for (;;) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        buf.resize(buf.size() * 2);
    }
    if (buf.empty() || buf.front() != '/') return std::nullopt;  // not reachable from this process's root
    return buf;
}

struct Trash {
    UniqueFd files, info;
};

Result<Trash, TrashFailure> open_trash_dirs(int trash_fd) {
    auto files = open_or_make(trash_fd, "files");
    if (!files) return Err{failure(files.error(), "cannot open the trash's files folder")};
    auto info = open_or_make(trash_fd, "info");
    if (!info) return Err{failure(info.error(), "cannot open the trash's info folder")};
    return Trash{std::move(files).value(), std::move(info).value()};
}

// The home trash, when the entry lies on its file system; none otherwise.
Result<std::optional<Trash>, TrashFailure> home_trash(dev_t dev) {
    std::string data;
    if (auto xdg = xdg_dir("XDG_DATA_HOME")) {
        data = *xdg;
    } else {
        auto home = home_dir();
        if (!home || home->front() != '/') return Err{TrashFailure{0, "no home folder for the trash"}};
        data = join_path(*home, ".local/share");
    }
    auto base = open_base(data);
    if (!base) return Err{failure(base.error(), "cannot open " + data)};
    struct stat st;
    if (::fstat(base->get(), &st) != 0) return Err{failure(errno, "cannot open " + data)};
    if (st.st_dev != dev) return std::optional<Trash>();
    auto trash = open_or_make(base->get(), "Trash");
    if (!trash) return Err{failure(trash.error(), "cannot open the trash folder")};
    if (::fstat(trash->get(), &st) != 0) return Err{failure(errno, "cannot open the trash folder")};
    if (st.st_dev != dev) return std::optional<Trash>();
    auto dirs = open_trash_dirs(trash->get());
    if (!dirs) return Err{std::move(dirs).error()};
    return std::optional<Trash>(std::move(dirs).value());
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
Result<UniqueFd, int> mount_top(int dir_fd) {
    UniqueFd cur(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    if (!cur) return Err{errno};
    for (int depth = 0; depth < 4096; ++depth) {
        auto facts = mount_facts(cur.get(), "");
        if (!facts) return Err{facts.error()};
        if (facts->root) return cur;
        UniqueFd up(::openat(cur.get(), "..", DIR_FLAGS));
        if (!up) return Err{errno};
        cur = std::move(up);
    }
    return Err{ELOOP};
}

// The user's folder of a mount's trash: $top/.Trash/$uid when .Trash is a sticky folder and no link,
// else $top/.Trash-$uid; either must be the user's own.
Result<UniqueFd, TrashFailure> top_trash(int top_fd) {
    const uid_t uid = ::geteuid();
    const std::string id = std::to_string(uid);
    auto owned = [&](const UniqueFd& fd) {
        struct stat st;
        return ::fstat(fd.get(), &st) == 0 && st.st_uid == uid;
    };
    struct stat st;
    if (::fstatat(top_fd, ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        UniqueFd shared(::openat(top_fd, ".Trash", DIR_FLAGS | O_NOFOLLOW));
        if (shared) {
            auto mine = open_or_make(shared.get(), id.c_str());
            if (mine && owned(*mine)) return std::move(mine).value();
        }
    }
    const std::string own = ".Trash-" + id;
    auto mine = open_or_make(top_fd, own.c_str());
    if (!mine) return Err{failure(mine.error(), "cannot open the trash folder " + own)};
    if (!owned(*mine)) return Err{TrashFailure{EPERM, "the trash folder " + own + " belongs to another user"}};
    return std::move(mine).value();
}

enum class Placed { Done, Elsewhere };

// Writes the information file, then renames the entry beside it; on any failure the file goes again.
Result<Placed, TrashFailure> place(int parent_fd, const std::string& name, const Trash& trash,
                                   const std::string& recorded, bool may_be_elsewhere) {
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
        auto drop = [&] { ::unlinkat(trash.info.get(), info_name.c_str(), 0); };
        struct stat st;
        if (::fstatat(trash.files.get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {  // an entry without record
            drop();
            continue;
        }
        if (!write_all(info.get(), text) || ::fsync(info.get()) != 0 || ::close(info.release()) != 0) {
            const int err = errno;
            drop();
            return Err{failure(err, "cannot write the trash information")};
        }
        int moved = ::renameat2(parent_fd, name.c_str(), trash.files.get(), target.c_str(), RENAME_NOREPLACE);
        // File systems without the flag: the name was free a moment ago and its record is ours.
        if (moved != 0 && errno == EINVAL)
            moved = ::renameat(parent_fd, name.c_str(), trash.files.get(), target.c_str());
        if (moved == 0) return Placed::Done;
        const int err = errno;
        drop();
        if (err == EEXIST) continue;
        if (err == EXDEV && may_be_elsewhere) return Placed::Elsewhere;
        return Err{failure(err, "cannot move into the trash")};
    }
    return Err{failure(EEXIST, "no free name in the trash")};
}

}  // namespace

Result<Ok, TrashFailure> trash_entry_at(int parent_fd, const std::string& name, const struct stat& st) {
    const auto parent = path_of(parent_fd);
    if (!parent) return Err{TrashFailure{0, "cannot tell where the folder lies"}};
    const std::string path = join_path(*parent, name);

    auto home = home_trash(st.st_dev);
    if (!home) return Err{std::move(home).error()};
    if (*home) {
        // A bind mount of the home's file system cannot rename across: its own mount's trash takes it then.
        auto placed = place(parent_fd, name, **home, path, true);
        if (!placed) return Err{std::move(placed).error()};
        if (*placed == Placed::Done) return Ok{};
    }

    auto top = mount_top(parent_fd);
    if (!top) return Err{failure(top.error(), "cannot find the top of the mount")};
    if (system_internal(top->get())) return Err{TrashFailure{0, "Trashing on system internal mounts is not supported"}};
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
    auto user = top_trash(top->get());
    if (!user) return Err{std::move(user).error()};
    auto dirs = open_trash_dirs(user->get());
    if (!dirs) return Err{std::move(dirs).error()};
    auto placed = place(parent_fd, name, *dirs, relative, false);
    if (!placed) return Err{std::move(placed).error()};
    return Ok{};
}

}  // namespace qorv
