// Chart geometry on large synthetic trees: one folder with a million children, and a balanced tree of
// about a million nodes. Trees are built once, outside the timed loops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "core/layout.h"

namespace {

using namespace qorv;

constexpr float HALF_DEGREE = 0.008726646f;
constexpr uint32_t FLAT_CHILDREN = 1'000'000;
constexpr uint32_t FANOUT = 10;
constexpr uint32_t LEVELS = 6;  // 10 + 100 + ... + 10^6 nodes below the root

// Log-uniform sizes from 512 bytes to 64 GiB, a rough shape of real folders.
uint64_t random_size(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(std::log(512.0), std::log(64.0 * (1ull << 30)));
    return static_cast<uint64_t>(std::exp(u(rng)));
}

Tree start_tree() {
    Tree t = Tree::empty();
    t.names = "root";
    Node root;
    root.parent = 0;
    root.name_len = 4;
    t.nodes[0].first_child = 1;
    t.nodes[0].child_count = 1;
    t.nodes.push_back(root);
    return t;
}

void finish_root(Tree& t) {
    t.nodes[0].disk_bytes = t.nodes[1].disk_bytes;
    t.nodes[0].descendants = t.nodes[1].descendants + 1;
}

// Node 1 is a folder holding `n` files, in scanner order (largest first) or shuffled.
Tree flat_tree(uint32_t n, bool sorted) {
    // Zipf-like sizes plus noise, so that a few dozen children get segments and a few thousand get tiles.
    std::mt19937_64 rng(42);
    std::vector<uint64_t> sizes(n);
    for (uint32_t k = 0; k < n; ++k) sizes[k] = 1'000'000'000'000ull / (k + 1) + rng() % 4096;
    if (sorted) std::sort(sizes.begin(), sizes.end(), std::greater<>());
    else std::shuffle(sizes.begin(), sizes.end(), rng);
    Tree t = start_tree();
    t.nodes.reserve(n + 2);
    Node& root = t.nodes[1];
    root.first_child = 2;
    root.child_count = n;
    root.descendants = n;
    uint64_t sum = 0;
    for (uint64_t s : sizes) {
        Node f;
        f.disk_bytes = f.apparent_bytes = s;
        f.parent = 1;
        f.kind = static_cast<uint8_t>(Kind::File);
        t.nodes.push_back(f);
        sum += s;
    }
    t.nodes[1].disk_bytes = sum;
    t.files = n;
    t.dirs = 1;
    finish_root(t);
    return t;
}

// A complete FANOUT-ary tree of LEVELS levels below node 1: folders inside, files at the last level, ids
// breadth-first and every child range sorted largest first, as the scanner lays it out.
Tree balanced_tree() {
    // Implicit complete tree: node k has children k*F+1 .. k*F+F; index 0 is the root folder.
    uint64_t total = 1, level = 1;
    for (uint32_t l = 0; l < LEVELS; ++l) total += (level *= FANOUT);
    const uint64_t first_leaf = total - level;
    std::mt19937_64 rng(7);
    std::vector<uint64_t> size(total, 0);
    std::vector<uint32_t> below(total, 0);
    for (uint64_t k = first_leaf; k < total; ++k) size[k] = random_size(rng);
    for (uint64_t k = total; k-- > 1;) {
        const uint64_t p = (k - 1) / FANOUT;
        size[p] += size[k];
        below[p] += below[k] + 1;
    }

    Tree t = start_tree();
    t.nodes.reserve(total + 1);
    std::vector<uint64_t> implicit_of{0, 0};  // node id -> implicit index
    implicit_of.reserve(total + 1);
    t.nodes[1].disk_bytes = size[0];
    t.nodes[1].descendants = below[0];
    std::array<uint64_t, FANOUT> kids{};
    for (NodeId id = 1; id < t.size(); ++id) {
        const uint64_t k = implicit_of[id];
        if (k >= first_leaf) continue;
        for (uint32_t i = 0; i < FANOUT; ++i) kids[i] = k * FANOUT + 1 + i;
        std::stable_sort(kids.begin(), kids.end(), [&](uint64_t a, uint64_t b) { return size[a] > size[b]; });
        t.nodes[id].first_child = t.size();
        t.nodes[id].child_count = FANOUT;
        for (uint64_t c : kids) {
            Node n;
            n.disk_bytes = n.apparent_bytes = size[c];
            n.parent = id;
            n.descendants = below[c];
            n.kind = static_cast<uint8_t>(c >= first_leaf ? Kind::File : Kind::Dir);
            t.nodes.push_back(n);
            implicit_of.push_back(c);
            ++(c >= first_leaf ? t.files : t.dirs);
        }
    }
    ++t.dirs;
    finish_root(t);
    return t;
}

const Tree& flat_sorted() {
    static const Tree t = flat_tree(FLAT_CHILDREN, true);
    return t;
}
const Tree& flat_shuffled() {
    static const Tree t = flat_tree(FLAT_CHILDREN, false);
    return t;
}
const Tree& balanced() {
    static const Tree t = balanced_tree();
    return t;
}

const Tree& tree_for(int which) {
    switch (which) {
        case 0: return flat_sorted();
        case 1: return flat_shuffled();
        default: return balanced();
    }
}
const char* label_for(int which) {
    switch (which) {
        case 0: return "flat 1M sorted";
        case 1: return "flat 1M shuffled";
        default: return "balanced 1.1M";
    }
}

// Args: tree (0 flat sorted, 1 flat shuffled, 2 balanced), depth, min angle in thousandths of a degree.
void BM_Sunburst(benchmark::State& state) {
    const Tree& t = tree_for(static_cast<int>(state.range(0)));
    const auto depth = static_cast<uint8_t>(state.range(1));
    const float min_angle = static_cast<float>(state.range(2)) / 1000.0f * 0.017453292f;
    size_t arcs = 0;
    for (auto _ : state) {
        auto out = layout::sunburst(t, 1, depth, min_angle);
        arcs = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["arcs"] = static_cast<double>(arcs);
    state.SetLabel(label_for(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Sunburst)
    ->Args({0, 6, 500})
    ->Args({1, 6, 500})
    ->Args({0, 6, 0})
    ->Args({2, 6, 500})
    ->Args({2, 10, 100})
    ->Args({2, 10, 0})
    ->Unit(benchmark::kMillisecond);

// Args: tree, width, height, min area (the chart passes 36).
void BM_Treemap(benchmark::State& state) {
    const Tree& t = tree_for(static_cast<int>(state.range(0)));
    layout::TreemapParams params;
    params.min_area = static_cast<float>(state.range(3));
    const auto w = static_cast<float>(state.range(1)), h = static_cast<float>(state.range(2));
    size_t tiles = 0;
    for (auto _ : state) {
        auto out = layout::treemap(t, 1, w, h, params);
        tiles = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    state.SetLabel(label_for(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Treemap)
    ->Args({0, 1200, 820, 36})
    ->Args({1, 1200, 820, 36})
    ->Args({0, 1200, 820, 0})
    ->Args({2, 1200, 820, 36})
    ->Args({2, 3840, 2160, 36})
    ->Unit(benchmark::kMillisecond);

// The full sorted child list, for comparison with the layouts' own selection.
void BM_SizedChildrenFlat(benchmark::State& state) {
    const Tree& t = tree_for(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto out = layout::sized_children(t.nodes, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(label_for(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SizedChildrenFlat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The memory floor: one pass summing the sizes of the flat folder's children.
void BM_ChildRangeSum(benchmark::State& state) {
    const Tree& t = flat_sorted();
    for (auto _ : state) {
        uint64_t sum = 0;
        t.for_each_child(1, [&](NodeId c) { sum += t.nodes[c].disk_bytes; });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ChildRangeSum)->Unit(benchmark::kMillisecond);

// One hit test per pointer move, on the densest layout of the balanced tree.
void BM_SunburstHit(benchmark::State& state) {
    const auto arcs = layout::sunburst(balanced(), 1, 10, 0.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> angle(-10.0f, 10.0f);
    std::uniform_int_distribution<int> ring(0, 7);
    std::vector<std::pair<uint8_t, float>> probes(4096);
    for (auto& p : probes) p = {static_cast<uint8_t>(ring(rng)), angle(rng)};
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = probes[i++ & 4095];
        benchmark::DoNotOptimize(layout::sunburst_hit(arcs, p.first, p.second));
    }
    state.counters["arcs"] = static_cast<double>(arcs.size());
}
BENCHMARK(BM_SunburstHit);

}  // namespace
