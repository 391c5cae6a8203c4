#include <sys/mman.h>

#include <random>

#include "core/scan/parts.h"
#include "core/scan/walk.h"

namespace qorv {


void* map_pages(size_t bytes) {
    void* p = ::mmap(nullptr, scan::mapped_bytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void unmap_pages(void* p, size_t bytes) { ::munmap(p, scan::mapped_bytes(bytes)); }

ShardedSet::ShardedSet()
    : key_((uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()),
      shards_(std::make_unique<std::array<Shard, SHARDS>>()) {}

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
    constexpr size_t FIRST_SLOTS = 64;
    const uint64_t h = hash(dev, ino);
    Shard& s = (*shards_)[h & (SHARDS - 1)];
    std::lock_guard lk(s.mu);
    if (ino == 0) return s.zero_ino_devs.insert(dev).second;
    // Linear probing on the bits the shard choice did not use; grown at three quarters full.
    if ((s.used + 1) * 4 > s.slots.size() * 3) {
        std::vector<Key, MappedAllocator<Key>> old = std::move(s.slots);
        s.slots.assign(old.empty() ? FIRST_SLOTS : old.size() * 2, Key{0, 0});
        const size_t mask = s.slots.size() - 1;
        for (const Key& k : old) {
            if (k.ino == 0) continue;
            size_t i = (hash(k.dev, k.ino) >> 6) & mask;
            while (s.slots[i].ino != 0) i = (i + 1) & mask;
            s.slots[i] = k;
        }
    }
    const size_t mask = s.slots.size() - 1;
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
