// Identical and similar folders, from the tree's structure and the identical-file groups alone:
// a 128-bit content fingerprint per folder, an exact check of the small files and links where a
// fingerprint only knows their sizes, and similar pairs rated by the bytes of shared file groups.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/dupes/report.h"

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

// A fixed-length array whose memory is left untouched until someone writes it. Fresh pages are most
// of this stage's cost when one thread faults them in; pass1 maps its arrays in and first writes them
// on the pool's threads instead.
template <class T>
class WorkArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    WorkArray() = default;
    explicit WorkArray(size_t n) : data_(n ? std::allocator<T>().allocate(n) : nullptr), size_(n) {}
    WorkArray(WorkArray&& o) noexcept { swap(o); }
    WorkArray& operator=(WorkArray&& o) noexcept {
        WorkArray(std::move(o)).swap(*this);
        return *this;
    }
    ~WorkArray() {
        if (data_) std::allocator<T>().deallocate(data_, size_);
    }

    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    size_t size() const { return size_; }
    T* data() { return data_; }
    size_t bytes() const { return size_ * sizeof(T); }

private:
    void swap(WorkArray& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
    }
    T* data_ = nullptr;
    size_t size_ = 0;
};

// Working arrays of one folder search. Only folders have values, so they are indexed by the folder's
// slot (its position in `order`) rather than by NodeId: on a tree with six files per folder that is a
// sixth of the memory, and fresh pages are most of this stage's cost.
struct Pass1 {
    WorkArray<NodeId> order;        // pre-order from node 0, child folders last first
    WorkArray<uint32_t> slot;       // per node: the folder's position in order; NO_NODE for other nodes
    WorkArray<uint32_t> span;       // per slot: folders in the subtree, the folder included (slots s to s + span - 1)
    WorkArray<uint16_t> depth;      // per slot; saturating at 65535
    WorkArray<U128> fingerprint;    // per slot; 0 for folders that cannot match
    WorkArray<uint8_t> taint;       // per slot
    WorkArray<uint64_t> counted;    // per slot: apparent bytes of non-ignored files of at least hash_min_size below
    // (slot of the folder holding it, file group) of every file in a group, ascending: the files below a
    // folder are one run of it, found by the folder's slot range.
    std::vector<std::pair<uint32_t, uint32_t>> grouped;

    // By folder NodeId; the node must be a folder reached by the walk.
    uint16_t depth_of(NodeId f) const { return depth[slot[f]]; }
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

// Groups of at least two folders (ascending NodeIds) whose content is identical; no folder in two.
// Runs the exact check (phase Folders) where a group holds small files or links. Uses
// pass.fingerprint as scratch for the exact fingerprints.
JobResult<std::vector<std::vector<NodeId>>> identical_groups(const Tree& tree, const DupeOptions& options,
                                                             const std::optional<GlobSet>& ignore,
                                                             std::span<const uint32_t> group_of, Pass1& pass,
                                                             const std::atomic<bool>& cancel, DupeCounters& counters);

// Folder -> index of its identical group.
using IdenticalOf = std::vector<std::pair<NodeId, uint32_t>>;  // sorted by node
std::optional<uint32_t> identical_index(const IdenticalOf& of, NodeId node);
IdenticalOf make_identical_of(const std::vector<std::vector<NodeId>>& groups);

// The reported groups: implied groups left out, members classified and ordered, savings descending.
std::vector<FolderGroup> maximal_groups(const Tree& tree, const DupeOptions& options,
                                        const std::vector<std::vector<NodeId>>& groups, const IdenticalOf& identical_of);

// Neither is node 0, they differ, and neither lies above the other.
bool valid_pair(const Tree& tree, const Pass1& pass, NodeId a, NodeId b);
double similarity(uint64_t shared, uint64_t counted_a, uint64_t counted_b);

// Pairs of similar folders at or above the floor, min_disk_size descending, then a, then b.
JobResult<std::vector<SimilarPair>> similar_pairs(const Tree& tree, const DupeOptions& options,
                                                  const std::vector<FileGroup>& groups, const Pass1& pass,
                                                  const IdenticalOf& identical_of, const std::atomic<bool>& cancel,
                                                  DupeCounters& counters);

struct FolderFindings {
    std::vector<FolderGroup> folders;
    std::vector<SimilarPair> similar;
};

// The folder half of the search; runs its parallel steps on the calling thread's pool.
JobResult<FolderFindings> find_folders(const Tree& tree, const DupeOptions& options,
                                       const std::optional<GlobSet>& ignore, const std::vector<FileGroup>& groups,
                                       std::span<const uint32_t> group_of, const std::atomic<bool>& cancel,
                                       DupeCounters& counters);

}  // namespace qorv
