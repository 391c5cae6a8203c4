// The walk's state, shared by the walk and the flatten: the state shared by the tasks of one scan, and
// the stages that run on it. The records and the blocks they sit in are in blocks.h.
#pragma once

#include <sys/stat.h>
#include <fcntl.h>

#include <tbb/enumerable_thread_specific.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/job.h"
#include "core/scan/blocks.h"
#include "core/scan/crew.h"
#include "core/scan/parts.h"
#include "core/tree.h"

namespace qorv::scan {

inline constexpr size_t DENTS_BUFFER = 64u << 10;
inline constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
inline constexpr uint64_t BLOCK = 512;

// A file linked more than once.
struct LinkKey {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const LinkKey&) const = default;
};

struct Ident {
    uint64_t dev = 0;
    uint64_t ino = 0;
};

// Per-thread buffers for listing one folder; reused, since a folder's listing never nests. They belong to
// the scan, so they go with it.
struct Scratch {
    std::unique_ptr<char[]> dents{new char[DENTS_BUFFER]};
    std::string path;
    // What this thread listed and has not yet added to the scan's counters (Ctx::publish).
    uint64_t entries = 0;
    uint64_t bytes = 0;
    uint64_t errors = 0;
    uint64_t name_bytes = 0;
};

// Shared by all tasks of one scan.
struct Ctx {
    Blocks& blocks;  // outlives the context: the flatten still reads it
    ShardedSet hardlinks;
    // Every folder goes in: a table that starts large grows under its shard's lock once or twice in a
    // walk instead of five times, and a thread preempted while it grows one stalls the others less often.
    ShardedSet visited{1024};
    Excludes excludes;
    CancelFlag cancel;
    // The counters the progress shows. Each thread adds what it listed every PUBLISH_ENTRIES entries and
    // when its part of the walk ends, not after every folder: eight threads adding to one cache line
    // per folder kept it moving between them.
    static constexpr uint64_t PUBLISH_ENTRIES = 4096;
    alignas(64) std::atomic<uint64_t> entries{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> errors{0};
    // Beyond them: name bytes (so Tree::names is sized once) and the directory descriptors kept open
    // for children to open from, held below a budget.
    std::atomic<uint64_t> name_bytes{0};
    alignas(64) std::atomic<int> anchors{0};
    int anchor_budget;
    ScanLimits limits;
    bool path_set;
    bool name_set;
    tbb::enumerable_thread_specific<Scratch> scratch;
    tbb::enumerable_thread_specific<std::vector<LinkKey>> repeated;  // links found counted already

    Ctx(Blocks& b, Excludes ex, CancelFlag flag, const ScanLimits& lim, int budget)
        : blocks(b), excludes(std::move(ex)), cancel(std::move(flag)), anchor_budget(budget), limits(lim),
          path_set(excludes.has_path_set()), name_set(excludes.has_name_set()) {}

    // Adds what the thread of `s` listed to the counters.
    void publish(Scratch& s) {
        if (s.entries) entries.fetch_add(s.entries, std::memory_order_relaxed);
        if (s.bytes) bytes.fetch_add(s.bytes, std::memory_order_relaxed);
        if (s.errors) errors.fetch_add(s.errors, std::memory_order_relaxed);
        if (s.name_bytes) name_bytes.fetch_add(s.name_bytes, std::memory_order_relaxed);
        s.entries = s.bytes = s.errors = s.name_bytes = 0;
    }
};

struct RootMeta {
    std::string path;  // the tree's name for it, opened by the walk (scan_root_name)
    struct stat st;
    std::string given{};  // as passed: the start of the full paths that exclude patterns are matched against
    uint32_t born = 0;    // with st's device and inode, its identity
    std::string resolved{};  // the path with every link resolved, the last name's too (realpath)
    std::optional<uint64_t> within_dev{};  // start_scan's: st was read without following a link
};

// Sums a folder's children into its record and sorts them, largest first.
void finish_dir(Tmp& rec);
// Walks the roots into their records (recs[i] for roots[i]) on the crew's threads.
void walk(Ctx& ctx, const std::vector<RootMeta>& roots, std::vector<Tmp>& recs, Crew& crew);
// Copies the walk's blocks breadth-first into the tree, handing each block back once copied.
Tree flatten(Tmp& top, Blocks& blocks, const ScanLimits& limits, uint64_t name_bytes, Crew& crew);
// Credits each file linked more than once within the roots to its first path in name order, whichever
// link the walk's threads counted first (`repeated`: the (device, inode) of every link the walk found
// counted already), so that an unchanged tree gives the same sizes every scan: the sizes of the folders
// above move with the credit and their children are sorted again. Runs after the walk, before the flatten.
// Cost: nothing without repeated links; else one pass over the folders with such a file below them (marked
// LINKS_BELOW by the walk), and more only for the links.
void credit_links(const std::vector<RootMeta>& roots, std::vector<Tmp>& recs, const std::vector<LinkKey>& repeated);

}  // namespace qorv::scan
