// The storage view's work per focus change on large synthetic trees: relayout (sunburst segments
// and category totals) and the largest-items list for a folder of a million children and for a
// balanced tree of two million nodes, and the copy a change makes of a shared tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "gui/app/storage/list.h"
#include "gui/app/state.h"
#include "gui/app/storage/mode_state.h"

namespace {

using namespace qorv;

constexpr uint32_t FLAT_CHILDREN = 1'000'000;
constexpr uint32_t FANOUT = 11;
constexpr uint32_t LEVELS = 6;  // 11 + 121 + ... + 11^6: about 1.95 million nodes below the root

const char* const EXTENSIONS[] = {".mp4", ".flac", ".jpg", ".zip", ".so", ".pdf", ".dat", ""};

void add_node(Tree& t, NodeId parent, Kind kind, uint64_t bytes, const std::string& name) {
    Node n;
    n.parent = parent;
    n.kind = static_cast<uint8_t>(kind);
    n.disk_bytes = n.apparent_bytes = bytes;
    n.name_offset = static_cast<uint32_t>(t.names.size());
    n.name_len = static_cast<uint16_t>(name.size());
    t.names += name;
    t.nodes.push_back(n);
    (kind == Kind::Dir ? t.dirs : t.files) += 1;
}

// Sums sizes and descendant counts bottom-up; children always have larger ids than their parent.
void finish(Tree& t) {
    for (NodeId id = t.size(); id-- > 1;) {
        Node& p = t.nodes[t.nodes[id].parent];
        p.descendants += t.nodes[id].descendants + 1;
        if (p.is_dir() && t.nodes[id].parent != 0) {
            p.disk_bytes += t.nodes[id].disk_bytes;
            p.apparent_bytes += t.nodes[id].apparent_bytes;
        }
    }
    t.nodes[0].disk_bytes = t.nodes[1].disk_bytes;
    t.nodes[0].apparent_bytes = t.nodes[1].apparent_bytes;
}

Tree start_tree() {
    Tree t = Tree::empty();
    t.nodes[0].first_child = 1;
    t.nodes[0].child_count = 1;
    add_node(t, 0, Kind::Dir, 0, "/bench");
    return t;
}

// One folder of n files in scanner order: Zipf-like sizes, largest first.
std::shared_ptr<const Tree> flat_tree(uint32_t n) {
    std::mt19937_64 rng(7);
    std::vector<uint64_t> sizes(n);
    for (uint32_t k = 0; k < n; ++k) sizes[k] = 1'000'000'000'000ull / (k + 1) + rng() % 4096;
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    Tree t = start_tree();
    t.nodes.reserve(n + 2);
    t.nodes[1].first_child = 2;
    t.nodes[1].child_count = n;
    for (uint32_t k = 0; k < n; ++k)
        add_node(t, 1, Kind::File, sizes[k], "file" + std::to_string(k) + EXTENSIONS[k % 8]);
    finish(t);
    return std::make_shared<const Tree>(std::move(t));
}

// FANOUT children per folder, LEVELS deep, breadth-first ids; the last level holds files.
std::shared_ptr<const Tree> balanced_tree() {
    std::mt19937_64 rng(11);
    Tree t = start_tree();
    std::vector<NodeId> level{1};
    for (uint32_t depth = 1; depth <= LEVELS; ++depth) {
        std::vector<NodeId> next;
        next.reserve(level.size() * FANOUT);
        const bool leaves = depth == LEVELS;
        for (NodeId parent : level) {
            t.nodes[parent].first_child = t.size();
            t.nodes[parent].child_count = FANOUT;
            std::vector<uint64_t> sizes(FANOUT);
            for (auto& s : sizes) s = leaves ? 4096 + rng() % (1u << 24) : 0;
            std::sort(sizes.begin(), sizes.end(), std::greater<>());
            for (uint32_t k = 0; k < FANOUT; ++k) {
                next.push_back(t.size());
                add_node(t, parent, leaves ? Kind::File : Kind::Dir, sizes[k],
                         (leaves ? "f" : "d") + std::to_string(k) + (leaves ? EXTENSIONS[k % 8] : ""));
            }
        }
        level = std::move(next);
    }
    finish(t);
    return std::make_shared<const Tree>(std::move(t));
}

const std::shared_ptr<const Tree>& flat() {
    static const auto t = flat_tree(FLAT_CHILDREN);
    return t;
}
const std::shared_ptr<const Tree>& balanced() {
    static const auto t = balanced_tree();
    return t;
}

Ready ready_for(const std::shared_ptr<const Tree>& t) { return Ready::from_scan(t, {"/bench"}, {}); }

void BM_RelayoutFlat(benchmark::State& state) {
    Ready r = ready_for(flat());
    for (auto _ : state) {
        r.relayout();
        benchmark::DoNotOptimize(chart_of(r).arcs.data());
    }
    state.counters["arcs"] = static_cast<double>(chart_of(r).arcs.size());
}
BENCHMARK(BM_RelayoutFlat)->Unit(benchmark::kMillisecond);

void BM_ListFlat(benchmark::State& state) {
    Ready r = ready_for(flat());
    TileCache tiles;
    for (auto _ : state) {
        ListModel m = list_model(r, tiles, false);
        benchmark::DoNotOptimize(m.rows.data());
    }
}
BENCHMARK(BM_ListFlat)->Unit(benchmark::kMillisecond);

// What a click into the million-child folder costs before the next frame.
void BM_RelayoutAndListFlat(benchmark::State& state) {
    Ready r = ready_for(flat());
    TileCache tiles;
    for (auto _ : state) {
        r.relayout();
        ListModel m = list_model(r, tiles, false);
        benchmark::DoNotOptimize(m.rows.data());
    }
}
BENCHMARK(BM_RelayoutAndListFlat)->Unit(benchmark::kMillisecond);

// The same folder after a graft left its children out of size order: the list must sort.
void BM_ListFlatUnsorted(benchmark::State& state) {
    auto copy = std::make_shared<Tree>(*flat());
    std::mt19937_64 rng(3);
    for (NodeId c = 2; c < copy->size(); ++c) copy->nodes[c].disk_bytes = rng() % 1'000'000;
    Ready r = ready_for(copy);
    TileCache tiles;
    for (auto _ : state) {
        ListModel m = list_model(r, tiles, false);
        benchmark::DoNotOptimize(m.rows.data());
    }
}
BENCHMARK(BM_ListFlatUnsorted)->Unit(benchmark::kMillisecond);

void BM_RelayoutAndListBalanced(benchmark::State& state) {
    Ready r = ready_for(balanced());
    TileCache tiles;
    for (auto _ : state) {
        r.relayout();
        ListModel m = list_model(r, tiles, false);
        benchmark::DoNotOptimize(m.rows.data());
    }
    state.counters["nodes"] = static_cast<double>(r.scan.tree->size());
    state.counters["arcs"] = static_cast<double>(chart_of(r).arcs.size());
}
BENCHMARK(BM_RelayoutAndListBalanced)->Unit(benchmark::kMillisecond);

// The deep copy a trash or rescan makes while a background job still holds the tree.
void BM_CopyOnWriteBalanced(benchmark::State& state) {
    Ready r = ready_for(balanced());
    for (auto _ : state) {
        std::shared_ptr<const Tree> held = r.scan.tree;
        Tree& t = r.tree_mut();
        benchmark::DoNotOptimize(&t);
        state.PauseTiming();
        r.scan.tree = balanced();
        held.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(r.scan.tree->size());
}
BENCHMARK(BM_CopyOnWriteBalanced)->Unit(benchmark::kMillisecond);

}  // namespace
