// The scanner's parts that tests and benchmarks use on their own: the compiled excludes, the concurrent
// inode set and the worker pool. Not for the application: it goes through core/scan.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/scan.h"

namespace qorv {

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
// Whole pages mapped for `bytes` (std::bad_alloc when none), and their release.
void* map_pages(size_t bytes);
void unmap_pages(void* p, size_t bytes);

template <class T>
struct MappedAllocator {
    using value_type = T;
    MappedAllocator() = default;
    template <class U>
    MappedAllocator(const MappedAllocator<U>&) {}  // NOLINT: rebinding
    T* allocate(size_t n) { return static_cast<T*>(map_pages(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { unmap_pages(p, n * sizeof(T)); }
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
// part; it only waits.
class ScanPool {
public:
    // Throws std::exception when the arena cannot be built.
    explicit ScanPool(int threads);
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
