/*
 * Wraps Linux file calls so that most failures come back as values holding errno, with descriptors
 * owned by UniqueFd. Opening, stating and link reading by path go through path_at, which also
 * copes with paths too long for one system call. Walks below a folder go one name at a time by
 * descriptor and ask mount_facts at the base and at the steps whether they are still on the same
 * mount. The rest reads and writes whole files, gives the kernel advice on memory pages and turns
 * errors into text.
 */
#include "core/fs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/paths.h"
#include "core/text.h"

namespace qorv {

// Takes ownership of fd after closing the one held, so fd must not be the descriptor already held
// here.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// The mount ID the kernel lists for an open descriptor ("mnt_id:" in /proc/self/fdinfo, Linux 3.15 on).
Result<uint64_t, SysError> fdinfo_mount_id(int fd) {
    auto text = read_all("/proc/self/fdinfo/" + std::to_string(fd));
    if (!text) return Err{text.error()};
    const std::string& t = *text;
    const size_t at = t.find("mnt_id:");
    // Without this line in fdinfo the mount cannot be told, which is reported as ENOSYS rather
    // than as an ID of 0.
    if (at == std::string::npos) return Err{SysError{ENOSYS, "mount ID of a descriptor"}};
    // The 7 skips "mnt_id:"; strtoull then passes over the white space before the digits and stops
    // at the line's end.
    return std::strtoull(t.c_str() + at + 7, nullptr, 10);
}

}  // namespace

