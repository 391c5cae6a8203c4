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
// insert only. About 24 bytes per pair while it runs.
// The tables live in mappings of the set's own that are handed back only when the set goes: unmapping a
// grown-out table while the walk runs would stall every walking thread for a cross-processor TLB flush.
// Outgrown tables therefore stay until then (the set's memory at most doubles); freed heap blocks of a
// worker thread's arena would stay resident while the tree is built, which the mappings avoid.
class ShardedSet {
public:
    // Each shard's table starts with `first_slots` slots (rounded up to a power of two) and doubles from there.
    explicit ShardedSet(size_t first_slots = 64);
    ~ShardedSet();
    ShardedSet(const ShardedSet&) = delete;
    ShardedSet& operator=(const ShardedSet&) = delete;
    // True when the pair was not present before. Throws std::bad_alloc when a table cannot be mapped.
    bool insert(uint64_t dev, uint64_t ino);
    // Calls f(dev, ino) for every pair held, in no order; not while inserts run. Cost: the tables' slots.
    template <class F>
    void for_each(F&& f) const {
        for (const Shard& s : *shards_) {
            for (size_t i = 0; i < s.size; ++i)
                if (s.slots[i].ino != 0) f(s.slots[i].dev, s.slots[i].ino);
            for (uint64_t dev : s.zero_ino_devs) f(dev, uint64_t{0});
        }
    }

private:
    struct Key {
        uint64_t dev, ino;  // ino 0 marks a free slot; such pairs are kept aside
    };
    struct alignas(64) Shard {
        std::mutex mu;
        Key* slots = nullptr;  // `size` slots, a power of two, or none
        size_t size = 0;
        size_t used = 0;
        std::unordered_set<uint64_t> zero_ino_devs;
    };
    static constexpr size_t SHARDS = 64;
    uint64_t hash(uint64_t dev, uint64_t ino) const;
    // Zeroed room for n keys, cut from the set's mappings.
    Key* take(size_t n);
    uint64_t key_;
    size_t first_slots_;
    std::unique_ptr<std::array<Shard, SHARDS>> shards_;
    std::mutex arena_mu_;
    char* arena_cur_ = nullptr;
    char* arena_end_ = nullptr;
    std::vector<std::pair<void*, size_t>> maps_;
};

// A worker pool for engines that split their work into oneTBB tasks (the duplicate search): a oneTBB
// arena with `threads` slots whose workers carry 8 MiB stacks and, while they work in this arena, the
// names "{prefix}-{slot}" (slot 0..threads-1). How exact the names are: workers belong to TBB's
// process-wide pool, so a name is set when a worker enters this arena and the previous one is given back
// when it leaves; two pools running at once both have a "{prefix}-0"; the stack size holds for workers
// TBB creates after this module's static set-up, that is all of them unless TBB was used earlier during
// static initialisation. The thread calling run() does not take part; it only waits. The scan itself
// runs on threads of its own that sleep while they wait, with the job's thread among them (core/scan/crew.h).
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
