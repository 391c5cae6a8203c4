// The walk's records, shared by the walk and the flatten: the temporary record of an entry, one folder's
// block of children, where those blocks live, and the state shared by the tasks of one scan.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/job.h"
#include "core/scan/parts.h"
#include "core/tree.h"

namespace qorv::scan {

// Stack size of pool workers and of the thread a very deep folder continues on.
inline constexpr size_t POOL_STACK_SIZE = 8u << 20;

inline size_t mapped_bytes(size_t bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

inline constexpr uint8_t NO_ERROR = 0xFF;
inline constexpr size_t DENTS_BUFFER = 64u << 10;
inline constexpr size_t SCRATCH_KEEP = 4096;  // entries; scratch grown past this for a large folder is released
inline constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
inline constexpr uint64_t BLOCK = 512;

struct DirData;

// The record of one entry while the scan runs.
struct Tmp {
    uint64_t disk = 0;
    uint64_t apparent = 0;
    DirData* data = nullptr;  // the children of a directory that has any (in the scan's Blocks)
    uint32_t name_offset = 0;
    uint32_t descendants = 0;
    uint16_t name_len = 0;
    uint8_t flags = 0;
    uint8_t error = NO_ERROR;
    uint8_t kind = static_cast<uint8_t>(Kind::Dir);
};
static_assert(sizeof(Tmp) == 40, "the temporary record must stay as small as a Node");
static_assert(std::is_trivially_copyable_v<Tmp>);

// One directory's children and their names, in a single block: header, records, name bytes.
struct DirData {
    uint32_t count;
    uint32_t with_data;  // children that have DirData of their own, set by finish_dir
    uint64_t names_len;

    Tmp* children() { return reinterpret_cast<Tmp*>(this + 1); }
    char* names() { return reinterpret_cast<char*>(children() + count); }
    std::string_view name(const Tmp& t) { return {names() + t.name_offset, t.name_len}; }
    static size_t bytes(size_t count, size_t names_len) { return sizeof(DirData) + count * sizeof(Tmp) + names_len; }
};
static_assert(alignof(DirData) >= alignof(Tmp));

struct Ident {
    uint64_t dev = 0;
    uint64_t ino = 0;
};

// Where the DirData blocks of one scan live. Freed heap blocks would stay in the process and double the
// peak while the tree is built, so blocks sit in mapped 32 KiB chunks that go back to the system as soon
// as the flatten has copied their last block. Each thread fills chunks of its own, one per folder depth:
// what one thread lists at one depth lies in a few neighbouring subtrees, which the breadth-first flatten
// reaches close together, so a chunk empties soon after the flatten first touches it.
class Blocks {
public:
    Blocks() = default;
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() {
        for (auto [base, size] : maps_) ::munmap(base, size);
    }

    // Thread-safe. Throws std::bad_alloc when nothing can be mapped.
    DirData* make(size_t depth, size_t count, size_t names_len) {
        const size_t size = (DirData::bytes(count, names_len) + ALIGN - 1) & ~(ALIGN - 1);
        char* at;
        if (size >= OWN_CHUNK_FROM) {
            at = new_chunk(sizeof(Header) + size) + sizeof(Header);  // a large folder gets its own
        } else {
            Cursor& c = locals_.local().by_depth[std::min(depth, DEPTH_CLASSES - 1)];
            if (static_cast<size_t>(c.end - c.cur) < size) {
                c.cur = next_chunk(c) + sizeof(Header);
                c.end = c.cur - sizeof(Header) + CHUNK;
            }
            at = c.cur;
            c.cur += size;
        }
        header_of(at)->live.fetch_add(1, std::memory_order_relaxed);
        return new (at) DirData{static_cast<uint32_t>(count), 0, names_len};
    }

    // The flatten has copied the block; its chunk's pages go once nothing in it is needed any more, at
    // the next release_emptied(). Thread-safe once the walk has ended.
    void consumed(DirData* d) {
        Header* h = header_of(d);
        if (h->live.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
        emptied_.local().push_back(h);
    }

    // Drops the pages of the chunks emptied since the last call, neighbours merged into one range. Called
    // by one thread between the flatten's batches: each release flushes the TLBs of every processor running
    // this process, so they are made few and large, not one per chunk while the copying threads run.
    // Only the pages are dropped, not the mappings: that changes no address space.
    void release_emptied() {
        std::vector<Header*> all;
        for (auto& list : emptied_) {
            all.insert(all.end(), list.begin(), list.end());
            list.clear();
        }
        std::sort(all.begin(), all.end());
        for (size_t i = 0; i < all.size();) {
            char* from = reinterpret_cast<char*>(all[i]);
            char* to = from + all[i]->bytes;
            for (++i; i < all.size() && reinterpret_cast<char*>(all[i]) == to; ++i) to += all[i]->bytes;
            ::madvise(from, static_cast<size_t>(to - from), MADV_DONTNEED);
        }
    }

private:
    static constexpr size_t ALIGN = alignof(Tmp);
    static constexpr size_t CHUNK = 32u << 10;   // size and alignment of a shared chunk
    static constexpr size_t SLAB = 1u << 20;     // each cursor cuts its chunks from mappings this large
    static constexpr size_t OWN_CHUNK_FROM = CHUNK / 4;
    static constexpr size_t DEPTH_CLASSES = 64;  // deeper folders share the last class

    struct Header {  // at the start of every chunk
        std::atomic<size_t> live;
        size_t bytes;
    };
    struct Cursor {
        char* cur = nullptr;
        char* end = nullptr;
        char* slab_cur = nullptr;  // this cursor's chunks follow one another in its own slab, so chunks
        char* slab_end = nullptr;  // that the flatten empties together are neighbours, released as one
    };
    struct Local {
        std::array<Cursor, DEPTH_CLASSES> by_depth{};
    };

    static Header* header_of(const void* p) {
        return reinterpret_cast<Header*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{CHUNK} - 1));
    }

    // A mapping aligned to CHUNK, so the header of any block in it is found from the block's address. The
    // unaligned margins stay mapped, never touched, until the scan ends: unmapping them while the walk runs
    // would flush the TLBs of every walking thread.
    char* map_aligned(size_t bytes) {
        void* raw = ::mmap(nullptr, bytes + CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        std::lock_guard lk(mu_);
        maps_.emplace_back(raw, bytes + CHUNK);
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        return reinterpret_cast<char*>((start + CHUNK - 1) & ~(uintptr_t{CHUNK} - 1));
    }

    static char* start_chunk(char* at, size_t bytes) {
        new (at) Header{{0}, bytes};
        return at;
    }

    // A chunk of its own for a large folder.
    char* new_chunk(size_t bytes) {
        bytes = mapped_bytes(bytes);
        return start_chunk(map_aligned(bytes), bytes);
    }

    // The next shared chunk of one cursor.
    char* next_chunk(Cursor& c) {
        if (c.slab_cur == c.slab_end) {
            c.slab_cur = map_aligned(SLAB);
            c.slab_end = c.slab_cur + SLAB;
        }
        char* at = c.slab_cur;
        c.slab_cur += CHUNK;
        return start_chunk(at, CHUNK);
    }

    tbb::enumerable_thread_specific<Local> locals_;
    tbb::enumerable_thread_specific<std::vector<Header*>> emptied_;
    std::mutex mu_;
    std::vector<std::pair<void*, size_t>> maps_;
};

// Per-thread buffers for listing one folder; reused, since a folder's listing never nests. They belong to
// the scan, so they go with it.
struct Scratch {
    std::unique_ptr<char[]> dents = std::make_unique<char[]>(DENTS_BUFFER);
    std::vector<Tmp> leaves;
    std::vector<Tmp> dirs;
    std::vector<Ident> idents;  // parallel to dirs
    std::string names;
    std::string path;

    void clear() {
        leaves.clear();
        dirs.clear();
        idents.clear();
        names.clear();
        if (leaves.capacity() > SCRATCH_KEEP) std::vector<Tmp>().swap(leaves);
        if (dirs.capacity() > SCRATCH_KEEP) std::vector<Tmp>().swap(dirs);
        if (names.capacity() > SCRATCH_KEEP * 16) std::string().swap(names);
    }
};

// Shared by all tasks of one scan.
struct Ctx {
    Blocks& blocks;  // outlives the context: the flatten still reads it
    ShardedSet hardlinks;
    ShardedSet visited;
    Excludes excludes;
    CancelFlag cancel;
    std::atomic<uint64_t> entries{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> errors{0};
    // Beyond the counters the progress shows: name bytes (so Tree::names is sized once) and the
    // directory descriptors kept open for children to open from, held below a budget.
    std::atomic<uint64_t> name_bytes{0};
    std::atomic<int> anchors{0};
    int anchor_budget;
    ScanLimits limits;
    bool path_set;
    bool name_set;
    tbb::enumerable_thread_specific<Scratch> scratch;

    Ctx(Blocks& b, Excludes ex, CancelFlag flag, const ScanLimits& lim, int budget)
        : blocks(b), excludes(std::move(ex)), cancel(std::move(flag)), anchor_budget(budget), limits(lim),
          path_set(excludes.has_path_set()), name_set(excludes.has_name_set()) {}
};

struct RootMeta {
    std::string path;
    struct stat st;
};

// Sums a folder's children into its record and sorts them, largest first.
void finish_dir(Tmp& rec);
// Walks one root into rec.
void scan_root(Ctx& ctx, const RootMeta& root, Tmp& rec);
// Copies the walk's blocks breadth-first into the tree, handing each block back once copied.
Tree flatten(Tmp& top, Blocks& blocks, const ScanLimits& limits, uint64_t name_bytes, int threads);

}  // namespace qorv::scan
