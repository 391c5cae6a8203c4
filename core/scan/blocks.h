// Where the walk keeps what it lists until the flatten has copied it: the temporary record of an entry,
// one folder's block of children and its records, and the slabs those blocks are cut from.
#pragma once

#include <sys/uio.h>
#include <pthread.h>
#include <unistd.h>

#include <tbb/enumerable_thread_specific.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/tree.h"

namespace qorv::scan {

inline size_t mapped_bytes(size_t bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

inline constexpr uint8_t NO_ERROR = 0xFF;
// A walked folder with a file linked more than once somewhere below it: the credit of links after the
// walk looks only there. The walk's own flag bit, never copied into a Node (where the bit is a category's).
inline constexpr uint8_t LINKS_BELOW = 0x40;
static_assert((LINKS_BELOW & (UNREADABLE | HARDLINK_COUNTED | OTHER_DEVICE | ALREADY_SEEN | REMOVED)) == 0);

struct DirData;

// The record of one entry while the scan runs; 40 bytes, as a Node. An entry's inode has no field of its
// own: a folder's lies where a folder has nothing else to keep (inode()).
struct Tmp {
    uint64_t disk = 0;
    // A folder with children: their sum. A folder without: its inode, its sum being zero. A folder kept for
    // descent: its device, until it is walked. Read through apparent_bytes().
    uint64_t apparent = 0;
    union {
        DirData* data = nullptr;  // a folder: its children, when it has any (in the scan's Blocks)
        uint64_t ino;             // any other entry: its inode; a folder kept for descent too, until walked
    };
    uint32_t name_offset = 0;
    uint32_t descendants = 0;
    uint16_t name_len = 0;
    uint8_t flags = 0;
    uint8_t error = NO_ERROR;
    uint8_t kind = static_cast<uint8_t>(Kind::Dir);
    uint8_t born_bytes[3] = {};  // the 24-bit stamp in what was padding

    bool is_dir() const { return kind == static_cast<uint8_t>(Kind::Dir); }
    uint32_t born() const { return born_bytes[0] | uint32_t{born_bytes[1]} << 8 | uint32_t{born_bytes[2]} << 16; }
    void set_born(uint32_t b) {
        born_bytes[0] = static_cast<uint8_t>(b);
        born_bytes[1] = static_cast<uint8_t>(b >> 8);
        born_bytes[2] = static_cast<uint8_t>(b >> 16);
    }
    // Valid once the walk has ended: the identity the tree keeps beside the node (NodeIdent); 0 unknown.
    inline uint64_t inode() const;
    uint64_t apparent_bytes() const { return is_dir() && !data ? 0 : apparent; }
    // A folder's children; nullptr for a folder without any and for any other entry.
    DirData* block() const { return is_dir() ? data : nullptr; }
    // A folder that has been walked: where its inode goes, by whether it has children.
    inline void set_dir_inode(uint64_t inode);

    // Fresh from the listing: a directory without flags is one kept for descent.
    bool pending() const { return is_dir() && flags == 0; }
};
static_assert(sizeof(Tmp) == 40, "the temporary record must stay as small as a Node");
static_assert(std::is_trivially_copyable_v<Tmp>);

// One directory's children and their names: the header, the name bytes right after it, and the records
// (at the far end of the same chunk while the folder is listed, so both grow without moving each other).
struct DirData {
    uint32_t count;
    // Children that have DirData of their own, set by finish_dir. Before, while the walk runs, the
    // subfolders not walked yet: the last of them to end finishes this folder.
    uint32_t with_data;
    uint64_t names_len;
    Tmp* kids;
    Tmp* up = nullptr;  // while the walk runs: the record of the folder this one was listed in
    uint64_t ino = 0;   // of the folder whose children these are

    Tmp* children() { return kids; }
    char* names() { return reinterpret_cast<char*>(this + 1); }
    std::string_view name(const Tmp& t) { return {names() + t.name_offset, t.name_len}; }
};
static_assert(alignof(DirData) >= alignof(Tmp) && sizeof(DirData) % alignof(Tmp) == 0);

inline uint64_t Tmp::inode() const {
    if (!is_dir()) return ino;
    return data ? data->ino : apparent;
}

inline void Tmp::set_dir_inode(uint64_t inode) {
    if (data) {
        data->ino = inode;
    } else {
        apparent = inode;
    }
}

// Where the DirData blocks of one scan live. Freed heap blocks would stay in the process and double the
// peak while the tree is built, so blocks sit in mapped 16 KiB chunks that go back to the system as soon as
// the flatten has copied every block in them. Each thread fills a chunk of its own per folder depth, and
// every depth cuts its chunks from 2 MiB slabs of its own, so the chunks a depth's copy empties lie side by
// side and go back in a few ranges.
// A chunk goes back on its own, not with its slab: the breadth-first copy takes a depth's folders in size
// order, not in the order the walk listed them, so a slab of a wide depth would empty only once the whole
// depth is copied, and that depth's blocks and its part of the tree would be held at once. Slabs therefore
// keep small pages: dropping part of a 2 MiB page unmaps it without handing its memory back.
// A folder is listed straight into its block (begin, add, commit): names grow up from the chunk's free
// start, records down from its free end. One that outgrows its chunk moves once to a fresh chunk, then
// to chunks of its own that double; a thread keeps the ones it outgrew for its next large folder.
class Blocks {
public:
    Blocks() = default;
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks();

    // A block of known size (the roots). Thread-safe. Throws std::bad_alloc when nothing can be mapped.
    DirData* make(size_t depth, size_t count, size_t names_len);

    class Listing;
    // Starts listing a folder on this thread; a listing left open by this thread (an exception) is
    // dropped. Throws std::bad_alloc when nothing can be mapped.
    Listing& begin(size_t depth);
    // Ends the listing: its block, or nullptr when it has no entries.
    DirData* commit(Listing& l);
    // Ends the listing and drops what it holds.
    void drop(Listing& l) {
        l.count_ = 0;
        commit(l);
    }

    // The flatten has copied the block; its chunk's pages go once nothing in it is needed any more, at
    // the next release_emptied(). Thread-safe once the walk has ended.
    void consumed(DirData* d) {
        Header* h = header_of(d);
        if (h->live.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
        emptied_.local().push_back(h);
    }

    // Hands the pages of the chunks emptied since the last call, neighbours merged into one range, to a
    // thread of their own: at once while that thread is idle, else once they add up to RELEASE_BATCH, after
    // it has dropped what it holds. Called by one thread between the flatten's batches. Each drop flushes
    // the TLBs of every processor running this process and waits for them: 1 to 2 ms a call on a busy
    // machine, which the copying waits for only when the batch before is still being dropped. Only the
    // pages go, not the mappings. Throws std::bad_alloc.
    void release_emptied();

    // Waits until what release_emptied() handed over has been dropped.
    void wait_dropped();

private:
    // Size and alignment of a shared chunk: small, so that what the copy has emptied goes back soon.
    static constexpr size_t CHUNK = 16u << 10;
    static constexpr size_t DROP_OUTGROWN = 64u << 10;  // chunks of their own at least this large drop their pages
    static constexpr size_t SLAB = 2u << 20;     // size and alignment of a depth's slab
    static constexpr size_t REGION = 64u << 20;  // slabs and large chunks are cut from mappings this large
    static constexpr size_t DEPTH_CLASSES = 64;  // deeper folders share the last class
    static constexpr size_t RELEASE_BATCH = 1u << 20;  // emptied bytes kept before they are dropped at once
    static constexpr size_t MIN_ROOM = sizeof(DirData) + 4 * sizeof(Tmp) + 64;  // to start a folder in
    static constexpr size_t DROPPER_STACK = 256u << 10;
    static constexpr size_t MAP_AHEAD = 16u << 10;  // mapped in at once as a folder fills a chunk of its own

    struct Header {  // at the start of every chunk
        std::atomic<size_t> live;  // blocks not yet copied
        size_t bytes;              // what goes back once live drops to zero
    };
    struct Cursor {
        char* cur = nullptr;  // free room of the current chunk: [cur, end)
        char* end = nullptr;
        size_t depth = 0;  // the class of the slabs its chunks come from
    };
    struct Slab {  // the free room of a depth's newest slab
        char* cur = nullptr;
        char* end = nullptr;
    };

public:
    // One folder being listed by one thread.
    class Listing {
    public:
        // Appends an entry with its name; sets its name offset. Throws std::bad_alloc.
        void add(Tmp t, std::string_view name) {
            if (static_cast<size_t>(recs_ - names_end_) < name.size() + sizeof(Tmp) + alignof(Tmp))
                blocks_->grow(*this, name.size());
            if (names_end_ + name.size() > names_mapped_ || recs_ - sizeof(Tmp) < recs_mapped_)
                map_ahead(name.size());
            t.name_offset = static_cast<uint32_t>(names_end_ - header()->names());
            t.name_len = static_cast<uint16_t>(name.size());
            std::memcpy(names_end_, name.data(), name.size());
            names_end_ += name.size();
            recs_ -= sizeof(Tmp);
            std::memcpy(recs_, &t, sizeof(Tmp));
            ++count_;
        }
        size_t names_len() const { return static_cast<size_t>(names_end_ - base_) - sizeof(DirData); }
        size_t count() const { return count_; }
        // The records so far, in no particular order.
        Tmp* records() { return reinterpret_cast<Tmp*>(recs_); }
        // Where the records' name offsets count from.
        const char* names() { return header()->names(); }

    private:
        friend class Blocks;
        DirData* header() { return reinterpret_cast<DirData*>(base_); }
        void reserve(size_t names, size_t count) {
            if (static_cast<size_t>(recs_ - names_end_) < names + count * sizeof(Tmp) + alignof(Tmp))
                blocks_->grow(*this, names + count * sizeof(Tmp));
            map_all();
        }
        // The whole room counts as mapped in (a shared chunk is, from the start).
        void map_all() {
            names_mapped_ = top_;
            recs_mapped_ = base_;
        }
        // Maps in MAP_AHEAD bytes more of a chunk of its own on the side that is about to outgrow what is
        // mapped: a first write to a page that is not costs a fault several times as dear as mapping
        // pages in a few at a time.
        void map_ahead(size_t name_size);
        Blocks* blocks_ = nullptr;
        Cursor* cursor_ = nullptr;
        char* base_ = nullptr;       // the DirData header
        char* names_end_ = nullptr;  // next name byte
        char* recs_ = nullptr;       // lowest record so far
        char* top_ = nullptr;        // the end of the room
        char* own_ = nullptr;        // the chunk of its own the folder has moved to, if any
        char* names_mapped_ = nullptr;  // the room's pages are mapped in below this for names...
        char* recs_mapped_ = nullptr;   // ...and from this up for records
        uint32_t count_ = 0;
        bool open_ = false;
    };

private:
    struct Local {
        std::array<Cursor, DEPTH_CLASSES> by_depth{};
        Listing listing;
        std::vector<char*> spare;  // chunks of their own this thread outgrew, pages dropped
        Local() {
            for (size_t i = 0; i < DEPTH_CLASSES; ++i) by_depth[i].depth = i;
        }
    };

    static Header* header_of(const void* p) {
        return reinterpret_cast<Header*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{CHUNK} - 1));
    }
    static size_t align_up(size_t n) { return (n + alignof(Tmp) - 1) & ~(alignof(Tmp) - 1); }

    // Room of `bytes` aligned to `align` (CHUNK at least), so the header of any block in it is found from
    // the block's address. It is cut from regions of REGION bytes mapped without reserving swap, so a scan
    // maps a few regions instead of one per slab: each mapping stalls the walking threads for the
    // address-space lock, and unmapping many at the end took 10 ms. Regions go when the scan ends. The
    // caller holds mu_.
    char* map_aligned(size_t bytes, size_t align = CHUNK);

    static char* start_chunk(char* at, size_t bytes);

    // The next shared chunk of one cursor, from its depth's slab.
    char* next_chunk(Cursor& c);

    // A chunk of its own of at least `bytes`, from the thread's outgrown ones where one is large enough
    // (that saves the mapping, not the pages).
    char* own_chunk(Local& local, size_t bytes);

    // Queues the ranges for the dropping thread, which the first call starts.
    void hand_to_dropper(const std::vector<iovec>& ranges);

    // The dropping thread: drops what it is handed until the blocks go.
    void drop_loop();
    // Drops what has been handed over so far.
    void drop_handed();
    // Nothing handed over waits to be dropped.
    bool dropper_idle();

    // Drops the pages of the ranges. Where the kernel takes a list (process_madvise), one call covers up to
    // IOV_MAX ranges with one TLB flush of the other processors, instead of one flush per range.
    void drop_pages(const std::vector<iovec>& ranges);

    // Moves the open listing to a room with space for `more` bytes beyond what it holds.
    void grow(Listing& l, size_t more);

    tbb::enumerable_thread_specific<Local> locals_;
    tbb::enumerable_thread_specific<std::vector<Header*>> emptied_;
    std::mutex mu_;  // guards the slabs and the regions
    std::array<Slab, DEPTH_CLASSES> slabs_{};
    std::vector<std::pair<void*, size_t>> maps_;
    char* region_cur_ = nullptr;  // free room of the newest region
    char* region_end_ = nullptr;
    std::mutex drop_mu_;  // guards what follows, up to the dropping thread
    std::condition_variable drop_cv_;
    std::condition_variable drop_done_;
    std::vector<iovec> to_drop_;
    uint64_t handed_ = 0, dropped_ = 0;  // release batches handed to the dropping thread, and dropped
    bool drop_stop_ = false;
    bool dropper_started_ = false;
    pthread_t dropper_{};
    int pidfd_ = -1;  // this process, for process_madvise; -2 when it cannot be had
    bool plain_madvise_ = false;
};

inline Blocks::Listing& Blocks::begin(size_t depth) {
    Local& local = locals_.local();
    Listing& l = local.listing;
    if (l.open_ && l.own_) local.spare.push_back(l.own_);
    Cursor& c = local.by_depth[std::min(depth, DEPTH_CLASSES - 1)];
    if (static_cast<size_t>(c.end - c.cur) < MIN_ROOM) {
        c.cur = next_chunk(c) + sizeof(Header);
        c.end = c.cur - sizeof(Header) + CHUNK;
    }
    l.blocks_ = this;
    l.cursor_ = &c;
    l.base_ = c.cur;
    l.names_end_ = c.cur + sizeof(DirData);
    l.recs_ = l.top_ = c.end;
    l.own_ = nullptr;
    l.map_all();
    l.count_ = 0;
    l.open_ = true;
    return l;
}

inline DirData* Blocks::commit(Listing& l) {
    l.open_ = false;
    if (l.count_ == 0) {
        if (l.own_) locals_.local().spare.push_back(l.own_);
        return nullptr;
    }
    auto* d = new (l.base_) DirData{l.count_, 0, l.names_len(), reinterpret_cast<Tmp*>(l.recs_)};
    header_of(l.base_)->live.fetch_add(1, std::memory_order_relaxed);
    if (!l.own_) {
        l.cursor_->cur = l.base_ + align_up(static_cast<size_t>(l.names_end_ - l.base_));
        l.cursor_->end = l.recs_;
    }
    return d;
}

}  // namespace qorv::scan
