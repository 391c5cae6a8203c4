// The folders of a tree numbered in walk order (the pre-order of one walk from node 0 that takes child
// folders last first), numbered by walks of bounded subtrees in parallel, and the fresh working arrays
// such a numbering indexes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/tree.h"

namespace qorv {

// A fixed-length array whose memory is left untouched until someone writes it. Fresh pages are most
// of a pass's cost over a large tree when one thread faults them in; number_folders maps its arrays in
// and first writes them on the pool's threads instead.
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

// A range of fresh memory and the byte its first write fills it with.
struct PageFill {
    void* at;
    size_t bytes;
    int byte;
};

// Maps the ranges in and writes them once on the calling pool, a slice per task: one thread faulting
// fresh pages in costs far more than the work that then uses them.
void fill_on_pool(std::span<const PageFill> ranges);

// Where a parallel pass over the folders cuts the tree into tasks: a folder whose subtree, or whose
// subtree without its own entries, holds at most `most` nodes is small enough to be one task's work.
// `most` is the tree's share of 16 tasks per thread of the calling pool, at least 1024 nodes.
struct SubtreeCut {
    explicit SubtreeCut(const Tree& tree);  // the tree has node 0
    bool small(const Node& folder) const {
        return folder.descendants <= most ||
               folder.descendants - std::min(folder.descendants, folder.child_count) <= most;
    }
    uint64_t most = 0;
};

// The walk order of the folders below and including node 0. In pre-order every subtree is one run of
// slots, its folder first.
struct FolderOrder {
    WorkArray<NodeId> order;    // per slot: the folder; pre-order from node 0, child folders last first
    WorkArray<uint32_t> slot;   // per node: the folder's position in order; NO_NODE for other nodes
    WorkArray<uint32_t> span;   // per slot: folders in the subtree, the folder included (slots s to s + span - 1)
    WorkArray<uint16_t> depth;  // per slot; saturating at 65535

    // By folder NodeId; the node must be a folder reached by the walk.
    uint16_t depth_of(NodeId f) const { return depth[slot[f]]; }
};

// Per-slot arrays a caller wants mapped in while the folders are numbered, given the folder count.
using AlongsideFills = std::function<std::vector<PageFill>(size_t folders)>;

// Numbers the folders of a tree holding node 0 on the calling pool: exactly the single walk's numbering,
// as a walk takes a subtree whole once it enters it. Once the folders are counted, `alongside` may make
// the caller's own per-slot arrays; the ranges it returns are mapped in and filled on the pool while
// the numbering walks run. Cost: two passes over the folders, each in parallel.
FolderOrder number_folders(const Tree& tree, const SubtreeCut& cut, const AlongsideFills& alongside = {});

}  // namespace qorv