// Tells an entry's mount ID and whether it is the root of that mount. A null or empty name asks
// about dirfd itself. One statx call is enough if the kernel reports both facts; otherwise the IDs
// come from fdinfo.
Result<MountFacts, SysError> mount_facts(int dirfd, const char* name) {
    const bool self = name == nullptr || *name == '\0';
    const auto fail = [&](int err) { return Err{SysError{err, self ? std::string() : std::string(name)}}; };
    struct statx sx {};
    if (::statx(dirfd, self ? "" : name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (self ? AT_EMPTY_PATH : 0),
                STATX_MNT_ID, &sx) != 0) {
        // A kernel without statx is no failure: the cleared struct has empty masks, so the code
        // below takes the fdinfo route.
        if (errno != ENOSYS) return fail(errno);
        sx = {};
    }
    MountFacts facts;
    const bool has_id = (sx.stx_mask & STATX_MNT_ID) != 0;
    // The attribute mask says whether the kernel knows the mount root bit at all; without it, a
    // clear bit would not mean "not a root".
    const bool has_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    if (has_id) {
        // glibc 2.36's struct statx predates the field: it lies in the spare space after stx_dev_minor.
        static_assert(sizeof(struct statx) >= 0x98);
        // The field starts at 0x90 and eight bytes end at 0x98, the size asserted above.
        std::memcpy(&facts.mnt_id, reinterpret_cast<const char*>(&sx) + 0x90, sizeof facts.mnt_id);
    }
    if (has_id && has_root) {
        facts.root = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        return facts;
    }
    // An older kernel: ask fdinfo for the entry's mount and, for a mount point, its folder's.
    UniqueFd path_fd(self ? ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0)
                          : ::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // O_PATH needs no read permission on the entry, and together with O_NOFOLLOW it opens a
    // symbolic link itself instead of its target.
    if (!path_fd) return fail(errno);
    auto id = fdinfo_mount_id(path_fd.get());
    if (!id) return Err{id.error()};
    facts.mnt_id = *id;
    // The containing folder is ".." when dirfd is the entry itself, and dirfd when a name was
    // given. If the entry is on mount 41 and its folder on mount 29, the entry is a mount root.
    UniqueFd parent(self ? ::openat(dirfd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)
                         : ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    if (!parent) return fail(errno);
    auto parent_id = fdinfo_mount_id(parent.get());
    if (!parent_id) return Err{parent_id.error()};
    facts.root = *parent_id != facts.mnt_id;
    return facts;
}

// Undoes the escapes of the kernel's mount table: "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a space.
// A backslash without three octal digits after it is copied as it stands.
std::string unescape_octal(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            // With the loop's own increment this passes all four characters of the escape.
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Turns "29 1 8:2 / /mnt/my\040disk rw" into ID 29 and "/mnt/my disk". Lines with fewer than five
// fields or without a numeric ID are skipped, not reported.
std::vector<MountPoint> parse_mount_points(std::string_view table) {
    std::vector<MountPoint> out;
    while (!table.empty()) {
        // With no newline left, find gives npos and min turns it into the rest of the table, so an
        // unterminated last line counts too.
        const size_t end = std::min(table.find('\n'), table.size());
        std::string_view line = table.substr(0, end);
        table.remove_prefix(std::min(end + 1, table.size()));
        // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...": the fifth field.
        std::string_view fields[5];
        size_t n = 0;
        while (n < 5 && !line.empty()) {
            const size_t space = std::min(line.find(' '), line.size());
            fields[n++] = line.substr(0, space);
            line.remove_prefix(std::min(space + 1, line.size()));
        }
        if (n < 5 || fields[4].empty()) continue;
        char* stop = nullptr;
        const std::string id(fields[0]);
        const unsigned long long mnt_id = std::strtoull(id.c_str(), &stop, 10);
        // The whole field must be a number: an empty one or "29x" drops the line.
        if (stop == id.c_str() || *stop != '\0') continue;
        out.push_back({mnt_id, unescape_octal(fields[4])});
    }
    return out;
}

Result<std::vector<MountPoint>, SysError> mount_points() {
    auto text = read_all("/proc/self/mountinfo");
    if (!text) return Err{text.error()};
    return parse_mount_points(*text);
}

// Without a folder descriptor the name is resolved as usual, from the working directory or from
// the root.
int PathAt::at() const { return dir ? dir.get() : AT_FDCWD; }

// Splits a path into a folder descriptor and a last name that one *at() call can take. Short paths
// pass through whole; from PATH_MAX bytes on, which the kernel refuses, the folder part is opened
// piece by piece, each relative to the one before.
Result<PathAt, SysError> path_at(const std::string& path) {
    if (path.size() < PATH_MAX) return PathAt{UniqueFd(), path};
    std::string_view rest = path;
    while (rest.size() > 1 && rest.ends_with('/')) rest.remove_suffix(1);
    const size_t last = rest.rfind('/');
    if (last == std::string_view::npos) return PathAt{UniqueFd(), path};  // one name: the kernel says it is too long
    std::string name(rest.substr(last + 1));
    rest = rest.substr(0, last);
    UniqueFd dir;
    if (rest.empty()) rest = "/";  // the path was "/" followed by one name
    while (!rest.empty()) {
        std::string_view piece = rest;
        if (piece.size() >= PATH_MAX) {
            // Cuts at the last slash that keeps the piece below PATH_MAX. With a limit of 4096, a
            // 5000 byte folder part with that slash at index 4090 gives a piece of 4090 bytes and
            // leaves 909.
            const size_t cut = rest.rfind('/', PATH_MAX - 1);
            // No slash, or just the leading one, within reach means a single name is too long, and
            // no cut can help.
            if (cut == std::string_view::npos || cut == 0) return Err{SysError{ENAMETOOLONG, path}};
            piece = rest.substr(0, cut);
        }
        const std::string p(piece);
        rest.remove_prefix(std::min(rest.size(), piece.size() + 1));
        while (rest.starts_with('/')) rest.remove_prefix(1);  // "a//b": the next piece stays relative
        int fd;
        do fd = ::openat(dir ? dir.get() : AT_FDCWD, p.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return Err{SysError{errno, path}};
        // The previous folder may be closed only now, as the openat above started from it.
        dir.reset(fd);
    }
    return PathAt{std::move(dir), std::move(name)};
}

// No mode is passed to openat, so flags must not ask for a file to be created. Errors name the
// full path, not just the last name.
Result<UniqueFd, SysError> open_path(const std::string& path, int flags) {
    auto p = path_at(path);
    if (!p) return Err{p.error()};
    int fd;
    do fd = ::openat(p->at(), p->name.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Err{SysError{errno, path}};
    return UniqueFd(fd);
}

Result<struct stat, SysError> stat_path(const std::string& path, int flags) {
    auto p = path_at(path);
    if (!p) return Err{std::move(p).error()};
    struct stat st {};
    if (::fstatat(p->at(), p->name.c_str(), &st, flags) != 0) return Err{SysError{errno, path}};
    return st;
}

Result<std::string, SysError> read_link(const std::string& path) {
    auto p = path_at(path);
    if (!p) return Err{p.error()};
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(p->at(), p->name.c_str(), buf.data(), buf.size());
        if (n < 0) return Err{SysError{errno, path}};
        // readlinkat cuts a long target without saying so, so a full buffer proves nothing: a 256
        // byte target fills the first buffer and is read again with 512.
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

DirBelow open_dir_below(const std::string& base, const std::vector<std::string>& names, const DirId* expect,
                        bool last_may_mount) {
    // A symbolic link at base itself is followed; the names below it are opened without following
    // links.
    UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        DirBelow out;
        out.error = SysError{errno, {}};
        out.base_failed = true;
        return out;
    }
    return open_dir_below(std::move(fd), names, expect, last_may_mount);
}

// Steps down from base through names, each of which must be a single path component because
// O_NOFOLLOW covers just the last one. On failure fd stays unset, and opened counts the steps
// done: if the second of three names fails it is 1, the index of that name.
DirBelow open_dir_below(UniqueFd base, const std::vector<std::string>& names, const DirId* expect,
                        bool last_may_mount) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    DirBelow out;
    UniqueFd cur = std::move(base);
    struct stat st;
    if (!cur || ::fstat(cur.get(), &st) != 0) {
        out.error = SysError{errno, {}};
        out.base_failed = true;
        return out;
    }
    out.dev = st.st_dev;
    auto base_mount = mount_facts(cur.get(), "");
    if (!base_mount) {
        out.error = SysError{base_mount.error().code, {}};
        out.base_failed = true;
        return out;
    }
    out.mnt_id = base_mount->mnt_id;
    for (const std::string& name : names) {
        UniqueFd next(::openat(cur.get(), name.c_str(), flags | O_NOFOLLOW));
        if (!next || ::fstat(next.get(), &st) != 0) {
            out.error = SysError{errno, {}};
            return out;
        }
        // The last name may be a mount point if the caller allows it; its device and mount are
        // then not compared with the base's.
        const bool last = out.opened + 1 == names.size();
        if (!(last && last_may_mount)) {
            // A bind mount keeps st_dev: only the mount tells it from the folder it covers.
            auto m = mount_facts(next.get(), "");
            if (!m) {
                out.error = SysError{m.error().code, {}};
                return out;
            }
            if (st.st_dev != out.dev || m->mnt_id != out.mnt_id) {
                out.error = SysError{EXDEV, {}};
                return out;
            }
        }
        cur = std::move(next);
        ++out.opened;
    }
    // st holds the last folder opened, or the base when names is empty. This device can differ
    // from out.dev if the last name was allowed to be a mount.
    out.id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    // The names led to a folder, but not to the expected one; opened then equals the number of
    // names.
    if (expect && out.id != *expect) {
        out.error = SysError{ESTALE, {}};
        return out;
    }
    out.fd = std::move(cur);
    return out;
}

// Reads from the current offset until read returns 0 and asks for no size first, since files under
// /proc report 0. An error discards what was read so far.
Result<std::string, SysError> read_all(int fd) {
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{SysError{errno, {}}};
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Result<std::string, SysError> read_all(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return Err{SysError{errno, path}};
    auto text = read_all(fd.get());
    if (!text) return Err{SysError{text.error().code, path}};
    return text;
}

// Goes on after short writes and interrupts. On false, errno tells the cause and part of the data
// may already be written.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

namespace {

// Gives the advice for the pages of [p, p + bytes), rounded outward (pages partly in the range too) or
// inward (whole pages only); best effort, errno left as it was.
void advise_pages(void* p, size_t bytes, bool outward, int advice) {
    if (bytes == 0) return;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(p), to = from + bytes;
    // With 4096 byte pages, the range 5000 to 13000 becomes 4096 to 16384 outward and 8192 to
    // 12288 inward. The masks rely on the page size being a power of two.
    const uintptr_t b = (outward ? from : from + page - 1) & ~(page - 1);
    const uintptr_t e = (outward ? to + page - 1 : to) & ~(page - 1);
    // Rounding inward leaves nothing when the range holds no whole page: 5000 to 6000 gives 8192
    // to 4096.
    if (e <= b) return;
    const int saved = errno;
    ::madvise(reinterpret_cast<void*>(b), e - b, advice);
    errno = saved;
}

}  // namespace

// Faults the pages in, writable, ahead of use. Partly covered pages may be included because their
// contents stay as they are; if the kernel refuses, the pages come in at first touch.
void populate_pages(void* p, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    advise_pages(p, bytes, true, MADV_POPULATE_WRITE);
}

// Rounds inward so that the advice does not reach memory outside the range.
void advise_huge_pages(void* p, size_t bytes) { advise_pages(p, bytes, false, MADV_HUGEPAGE); }

// Returns fewer bytes than asked only at the end of the file, and -1 on an error even if some
// bytes were read. If 60 of 100 bytes come from offset 4096, the next call asks for 40 at 4156.
ssize_t pread_full(int fd, void* buf, size_t size, off_t offset) {
    auto* at = static_cast<char*>(buf);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, at + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool has_subvolumes(int fd) {
    struct statfs fs {};
    // A failed query also answers false, so false does not prove the absence of subvolumes.
    if (::fstatfs(fd, &fs) != 0) return false;
    constexpr unsigned long BTRFS_MAGIC = 0x9123683e, BCACHEFS_MAGIC = 0xca451a4e;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == BTRFS_MAGIC || type == BCACHEFS_MAGIC;
}

std::string SysError::text() const {
    // Code 0 marks an error without an errno, whose message is what alone.
    if (code == 0) return what;
    return what.empty() ? os_error_text(code) : what + ": " + os_error_text(code);
}

std::string FileReadError::text() const {
    switch (kind) {
        case Kind::Os: return os.text();
        case Kind::NotRegular: return "not a regular file";
        case Kind::TooLarge: break;
    }
    // The largest unit that divides the limit evenly is used: 3145728 gives 3 MiB, 1572864 gives
    // 1536 KiB, 1000 stays in bytes. Zero divides evenly by both units, hence the extra test.
    if (limit != 0 && limit % (1u << 20) == 0) return fmt::format("larger than {} MiB", limit >> 20);
    if (limit != 0 && limit % (1u << 10) == 0) return fmt::format("larger than {} KiB", limit >> 10);
    return fmt::format("larger than {} bytes", limit);
}

Result<std::string, FileReadError> read_regular_file(const std::string& path, const ReadOptions& options) {
    return read_regular_file_at(AT_FDCWD, path, options);
}

Result<std::string, FileReadError> read_regular_file_at(int dir_fd, const std::string& path, const ReadOptions& options) {
    using Kind = FileReadError::Kind;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the type is checked on
    // the descriptor afterwards, so it concerns the very file that was opened.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (options.follow_links ? 0 : O_NOFOLLOW);
    UniqueFd fd(::openat(dir_fd, path.c_str(), flags));
    if (!fd) return Err{FileReadError{Kind::Os, SysError{errno, {}}, 0}};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Err{FileReadError{Kind::Os, SysError{errno, {}}, 0}};
    // A folder opens for reading; say so as a plain read() would.
    if (S_ISDIR(st.st_mode)) return Err{FileReadError{Kind::Os, SysError{EISDIR, {}}, 0}};
    if (!S_ISREG(st.st_mode)) return Err{FileReadError{Kind::NotRegular, {}, 0}};
    if (static_cast<uint64_t>(st.st_size) > options.max_bytes)
        return Err{FileReadError{Kind::TooLarge, {}, options.max_bytes}};
    std::string out;
    // Comes after the size check, so the reservation cannot exceed max_bytes.
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{FileReadError{Kind::Os, SysError{errno, {}}, 0}};
        }
        if (n == 0) break;
        // The size seen by fstat is only a hint: the file may grow while it is read.
        if (out.size() + static_cast<size_t>(n) > options.max_bytes)
            return Err{FileReadError{Kind::TooLarge, {}, options.max_bytes}};
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Writes a temporary file beside path and renames it over path, so readers find either the old
// content or the new. The temporary name differs by process only, so two threads must not replace
// the same path at once.
Result<Ok, SysError> replace_file_atomically(const std::string& path, std::string_view data) {
    const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return Err{SysError{errno, tmp}};
    // Takes errno by value because closing and unlinking may overwrite it.
    auto fail = [&](int err, const std::string& what) {
        fd.reset();
        ::unlink(tmp.c_str());
        return Err{SysError{err, what}};
    };
    // Replacing must not change who may read the file.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        return fail(errno, tmp);
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (!write_all(fd.get(), data) || ::fsync(fd.get()) != 0) return fail(errno, tmp);
    // Released before closing, so that fail does not close the same descriptor number again.
    if (::close(fd.release()) != 0) return fail(errno, tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno, path);
    return Ok{};
}

// Creates the missing folders along dir for the owner alone; those that exist keep their mode.
Result<Ok, SysError> make_private_dirs(const std::string& dir) {
    std::string at;
    for (std::string_view part : path_components(dir)) {
        at = join_path(at, part);
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return Err{SysError{errno, {}}};
    }
    struct stat st;
    // EEXIST above may also have come from a file or a dangling link, so the end result is
    // checked. A link to a folder passes, as stat follows it.
    if (::stat(dir.c_str(), &st) != 0) return Err{SysError{errno, {}}};
    if (!S_ISDIR(st.st_mode)) return Err{SysError{EEXIST, {}}};
    return Ok{};
}

}  // namespace qorv
