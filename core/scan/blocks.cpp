#include "core/scan/blocks.h"

#include <sys/mman.h>
#include <sys/syscall.h>

#include <algorithm>
#include <mutex>

#include "core/fs.h"

namespace qorv::scan {

Blocks::~Blocks() {
    if (dropper_started_) {
        {
            std::lock_guard lk(drop_mu_);
            drop_stop_ = true;
        }
        drop_cv_.notify_one();
        pthread_join(dropper_, nullptr);
    }
    for (auto [base, size] : maps_) ::munmap(base, size);
    if (pidfd_ >= 0) ::close(pidfd_);
}

DirData* Blocks::make(size_t depth, size_t count, size_t names_len) {
    Listing& l = begin(depth);
    l.reserve(names_len, count);
    DirData* d = l.header();
    d->count = static_cast<uint32_t>(count);
    d->names_len = names_len;
    d->kids = reinterpret_cast<Tmp*>(l.recs_ - count * sizeof(Tmp));
    for (size_t i = 0; i < count; ++i) new (d->kids + i) Tmp;
    l.names_end_ += names_len;
    l.recs_ = reinterpret_cast<char*>(d->kids);
    l.count_ = static_cast<uint32_t>(count);
    return commit(l);
}

void Blocks::release_emptied() {
    size_t bytes = 0;
    for (auto& list : emptied_)
        for (Header* h : list) bytes += h->bytes;
    if (bytes == 0 || (bytes < RELEASE_BATCH && !dropper_idle())) return;
    std::vector<Header*> all;
    for (auto& list : emptied_) {
        all.insert(all.end(), list.begin(), list.end());
        list.clear();
    }
    std::sort(all.begin(), all.end());
    std::vector<iovec> ranges;
    for (size_t i = 0; i < all.size();) {
        char* from = reinterpret_cast<char*>(all[i]);
        char* to = from + all[i]->bytes;
        for (++i; i < all.size() && reinterpret_cast<char*>(all[i]) == to; ++i) to += all[i]->bytes;
        ranges.push_back({from, static_cast<size_t>(to - from)});
    }
    // One batch in flight at most: on a busy machine the dropping thread may get no processor for a while,
    // and the pages it has not dropped yet add to the peak beside the tree the copy is filling.
    wait_dropped();
    hand_to_dropper(ranges);
}

bool Blocks::dropper_idle() {
    std::lock_guard lk(drop_mu_);
    return dropped_ == handed_;
}

void Blocks::wait_dropped() {
    std::unique_lock lk(drop_mu_);
    drop_done_.wait(lk, [this] { return dropped_ == handed_; });
}

char* Blocks::map_aligned(size_t bytes, size_t align) {
    bytes = (bytes + CHUNK - 1) & ~(CHUNK - 1);
    auto align_to = [align](uintptr_t p) { return (p + align - 1) & ~(uintptr_t{align} - 1); };
    const uintptr_t at = align_to(reinterpret_cast<uintptr_t>(region_cur_));
    if (!region_cur_ || at + bytes > reinterpret_cast<uintptr_t>(region_end_)) {
        size_t size = std::max(REGION, bytes + align);
        constexpr int FLAGS = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
        void* raw = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, FLAGS, -1, 0);
        if (raw == MAP_FAILED && size > bytes + align) {  // strict overcommit: only what is asked for
            size = bytes + align;
            raw = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, FLAGS, -1, 0);
        }
        if (raw == MAP_FAILED) throw std::bad_alloc();
        try {
            maps_.emplace_back(raw, size);
        } catch (...) {
            ::munmap(raw, size);
            throw;
        }
        region_cur_ = static_cast<char*>(raw);
        region_end_ = region_cur_ + size;
    }
    char* start = reinterpret_cast<char*>(align_to(reinterpret_cast<uintptr_t>(region_cur_)));
    region_cur_ = start + bytes;
    return start;
}

char* Blocks::start_chunk(char* at, size_t bytes) {
    new (at) Header{{0}, bytes};
    return at;
}

char* Blocks::next_chunk(Cursor& c) {
    char* at;
    {
        std::lock_guard lk(mu_);
        Slab& slab = slabs_[c.depth];
        if (slab.cur == slab.end) {
            slab.cur = map_aligned(SLAB, SLAB);
            slab.end = slab.cur + SLAB;
        }
        at = slab.cur;
        slab.cur += CHUNK;
    }
    // Mapped in before the header is written: one call for the chunk instead of a fault for its first
    // page and a call for the rest. A chunk is written from both ends; its middle pages go to waste at most.
    populate_pages(at, CHUNK);
    start_chunk(at, CHUNK);
    return at;
}

char* Blocks::own_chunk(Local& local, size_t bytes) {
    bytes = mapped_bytes(std::max(bytes, 2 * CHUNK));
    auto& spare = local.spare;
    auto best = spare.end();
    for (auto it = spare.begin(); it != spare.end(); ++it)
        if (reinterpret_cast<Header*>(*it)->bytes >= bytes &&
            (best == spare.end() || reinterpret_cast<Header*>(*it)->bytes < reinterpret_cast<Header*>(*best)->bytes))
            best = it;
    if (best != spare.end()) {
        char* at = *best;
        spare.erase(best);
        return start_chunk(at, reinterpret_cast<Header*>(at)->bytes);
    }
    spare.reserve(spare.size() + 1);  // so that an outgrown chunk can always be kept
    std::lock_guard lk(mu_);
    return start_chunk(map_aligned(bytes), bytes);
}

