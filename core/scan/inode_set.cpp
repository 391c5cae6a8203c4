#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <random>

#include "core/scan/parts.h"
#include "core/scan/walk.h"

namespace qorv {

namespace {
constexpr size_t ARENA_SLAB = 1u << 20;  // tables smaller than this are cut from shared slabs
}

ShardedSet::ShardedSet(size_t first_slots)
    : key_((uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()),
      first_slots_(std::bit_ceil(std::max<size_t>(first_slots, 2))),
      shards_(std::make_unique<std::array<Shard, SHARDS>>()) {}

ShardedSet::~ShardedSet() {
    for (auto [base, size] : maps_) ::munmap(base, size);
}

ShardedSet::Key* ShardedSet::take(size_t n) {
    const size_t bytes = n * sizeof(Key);
    auto map = [this](size_t size) {
        size = scan::mapped_bytes(size);
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        maps_.emplace_back(p, size);
        return static_cast<char*>(p);
    };
    std::lock_guard lk(arena_mu_);
    maps_.reserve(maps_.size() + 1);  // so that a mapping is never lost to a failed push
    // Hashing spreads the keys over every page of a table, so its pages are mapped in at once.
    if (bytes >= ARENA_SLAB / 4) {
        char* p = map(bytes);
        populate_pages(p, bytes);
        return reinterpret_cast<Key*>(p);
    }
    if (static_cast<size_t>(arena_end_ - arena_cur_) < bytes) {
        arena_cur_ = map(ARENA_SLAB);
        arena_end_ = arena_cur_ + ARENA_SLAB;
    }
    Key* at = reinterpret_cast<Key*>(arena_cur_);
    populate_pages(at, bytes);
    arena_cur_ += bytes;  // fresh mapped pages read as zero: every slot starts free
    return at;
}

uint64_t ShardedSet::hash(uint64_t dev, uint64_t ino) const {
    // Keyed mix (splitmix64 finaliser), so colliding inputs cannot be planted from outside.
    uint64_t x = dev * 0x9E3779B97F4A7C15ull ^ ino ^ key_;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

bool ShardedSet::insert(uint64_t dev, uint64_t ino) {
    const uint64_t h = hash(dev, ino);
    Shard& s = (*shards_)[h & (SHARDS - 1)];
    std::lock_guard lk(s.mu);
    if (ino == 0) return s.zero_ino_devs.insert(dev).second;
    // Linear probing on the bits the shard choice did not use; grown at three quarters full.
    if ((s.used + 1) * 4 > s.size * 3) {
        // The outgrown table stays mapped until the set goes (see the class comment).
        const Key* old = s.slots;
        const size_t old_size = s.size;
        const size_t size = old_size == 0 ? first_slots_ : old_size * 2;
        Key* slots = take(size);
        const size_t mask = size - 1;
        for (size_t j = 0; j < old_size; ++j) {
            const Key& k = old[j];
            if (k.ino == 0) continue;
            size_t i = (hash(k.dev, k.ino) >> 6) & mask;
            while (slots[i].ino != 0) i = (i + 1) & mask;
            slots[i] = k;
        }
        s.slots = slots;
        s.size = size;
    }
    const size_t mask = s.size - 1;
    for (size_t i = (h >> 6) & mask;; i = (i + 1) & mask) {
        Key& k = s.slots[i];
        if (k.ino == 0) {
            k = Key{dev, ino};
            ++s.used;
            return true;
        }
        if (k.dev == dev && k.ino == ino) return false;
    }
}

}  // namespace qorv
