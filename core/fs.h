// File helpers shared by the engine and the application: an owned descriptor, whole-file reads and writes,
// reads of untrusted settings files that cannot hang or grow without bound, and the atomic replace.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace qorv {

// A system call that failed: the errno it gave and what was being done. The engine's one shape for such
// failures; a domain error type exists only where it adds cases of its own.
struct SysError {
    int code = 0;      // the errno value; 0 for a finding of our own, which `what` tells alone
    std::string what;  // what failed, or why; empty: the errno's text says it all

    // "{what}: {os_error_text(code)}", or either part alone when the other is missing.
    std::string text() const;
    bool operator==(const SysError&) const = default;
};

// An open descriptor, closed when the owner goes. Move-only; -1 holds nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives up ownership without closing.
    int release() { return std::exchange(fd_, -1); }
    // Closes the held descriptor (errors ignored) and takes `fd`.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Which folder a path led to: the same as long as that folder exists, whatever path reaches it, so a
// folder swapped for another (or for a link to one) since it was looked at shows as a different one.
struct DirId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const DirId&) const = default;
};

// Which entry a name led to when it was looked at, and its kind (the S_IFMT bits of its mode), so that an
// entry put in its place since (a file trashed again under the same name) shows as another one.
struct EntryId {
    DirId id;
    uint32_t type = 0;
    bool operator==(const EntryId&) const = default;
};

// Where an entry sits among the mounts: the ID of the mount it lies on, and whether it is that mount's
// root (a mount point, bind mounts of a folder or a file on the same file system included, which st_dev
// cannot tell apart from their parent).
struct MountFacts {
    uint64_t mnt_id = 0;
    bool root = false;
    bool operator==(const MountFacts&) const = default;
};
// The entry `name` of the open folder `dirfd` without following a link; an empty name: `dirfd` itself.
// statx gives both facts from Linux 5.8 on; older kernels answer through /proc/self/fdinfo, and the
// entry then counts as a mount root when its mount differs from its folder's. The error names `name`.
Result<MountFacts, SysError> mount_facts(int dirfd, const char* name);

// Whether the file system of the open `fd` may hold, in a folder, another file system that no mount names
// (btrfs and bcachefs subvolumes and snapshots, of another st_dev). One fstatfs.
bool has_subvolumes(int fd);

// A field of a kernel table (/proc/self/mountinfo, /proc/swaps): blanks, tabs, line feeds and backslashes
// written as a backslash and three octal digits, given back as the bytes they stand for.
std::string unescape_octal(std::string_view field);

// One mount as the kernel lists it in /proc/self/mountinfo: its ID and the path of its mount point as this
// process sees the file system, the table's octal escapes (a space as \040) undone.
struct MountPoint {
    uint64_t mnt_id = 0;
    std::string path;
    bool operator==(const MountPoint&) const = default;
};
// The mounts of this process's mount namespace that lie within its root, read afresh: one small file.
// A snapshot only, so a path found there is to be looked up again. The error names the table.
Result<std::vector<MountPoint>, SysError> mount_points();
// The same from the text of such a table; lines it cannot read are left out.
std::vector<MountPoint> parse_mount_points(std::string_view table);

// A folder reached from `base` through `names`: base is opened as given (links followed, it was chosen or
// measured that way), every name below it without following a link and only on base's mount (a bind
// mount of the same file system is another mount), so a folder on the way swapped for a link or a mount
// cannot redirect what is opened. With `expect`, the
// last folder must be that very folder (ESTALE otherwise), so a base swapped since is refused too.
// With `last_may_mount` the last folder may be a mount point of its own (a /tmp on tmpfs); only the
// folders on the way must stay on base's mount.
struct DirBelow {
    UniqueFd fd;       // the last folder; empty on failure
    SysError error;    // the failed step's errno; ELOOP or ENOTDIR: a link or no folder, EXDEV: another file
                       // system or mount, ESTALE: not the expected folder
    size_t opened = 0; // names opened before a failure
    bool base_failed = false;
    dev_t dev = 0;     // base's st_dev
    uint64_t mnt_id = 0;  // base's mount
    DirId id;          // the last folder's, once opened
};
DirBelow open_dir_below(const std::string& base, const std::vector<std::string>& names,
                        const DirId* expect = nullptr, bool last_may_mount = false);
// The same from a base folder already open (and given up to the call).
DirBelow open_dir_below(UniqueFd base, const std::vector<std::string>& names, const DirId* expect = nullptr,
                        bool last_may_mount = false);