void Blocks::grow(Listing& l, size_t more) {
    Local& local = locals_.local();
    Cursor& c = *l.cursor_;
    const size_t names = static_cast<size_t>(l.names_end_ - l.base_);  // header included
    const size_t recs = static_cast<size_t>(l.top_ - l.recs_);
    const size_t need = align_up(names + more) + recs + sizeof(Tmp) + alignof(Tmp);
    char* room;
    size_t room_bytes;
    const bool fresh_shared = !l.own_ && l.base_ == reinterpret_cast<char*>(header_of(l.base_)) + sizeof(Header) &&
                              l.top_ == reinterpret_cast<char*>(header_of(l.base_)) + CHUNK;
    if (!l.own_ && !fresh_shared && need <= CHUNK - sizeof(Header)) {
        // Started late in a chunk: move to the cursor's next one, which then goes on for later folders.
        room = next_chunk(c);
        room_bytes = CHUNK;
    } else {
        room = own_chunk(local, sizeof(Header) + 2 * need);
        room_bytes = reinterpret_cast<Header*>(room)->bytes;
    }
    char* base = room + sizeof(Header);
    char* top = room + room_bytes;
    if (room_bytes != CHUNK) {  // a chunk of its own: only what is copied now, the rest as it fills
        populate_pages(room, sizeof(Header) + names);
        populate_pages(top - recs, recs);
    }
    std::memcpy(base, l.base_, names);
    std::memcpy(top - recs, l.recs_, recs);
    if (l.own_) {
        // Dropping the outgrown chunk's pages flushes the walking threads' TLBs, but only a folder
        // doubling past DROP_OUTGROWN does so, and keeping them would hold a large folder's memory twice.
        // A smaller one keeps its pages for the thread's next large folder.
        const size_t outgrown = reinterpret_cast<Header*>(l.own_)->bytes;
        if (outgrown >= DROP_OUTGROWN) ::madvise(l.own_, outgrown, MADV_DONTNEED);
        local.spare.push_back(l.own_);
    }
    if (room_bytes == CHUNK) {
        // The old chunk keeps its free room unused; the cursor goes on in the new one.
        c.cur = base;
        c.end = top;
        l.own_ = nullptr;
    } else {
        l.own_ = room;
    }
    l.base_ = base;
    l.names_end_ = base + names;
    l.top_ = top;
    l.recs_ = top - recs;
    if (l.own_) {
        l.names_mapped_ = l.names_end_;
        l.recs_mapped_ = l.recs_;
    } else {
        l.map_all();
    }
}

void Blocks::Listing::map_ahead(size_t name_size) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto up = [page](const char* p) { return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1)); };
    auto down = [page](const char* p) { return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1)); };
    // The two sides never map past each other: what lies between is the room still free.
    if (names_end_ + name_size > names_mapped_) {
        char* to = std::min(up(names_end_ + name_size) + MAP_AHEAD, recs_mapped_);
        populate_pages(names_mapped_, static_cast<size_t>(to - names_mapped_));
        names_mapped_ = to;
    }
    if (recs_ - sizeof(Tmp) < recs_mapped_) {
        char* from = std::max(down(recs_ - sizeof(Tmp)) - MAP_AHEAD, names_mapped_);
        populate_pages(from, static_cast<size_t>(recs_mapped_ - from));
        recs_mapped_ = from;
    }
}

void Blocks::hand_to_dropper(const std::vector<iovec>& ranges) {
    {
        std::lock_guard lk(drop_mu_);
        to_drop_.insert(to_drop_.end(), ranges.begin(), ranges.end());
        ++handed_;
    }
    if (dropper_started_) {
        drop_cv_.notify_one();
        return;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, DROPPER_STACK);
    dropper_started_ = pthread_create(&dropper_, &attr, [](void* self) -> void* {
        static_cast<Blocks*>(self)->drop_loop();
        return nullptr;
    }, this) == 0;
    pthread_attr_destroy(&attr);
    if (dropper_started_) {
        pthread_setname_np(dropper_, "qorv-scan-drop");
    } else {
        drop_handed();  // no thread to be had: drop them here
    }
}

void Blocks::drop_loop() {
    std::unique_lock lk(drop_mu_);
    for (;;) {
        drop_cv_.wait(lk, [this] { return drop_stop_ || dropped_ != handed_; });
        if (drop_stop_) return;
        lk.unlock();
        drop_handed();
        lk.lock();
    }
}

void Blocks::drop_handed() {
    std::vector<iovec> ranges;
    uint64_t upto;
    {
        std::lock_guard lk(drop_mu_);
        ranges.swap(to_drop_);
        upto = handed_;
    }
    drop_pages(ranges);
    {
        std::lock_guard lk(drop_mu_);
        dropped_ = upto;
    }
    drop_done_.notify_all();
}

void Blocks::drop_pages(const std::vector<iovec>& ranges) {
    constexpr size_t MAX_RANGES = 1024;  // IOV_MAX
    if (pidfd_ == -1) {
        const long fd = ::syscall(SYS_pidfd_open, ::getpid(), 0);  // close-on-exec by itself
        pidfd_ = fd >= 0 ? static_cast<int>(fd) : -2;
    }
    for (size_t at = 0; at < ranges.size(); at += MAX_RANGES) {
        const size_t n = std::min(MAX_RANGES, ranges.size() - at);
        size_t want = 0;
        for (size_t i = at; i < at + n; ++i) want += ranges[i].iov_len;
        if (pidfd_ >= 0 && !plain_madvise_ &&
            ::syscall(SYS_process_madvise, pidfd_, ranges.data() + at, n, MADV_DONTNEED, 0) ==
                static_cast<long>(want))
            continue;
        plain_madvise_ = true;  // not supported here (or cut short): one range at a time
        for (size_t i = at; i < at + n; ++i) ::madvise(ranges[i].iov_base, ranges[i].iov_len, MADV_DONTNEED);
    }
}

}  // namespace qorv::scan
