// The first pass of the folder comparison, from the tree's structure and the identical-file groups
// alone: a 128-bit content fingerprint per folder, its taint bits, the bytes it counts and the grouped
// files below it, in arrays indexed by the folders' walk order. Also the few helpers the identical and
// similar folders share with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/dupes/report.h"
#include "core/tree_order.h"

namespace qorv {

// A folder fingerprint: the first 16 bytes of a BLAKE3 digest, read little-endian.
struct U128 {
    uint64_t lo = 0;
    uint64_t hi = 0;
    bool operator==(const U128&) const = default;
    auto operator<=>(const U128&) const = default;
};

// Taint bits of a folder; a folder inherits every bit of its child folders.
inline constexpr uint8_t TAINT_NO_MATCH = 0x01;     // cannot have an identical copy
inline constexpr uint8_t TAINT_PROVISIONAL = 0x02;  // small files or links below: the exact check confirms
// Working bits kept in the same byte (not taints): something below is neither a folder nor ignored
// (a folder of only ignored files or empty folders is no copy worth trashing), and the folder's
// allocated bytes reach min_folder_size.
inline constexpr uint8_t HAS_CONTENT = 0x04;
inline constexpr uint8_t BIG_ENOUGH = 0x08;

// Working arrays of one folder search. Only folders have values, so they are indexed by the folder's
// slot (its position in `order`) rather than by NodeId: on a tree with six files per folder that is a
// sixth of the memory, and fresh pages are most of this stage's cost.
struct Pass1 : FolderOrder {
    WorkArray<U128> fingerprint;    // per slot; 0 for folders that cannot match
    WorkArray<uint8_t> taint;       // per slot
    WorkArray<uint64_t> counted;    // per slot: apparent bytes of non-ignored files of at least hash_min_size below
    // (slot of the folder holding it, file group) of every file in a group, ascending: the files below a
    // folder are one run of it, found by the folder's slot range.
    std::vector<std::pair<uint32_t, uint32_t>> grouped;

    // By folder NodeId; the node must be a folder reached by the walk.
    uint8_t taint_of(NodeId f) const { return taint[slot[f]]; }
    uint64_t counted_of(NodeId f) const { return counted[slot[f]]; }
};

// One child of a folder as it enters a fingerprint.
struct FolderEntry {
    NodeId node = 0;
    uint8_t kind = 0;  // Kind value: 0 folder, 1 file, 2 link
    U128 value;
};

inline constexpr uint64_t SIZE_TAG = 0x4000000000000000ull;   // high half of a small file's value
inline constexpr uint64_t GROUP_TAG = 0x8000000000000000ull;  // high half of a grouped file's value

// Sorts the entries by name bytes, then hashes kind, name length (u32 LE), name, value (16 bytes LE).
U128 hash_entries(const Tree& tree, std::span<FolderEntry> entries);

// Walk and fingerprints. group_of: the node-to-group index (one entry per node). A set cancel flag
// ends it early with unfinished arrays, which the caller must then drop.
Pass1 pass1(const Tree& tree, const DupeOptions& options, const std::optional<GlobSet>& ignore,
            std::span<const uint32_t> group_of, const std::atomic<bool>* cancel = nullptr);

namespace dupes {

// Node::kind and FolderEntry::kind values.
inline constexpr uint8_t K_DIR = static_cast<uint8_t>(Kind::Dir);
inline constexpr uint8_t K_FILE = static_cast<uint8_t>(Kind::File);
inline constexpr uint8_t K_LINK = static_cast<uint8_t>(Kind::Symlink);

// The first 16 bytes of a 32-byte digest as a fingerprint.
U128 first16(const uint8_t* digest);

inline bool cancelled(const std::atomic<bool>& c) { return c.load(std::memory_order_relaxed); }

// A file the ignore list leaves out of the folder comparison.
inline bool is_ignored(const std::optional<GlobSet>& ignore, const Tree& tree, NodeId n) {
    return ignore && ignore->matches(tree.name(n));
}

// Gives a container's memory back now (clear() keeps it).
template <class C>
void release(C& c) {
    C{}.swap(c);
}

}  // namespace dupes
}  // namespace qorv
