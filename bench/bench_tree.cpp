// Tree changes on a scan-sized tree: removing and grafting a 100k-node folder in a 2M-node tree, and the
// copy-on-write copy that precedes every change. Each change works on a fresh copy made with the clock paused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/tree.h"

namespace {

using namespace qorv;

struct Level {
    uint32_t dirs = 0;
    uint32_t files = 0;
};

constexpr uint64_t BLOCK = 4096;
constexpr uint32_t ERROR_EVERY = 20'000;  // a few unreadable files, so dropping errors has work to do

// Appending rather than operator+ sidesteps a false -Wrestrict of GCC 12 at -O3.
std::string numbered(const char* prefix, uint32_t i, const char* suffix) {
    std::string s(prefix);
    s += std::to_string(i);
    s += suffix;
    return s;
}

// A single-root tree laid out as the scanner does: breadth-first ids, each directory's children contiguous,
// folders before files (they are larger here), sums and descendant counts filled bottom-up.
Tree make_tree(const std::string& root, const std::vector<Level>& shape, uint32_t error_every = ERROR_EVERY) {
    Tree t = Tree::empty();
    auto add = [&](NodeId parent, const std::string& name, Kind kind, uint64_t disk, uint64_t apparent) {
        Node n;
        n.parent = parent;
        n.name_offset = static_cast<uint32_t>(t.names.size());
        n.name_len = static_cast<uint16_t>(name.size());
        n.kind = static_cast<uint8_t>(kind);
        n.disk_bytes = disk;
        n.apparent_bytes = apparent;
        t.names += name;
        t.nodes.push_back(n);
        (kind == Kind::Dir ? t.dirs : t.files)++;
    };
    t.nodes[0].first_child = 1;
    t.nodes[0].child_count = 1;
    add(0, root, Kind::Dir, BLOCK, 0);
    std::vector<uint32_t> depth{0, 0};
    for (NodeId id = 1; id < t.size(); ++id) {
        if (!t.node(id).is_dir() || depth[id] >= shape.size()) continue;
        const Level level = shape[depth[id]];
        const NodeId first = t.size();
        for (uint32_t i = 0; i < level.dirs; ++i) add(id, numbered("d", i, ""), Kind::Dir, BLOCK, 0);
        for (uint32_t i = 0; i < level.files; ++i) {
            const uint64_t disk = BLOCK * (level.files - i);
            add(id, numbered("f", i, ".dat"), Kind::File, disk, disk - 100);
        }
        t.nodes[id].first_child = level.dirs + level.files ? first : 0;
        t.nodes[id].child_count = level.dirs + level.files;
        depth.resize(t.size(), depth[id] + 1);
    }
    for (NodeId id = t.size(); id-- > 1;) {
        Node& p = t.nodes[t.node(id).parent];
        p.disk_bytes += t.node(id).disk_bytes;
        p.apparent_bytes += t.node(id).apparent_bytes;
        p.descendants += t.node(id).descendants + 1;
        if (!t.node(id).is_dir() && id % error_every == 0) {
            t.nodes[id].flags |= UNREADABLE;
            t.errors.push_back(NodeError{id, ErrorKind::PermissionDenied});
        }
    }
    std::reverse(t.errors.begin(), t.errors.end());
    t.error_count = t.errors.size();
    return t;
}

// 20 top folders of 100,101 nodes each: 100 folders, 1,000 folders, 99,000 files.
const std::vector<Level> FOLDER_SHAPE{{100, 0}, {10, 0}, {0, 99}};

const Tree& big_tree() {
    static const Tree t = [] {
        std::vector<Level> shape{{20, 0}};
        shape.insert(shape.end(), FOLDER_SHAPE.begin(), FOLDER_SHAPE.end());
        return make_tree("/data", shape);
    }();
    return t;
}

// A rescan of /data/d0 (node 2) that finds the same contents.
const Tree& fresh_folder() {
    static const Tree t = make_tree("/data/d0", FOLDER_SHAPE);
    return t;
}

constexpr NodeId TARGET = 2;

void report_sizes(benchmark::State& state) {
    state.counters["nodes"] = static_cast<double>(big_tree().size());
    state.counters["subtree"] = static_cast<double>(big_tree().node(TARGET).descendants + 1);
}

void BM_CopyTree(benchmark::State& state) {
    const Tree& base = big_tree();
    std::optional<Tree> copy;
    for (auto _ : state) {
        copy.emplace(base);
        benchmark::DoNotOptimize(copy->nodes.data());
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(base.nodes.size() * sizeof(Node) + base.names.size()));
    report_sizes(state);
}
BENCHMARK(BM_CopyTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Remove(benchmark::State& state) {
    const Tree& base = big_tree();
    std::optional<Tree> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy.emplace(base);
        state.ResumeTiming();
        copy->remove(TARGET);
        benchmark::DoNotOptimize(copy->nodes[0].descendants);
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    report_sizes(state);
}
BENCHMARK(BM_Remove)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(40);

// A large move in a tree with many unreadable entries: 2,000 files spread over the tree leave it, in a
// tree where one file in 20 could not be read (some 100,000 errors). arg 0: one Tree::remove a file, as
// a caller removing them one by one does; arg 1: one Tree::remove of the whole list, as a move ends.
void BM_RemoveManyWithErrors(benchmark::State& state) {
    static const Tree base = [] {
        std::vector<Level> shape{{20, 0}};
        shape.insert(shape.end(), FOLDER_SHAPE.begin(), FOLDER_SHAPE.end());
        return make_tree("/data", shape, 20);
    }();
    std::vector<NodeId> files;
    for (NodeId id = base.size() - 1; id > 997 && files.size() < 2000; id -= 997)
        if (!base.node(id).is_dir()) files.push_back(id);
    std::optional<Tree> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy.emplace(base);
        state.ResumeTiming();
        if (state.range(0)) {
            copy->remove(files);
        } else {
            for (NodeId id : files) copy->remove(id);
        }
        benchmark::DoNotOptimize(copy->nodes[0].descendants);
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    state.counters["errors"] = static_cast<double>(base.errors.size());
    state.counters["removed"] = static_cast<double>(files.size());
}
BENCHMARK(BM_RemoveManyWithErrors)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// arg 0: the copy is exact-sized, as a copy-on-write copy is, so the graft grows the arrays;
// arg 1: room reserved beforehand, which leaves the graft's own work.
// Times the graft alone onto copies of `base` that `copy_of` makes with the clock paused.
template <class CopyOf>
void time_grafts(benchmark::State& state, const Tree& base, const Tree& fresh, CopyOf copy_of) {
    std::optional<Tree> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy.emplace(copy_of());
        state.ResumeTiming();
        auto err = copy->replace_subtree(TARGET, fresh, {}, [](const Tree&, NodeId) { return NameState{}; });
        benchmark::DoNotOptimize(err);
        state.PauseTiming();
        if (err || copy->node(0).descendants != base.node(0).descendants) state.SkipWithError("graft failed");
        copy.reset();
        state.ResumeTiming();
    }
    report_sizes(state);
}

void BM_ReplaceSubtree(benchmark::State& state) {
    const Tree& base = big_tree();
    const Tree& fresh = fresh_folder();
    time_grafts(state, base, fresh, [&] {
        Tree t = base;
        if (state.range(0)) {
            t.nodes.reserve(base.nodes.size() + fresh.nodes.size());
            t.names.reserve(base.names.size() + fresh.names.size());
        }
        return t;
    });
}
BENCHMARK(BM_ReplaceSubtree)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(40);

// The graft of a scanned tree, which records identities: arg 0 with no file linked more than once, so
// only the grafted part is looked at; arg 1 with one file of the rescanned folder linked from outside it,
// which takes a pass over the identities of the whole tree to find the other name.
void BM_ReplaceSubtreeLinked(benchmark::State& state) {
    constexpr uint64_t DEV = 1, FRESH_INOS = 10'000'000;
    auto with_idents = [](Tree t, uint64_t first_ino) {
        t.idents.resize(t.size());
        for (NodeId id = 1; id < t.size(); ++id) t.idents[id] = NodeIdent::of(first_ino + id, 0);
        t.scan_roots = {ScanRoot{1, DEV, std::string(t.name(1))}};
        return t;
    };
    static const Tree fresh_linked = with_idents(fresh_folder(), FRESH_INOS);
    Tree base = with_idents(big_tree(), 0);
    const NodeId inside = fresh_linked.size() - 1;             // a file of the rescanned folder
    const NodeId outside = base.size() - 1;                    // a file in the last top folder
    if (state.range(0)) {
        base.idents[outside] = fresh_linked.idents[inside];
        base.nodes[outside].flags |= HARDLINK_COUNTED;
    }
    Tree fresh = fresh_linked;
    if (state.range(0)) fresh.linked = {LinkedInode{DEV, fresh.idents[inside].ino()}};
    time_grafts(state, base, fresh, [&] { return base.copy_for_graft(fresh); });
}
BENCHMARK(BM_ReplaceSubtreeLinked)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(40);

// The whole change as a holder makes it: copy-on-write copy, then graft.
// arg 0: a plain copy; arg 1: Tree::copy_for_graft, which leaves room for the grafted part.
void BM_CopyAndReplace(benchmark::State& state) {
    const Tree& base = big_tree();
    const Tree& fresh = fresh_folder();
    std::optional<Tree> copy;
    for (auto _ : state) {
        if (state.range(0))
            copy.emplace(base.copy_for_graft(fresh));
        else
            copy.emplace(base);
        auto err = copy->replace_subtree(TARGET, fresh, {}, [](const Tree&, NodeId) { return NameState{}; });
        benchmark::DoNotOptimize(err);
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    report_sizes(state);
}
BENCHMARK(BM_CopyAndReplace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace
