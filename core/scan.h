// Parallel scanner: walks root folders into a Tree on a worker pool of its own, as a background Job.
//
// The walk counts a hard-linked file once, never follows symbolic links (a root given as a link is
// resolved once), never enters another file system than its root's, never enters a directory twice and
// skips entries matching the exclude patterns. Read errors are recorded in the tree, never fatal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/job.h"
#include "core/result.h"
#include "core/tree.h"

namespace qorv {

// The data-model limits a scan enforces. The defaults are the real 32-bit and 16-bit limits of the tree;
// only tests lower them, so the limit stops can be reached with a handful of entries.
struct ScanLimits {
    uint64_t max_nodes = uint64_t{1} << 32;         // node ids stay below this: "more than 4 billion entries"
    uint64_t max_tree_names = uint64_t{1} << 32;    // offsets into Tree::names: "name buffer exceeds 4 GiB"
    uint64_t max_dir_names = uint64_t{1} << 32;     // one folder's names: "directory name buffer exceeds 4 GiB"
    uint64_t max_root_names = uint64_t{1} << 32;    // the roots' names: "root names exceed 4 GiB"
    uint64_t max_name_len = 65535;                  // one name: "file name longer than 64 KiB"
    // A folder whose own allocated size is at least this (some 3,000 entries on ext4) has its entries'
    // metadata read by every thread of the scan that is free, not by one alone.
    uint64_t shared_listing_bytes = 128u << 10;
    // The tree's arrays are filled this many nodes at a time, each part copied by all threads at once
    // (by the calling thread alone when it holds under a quarter of this) while the blocks already copied
    // are handed back: smaller parts map less of the tree ahead, larger ones make fewer rounds for the
    // threads to meet at, which a busy machine makes slow.
    uint64_t flatten_slice_nodes = 1u << 15;
};

// A scan root as the tree names it: absolute, its folders resolved by the kernel (links, "." and ".."), so
// that what is later done by path (a move to the trash, a rescan) names the folder scanned and not one the
// text suggests. The last name stays as given unless it is "." or ".."; trailing slashes go. The path as
// given when it cannot be resolved (the start then says why).
std::string scan_root_name(const std::string& path);

struct ScanOptions {
    std::vector<std::string> roots;     // become node 0's children, each named by scan_root_name
    std::vector<std::string> excludes;  // glob patterns: without '/' matched against names, with '/' against
                                        // paths that begin with the root as passed
    ScanLimits limits{};
    // The nice value the scan's threads take (take_nice: never a higher priority than the caller's
    // threads): a window keeps its own thread ahead of the scan for its frames.
    int thread_nice = 0;
};

// Why a scan cannot start.
struct StartError {
    struct NoRoots {};
    struct InvalidExclude {
        std::string pattern;
        std::string message;  // the matcher's own description
    };
    struct Root {
        std::string path;  // as passed
        ErrorKind kind;
    };
    struct ThreadPool {
        std::string message;
    };
    std::variant<NoRoots, InvalidExclude, Root, ThreadPool> value;

    // "no scan roots given", "invalid exclude pattern \"[a\": ...", "cannot read /x: NotFound",
    // "cannot start thread pool: ...".
    std::string text() const;
    // "NoRoots", "InvalidExclude", "Root", "ThreadPool".
    const char* debug_name() const;
};

// What scan_blocking can fail with: a refused start or the job's own error. Its text is theirs.
struct ScanError {
    std::variant<StartError, JobError> value;
    std::string text() const;
};

// Checks the request (roots present, patterns compile, roots readable, pool can be built) and starts the
// job "qorv-scan". The job yields the Tree, JobError::Cancelled when its flag was set before the walk
// ended, or JobError::Panicked when a data-model limit was hit (the message goes to standard error).
// It sends Progress::Scan (entries, allocated bytes, errors so far) every 100 ms and once after the walk.
// `within_dev` set: the roots are entries of a folder on that device, taken as the walk takes an entry
// there (the rescan of one folder): a link stays a link, a folder of another file system is not entered.
// Unset: a root given as a link is resolved, and its own file system is walked.
Result<Job<Tree>, StartError> start_scan(const ScanOptions& options, std::optional<uint64_t> within_dev = std::nullopt);

// The same scan, synchronously; its progress is never read.
Result<Tree, ScanError> scan_blocking(const ScanOptions& options, std::optional<uint64_t> within_dev = std::nullopt);

}  // namespace qorv
