// Parallel scanner: walks root folders into a Tree on a worker pool of its own, as a background Job.
//
// The walk counts a hard-linked file once, never follows symbolic links (a root given as a link is
// resolved once), never enters another file system than its root's, never enters a directory twice and
// skips entries matching the exclude patterns. Read errors are recorded in the tree, never fatal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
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
};

struct ScanOptions {
    std::vector<std::string> roots;     // become node 0's children, each named exactly as given
    std::vector<std::string> excludes;  // glob patterns: without '/' matched against names, with '/' against paths
    ScanLimits limits{};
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
    std::string to_string() const;
    // "NoRoots", "InvalidExclude", "Root", "ThreadPool".
    const char* debug_name() const;
};

// What scan_blocking can fail with: a refused start or the job's own error. Its text is theirs.
struct ScanError {
    std::variant<StartError, JobError> value;
    std::string to_string() const;
};

// Checks the request (roots present, patterns compile, roots readable, pool can be built) and starts the
// job "qorv-scan". The job yields the Tree, JobError::Cancelled when its flag was set before the walk
// ended, or JobError::Panicked when a data-model limit was hit (the message goes to standard error).
// It sends Progress::Scan (entries, allocated bytes, errors so far) every 100 ms and once after the walk.
Result<Job<Tree>, StartError> start_scan(const ScanOptions& options);

// The same scan, synchronously; its progress is never read.
Result<Tree, ScanError> scan_blocking(const ScanOptions& options);

// ---- Parts of the scanner that tests exercise on their own.

// Compiled exclude patterns: a name set (patterns without '/', '*' and '?' match anything) and a path set
// (patterns with '/', matched against full paths; '*' and '?' stop at '/', only a ** component crosses
// levels). Both case-sensitive, backslash escapes on. An empty list gives no set, which matches nothing.
class Excludes {
public:
    // The first pattern that does not compile gives StartError::InvalidExclude with that pattern.
    static Result<Excludes, StartError> create(const std::vector<std::string>& patterns);

    bool has_name_set() const;
    bool has_path_set() const;
    bool excludes_name(std::string_view name) const;
    bool excludes_path(std::string_view path) const;

    struct Sets;

private:
    std::shared_ptr<const Sets> sets_;
};

// Concurrent set of (device, inode) pairs: 64 shards, each an open-addressing hash table under its own
// lock, picked by a keyed hash whose key is chosen at random per set. One shard lock is held for one
// insert only. About 24 bytes per pair.
// Allocates straight from the system, so that freed memory leaves the process at once (a freed heap block
// of a worker thread's arena may stay resident while the tree is built).
template <class T>
struct MappedAllocator {
    using value_type = T;
    MappedAllocator() = default;
    template <class U>
    MappedAllocator(const MappedAllocator<U>&) {}  // NOLINT: rebinding
    T* allocate(size_t n);
    void deallocate(T* p, size_t n);
    bool operator==(const MappedAllocator&) const { return true; }
};

class ShardedSet {
public:
    ShardedSet();
    // True when the pair was not present before.
    bool insert(uint64_t dev, uint64_t ino);

private:
    struct Key {
        uint64_t dev, ino;  // ino 0 marks a free slot; such pairs are kept aside
    };
    struct alignas(64) Shard {
        std::mutex mu;
        std::vector<Key, MappedAllocator<Key>> slots;  // size a power of two, or empty
        size_t used = 0;
        std::unordered_set<uint64_t> zero_ino_devs;
    };
    static constexpr size_t SHARDS = 64;
    uint64_t hash(uint64_t dev, uint64_t ino) const;
    uint64_t key_;
    std::unique_ptr<std::array<Shard, SHARDS>> shards_;
};

// The scan's worker pool: a oneTBB arena with `threads` slots whose workers carry 8 MiB stacks and, while
// they work in this arena, the names "qorv-scan-{slot}" (slot 0..threads-1). How exact the names are:
// workers belong to TBB's process-wide pool, so a name is set when a worker enters this arena and the
// previous one is given back when it leaves; two pools running at once both have a "qorv-scan-0"; the
// stack size holds for workers TBB creates after this module's static set-up, that is all of them unless
// TBB was used earlier during static initialisation. A folder nested so deep that a worker's stack is
// nearly full is walked on an extra thread named "qorv-scan-deep". The thread calling run() does not take
// part; it only waits. Other engines with a pool of their own (the duplicate search) pass their prefix.
class ScanPool {
public:
    // Throws std::exception when the arena cannot be built.
    explicit ScanPool(int threads, std::string name_prefix = "qorv-scan");
    ~ScanPool();
    ScanPool(const ScanPool&) = delete;
    ScanPool& operator=(const ScanPool&) = delete;

    int threads() const { return threads_; }
    // Runs fn on one pool thread and waits; nested tbb::task_group work in fn spreads over the pool.
    // An exception escaping fn is rethrown here.
    void run(const std::function<void()>& fn);

    // Processors this process may run on (sched_getaffinity), 4 when that cannot be read.
    static int available_processors();

private:
    struct Impl;
    int threads_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qorv
