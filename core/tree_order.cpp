#include "core/tree_order.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <cstring>

#include "core/fs.h"

namespace qorv {
namespace {

// The walk in two levels, so that its subtrees are walked in parallel. The folders near the top go
// into the pieces in the order a single walk would number them, each subtree of bounded size in one
// piece in its place; once every piece has counted its folders, it numbers them from its first slot.
struct Piece {
    NodeId f;
    uint16_t depth;
    bool whole;          // the folder's subtree, else the folder alone
    uint32_t up;         // the piece of the parent folder
    uint32_t first = 0;  // slot of f
    uint32_t count = 1;  // slots taken
};

// A folder the walk has reached but not numbered yet.
struct Open {
    NodeId f;
    uint16_t depth;
    uint32_t up;
};

uint16_t deeper(uint16_t d) { return d == UINT16_MAX ? d : static_cast<uint16_t>(d + 1); }

// The folders above the cut one by one, each subtree below it one whole piece, in walk order.
std::vector<Piece> top_pieces(const Tree& tree, const SubtreeCut& cut) {
    std::vector<Piece> pieces;
    std::vector<Open> stack{{0, 0, 0}};
    while (!stack.empty()) {
        const Open o = stack.back();
        stack.pop_back();
        const auto at = static_cast<uint32_t>(pieces.size());
        const bool whole = o.f != 0 && cut.small(tree.nodes[o.f]);
        pieces.push_back({o.f, o.depth, whole, o.up});
        if (whole) continue;
        tree.for_each_child(o.f, [&](NodeId c) {
            if (tree.nodes[c].is_dir()) stack.push_back({c, deeper(o.depth), at});
        });
    }
    return pieces;
}

// The walk of one piece's subtree: put(slot, open) for each folder, the piece's own first. Returns the
// slots taken.
template <class Put>
uint32_t walk_piece(const Tree& tree, const Piece& pc, uint32_t up, std::vector<Open>& st, Put&& put) {
    uint32_t next = pc.first;
    st.assign(1, {pc.f, pc.depth, up});
    while (!st.empty()) {
        const Open o = st.back();
        st.pop_back();
        const uint32_t s = next++;
        put(s, o);
        tree.for_each_child(o.f, [&](NodeId c) {
            if (tree.nodes[c].is_dir()) st.push_back({c, deeper(o.depth), s});
        });
    }
    return next - pc.first;
}

template <class Pieces, class Body>
void each_piece(Pieces& pieces, Body&& body) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
        std::vector<Open> st;
        for (size_t i = r.begin(); i != r.end(); ++i) body(pieces[i], st);
    });
}

// Counts each whole piece's folders and gives every piece its first slot; returns the folder count.
size_t place_pieces(const Tree& tree, std::vector<Piece>& pieces) {
    each_piece(pieces, [&](Piece& pc, std::vector<Open>& st) {
        if (pc.whole) pc.count = walk_piece(tree, pc, 0, st, [](uint32_t, const Open&) {});
    });
    size_t folders = 0;
    for (Piece& pc : pieces) {
        pc.first = static_cast<uint32_t>(folders);
        folders += pc.count;
    }
    return folders;
}

// Folders in each subtree from each slot's parent slot: a folder's slot is above its parent's, so it is
// complete when reached. span must be zero.
void count_spans(const WorkArray<uint32_t>& up, WorkArray<uint32_t>& span) {
    for (size_t s = span.size(); s-- > 1;) {
        span[s] += 1;
        span[up[s]] += span[s];
    }
    span[0] += 1;
}

}  // namespace

void fill_on_pool(std::span<const PageFill> ranges) {
    constexpr size_t SLICE = 256 * 1024;
    std::vector<PageFill> slices;
    for (const PageFill& r : ranges)
        for (size_t off = 0; off < r.bytes; off += SLICE)
            slices.push_back({static_cast<char*>(r.at) + off, std::min(SLICE, r.bytes - off), r.byte});
    tbb::parallel_for(tbb::blocked_range<size_t>(0, slices.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            populate_pages(slices[i].at, slices[i].bytes);
            std::memset(slices[i].at, slices[i].byte, slices[i].bytes);
        }
    });
}

SubtreeCut::SubtreeCut(const Tree& tree) {
    const size_t tasks = static_cast<size_t>(tbb::this_task_arena::max_concurrency()) * 16;
    most = std::max<uint64_t>(tree.nodes[0].descendants / tasks, 1024);
}

FolderOrder number_folders(const Tree& tree, const SubtreeCut& cut, const AlongsideFills& alongside) {
    FolderOrder o;
    // The arrays are fresh memory, mapped in and first written on the pool (in slices, a task each)
    // while other work goes on, so that neither walk faults pages in one by one.
    tbb::task_group mapping;
    o.slot = WorkArray<uint32_t>(tree.nodes.size());
    mapping.run([&] {
        const PageFill slot[] = {{o.slot.data(), o.slot.bytes(), 0xFF}};
        fill_on_pool(slot);
    });

    std::vector<Piece> pieces = top_pieces(tree, cut);
    const size_t folders = place_pieces(tree, pieces);

    WorkArray<uint32_t> up(folders);  // per slot: the parent folder's slot
    o.order = WorkArray<NodeId>(folders);
    o.depth = WorkArray<uint16_t>(folders);
    o.span = WorkArray<uint32_t>(folders);
    std::vector<PageFill> later{{o.span.data(), o.span.bytes(), 0}};
    if (alongside)
        for (const PageFill& f : alongside(folders)) later.push_back(f);
    const PageFill now[] = {{o.order.data(), o.order.bytes(), 0},
                            {o.depth.data(), o.depth.bytes(), 0},
                            {up.data(), up.bytes(), 0}};
    fill_on_pool(now);
    mapping.wait();
    mapping.run([&] { fill_on_pool(later); });
    each_piece(pieces, [&](const Piece& pc, std::vector<Open>& st) {
        auto put = [&](uint32_t s, const Open& open) {
            o.slot[open.f] = s;
            o.order[s] = open.f;
            o.depth[s] = open.depth;
            up[s] = open.up;
        };
        const uint32_t parent = pc.f == 0 ? 0 : pieces[pc.up].first;
        if (pc.whole)
            walk_piece(tree, pc, parent, st, put);
        else
            put(pc.first, {pc.f, pc.depth, parent});  // its child folders are pieces of their own
    });
    std::vector<Piece>().swap(pieces);
    mapping.wait();

    count_spans(up, o.span);
    return o;
}

}  // namespace qorv