// A path as an open folder and a name in it, for the *at calls. The kernel refuses a path of PATH_MAX bytes
// or more whole, so such a path's folder is opened piece by piece, each piece shorter than PATH_MAX and
// looked up relative to the one before (links on the way followed, as a lookup of the whole path would).
// A shorter path stays whole: `dir` is empty, at() is AT_FDCWD and `name` the path itself.
struct PathAt {
    UniqueFd dir;
    std::string name;
    int at() const;
};
// The error is the errno value of the failed step, with the path.
Result<PathAt, SysError> path_at(const std::string& path);
// open(2) and fstatat(2) for a path of any length (flags as theirs); the error names the path.
Result<UniqueFd, SysError> open_path(const std::string& path, int flags);
Result<struct stat, SysError> stat_path(const std::string& path, int flags = 0);
// The target of the symbolic link at path, of any length; the error names the path.
Result<std::string, SysError> read_link(const std::string& path);

// Everything from the descriptor's position to its end; reads retry EINTR. The error is the read's.
Result<std::string, SysError> read_all(int fd);
// The whole file at path, opened for reading only (links followed, any kind of file, no size limit: for
// files the program trusts). The error is the failed step's, with the path (ENOENT when it is missing).
Result<std::string, SysError> read_all(const std::string& path);

// Writes all of data, retrying short writes and EINTR. False with errno set on failure.
bool write_all(int fd, std::string_view data);

// pread until `size` bytes are read or the end of the file, retrying EINTR and short reads. The bytes read
// (fewer than size only at the end of the file), or -1 with errno set.
ssize_t pread_full(int fd, void* buf, size_t size, off_t offset);

// Maps in the pages of a range of anonymous memory before it is written. On a virtual machine a page
// fault taken by a write costs about ten times a page mapped in by this call. Best effort: where the kernel
// lacks it (before 5.14) or memory is short, the pages fault in one by one as they would have.
void populate_pages(void* p, size_t bytes);
// Asks for the whole pages of a range of anonymous memory to be backed by 2 MiB pages where the kernel
// has them to give. For arrays written once and kept: on a virtual machine each first write to a 4 KiB
// page costs a fault of some 5 µs even after populate_pages(), a 2 MiB page one for all 512 of them.
// Best effort, like populate_pages(): the memory stays usable as it is when the kernel says no.
void advise_huge_pages(void* p, size_t bytes);

// Why read_regular_file failed.
struct FileReadError {
    enum class Kind : uint8_t { Os, NotRegular, TooLarge };
    Kind kind = Kind::Os;
    SysError os;          // the failed call, for Os (code ENOENT when missing)
    uint64_t limit = 0;   // the cap, for TooLarge

    bool missing() const { return kind == Kind::Os && os.code == ENOENT; }
    // Os: the system's text ("No such file or directory (os error 2)"); NotRegular: "not a regular file";
    // TooLarge: "larger than 16 MiB" (the cap in whole MiB or KiB when it is one, else in bytes).
    std::string text() const;
};

struct ReadOptions {
    uint64_t max_bytes = uint64_t{16} << 20;
    bool follow_links = true;  // false adds O_NOFOLLOW: a link as the last component fails with ELOOP
};

// Reads a file from outside the program (settings): opened O_RDONLY|O_NONBLOCK|O_CLOEXEC, so a FIFO or a
// device cannot block the open; the open descriptor must be a regular file (fstat; a folder gives EISDIR,
// anything else NotRegular), and reading stops with
// TooLarge past max_bytes, so /dev/zero or a growing file cannot exhaust memory.
Result<std::string, FileReadError> read_regular_file(const std::string& path, const ReadOptions& options = {});
// The same for a path relative to an open folder (openat), so that the folder cannot be swapped underneath.
Result<std::string, FileReadError> read_regular_file_at(int dir_fd, const std::string& path,
                                                        const ReadOptions& options = {});

// Replaces the file at path with data atomically: writes "{path}.tmp-{pid}" beside it (O_NOFOLLOW, the old
// file's permission bits when it is a regular file), fsyncs it and renames it over path, so a failure leaves
// the previous file as it was and the temporary file removed. The path itself is taken as it is: a
// symbolic link there is replaced by a regular file (resolve it first to write through it). The error is
// the failed step's, with the file it was done to.
Result<Ok, SysError> replace_file_atomically(const std::string& path, std::string_view data);

// Makes every missing folder on the way to dir with mode 0700 (private to the user); ok when dir is a
// folder then. EEXIST as mkdir gives it when something other than a folder is in dir's own place.
Result<Ok, SysError> make_private_dirs(const std::string& dir);

}  // namespace qorv
