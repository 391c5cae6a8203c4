// The end of a large move to the trash on the window's thread: 1,000, 10,000 and 100,000 files
// removed from the tree at once (focus rule, copy-on-write, removal, forgotten findings, new layout),
// and the end of an "All but one" run over one group of that many copies and one more (the removal
// with the duplicates' bookkeeping and the notes). Each iteration starts from a fresh state made with
// the clock paused; the tree is shared, as a painter may still hold it, so the copy is timed too.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/app/dupes/mode_state.h"
#include "gui/app/dupes/results.h"
#include "gui/app/dupes/trash.h"
#include "gui/app/i18n.h"
#include "gui/app/state.h"
#include "gui/app/upkeep.h"
#include "support/tree_builder.h"

namespace {

using namespace qorv;

constexpr uint32_t PER_FOLDER = 100;

// `files` files of 8 KiB, a hundred to a folder, two levels below the root.
std::shared_ptr<const Tree> tree_of(uint32_t files) {
    std::vector<testing::Entry> outer;
    for (uint32_t d = 0; d * PER_FOLDER < files; d += 10) {
        std::vector<testing::Entry> inner;
        for (uint32_t e = d; e < d + 10 && e * PER_FOLDER < files; ++e) {
            std::vector<testing::Entry> leaves;
            for (uint32_t f = e * PER_FOLDER; f < std::min(files, (e + 1) * PER_FOLDER); ++f)
                leaves.push_back(testing::file("copy" + std::to_string(f), 8192));
            inner.push_back(testing::dir("d" + std::to_string(e), std::move(leaves)));
        }
        outer.push_back(testing::dir("o" + std::to_string(d), std::move(inner)));
    }
    return std::make_shared<const Tree>(testing::build_tree({testing::dir("/bench", std::move(outer))}));
}

std::vector<NodeId> files_of(const Tree& tree) {
    std::vector<NodeId> out;
    for (NodeId n = 0; n < tree.size(); ++n)
        if (tree.node(n).node_kind() == Kind::File) out.push_back(n);
    return out;
}

std::shared_ptr<const Tree> cached_tree(uint32_t files) {
    static std::map<uint32_t, std::shared_ptr<const Tree>> made;
    auto at = made.find(files);
    if (at == made.end()) at = made.emplace(files, tree_of(files)).first;
    return at->second;
}

void BM_RemoveNodes(benchmark::State& state) {
    const auto tree = cached_tree(uint32_t(state.range(0)));
    const std::vector<NodeId> files = files_of(*tree);
    for (auto _ : state) {
        state.PauseTiming();
        Ready ready = Ready::from_scan(tree, {"/bench"}, std::chrono::seconds(1));
        state.ResumeTiming();
        benchmark::DoNotOptimize(remove_nodes(ready, files));
        state.PauseTiming();
        ready = Ready{};  // released untimed
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
}
BENCHMARK(BM_RemoveNodes)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One group of n + 1 copies; "All but one" ticked n of them and every one of those was moved.
void BM_FinishAllButOne(benchmark::State& state) {
    i18n::init("en");
    const uint32_t moved = uint32_t(state.range(0));
    const auto tree = cached_tree(moved + 1);
    FileGroup group;
    group.size = group.disk_size = 8192;
    for (NodeId n : files_of(*tree)) group.members.push_back({n, CopyClass::Standalone});
    for (auto _ : state) {
        state.PauseTiming();
        Ready ready = Ready::from_scan(tree, {"/bench"}, std::chrono::seconds(1));
        DupeReport report;
        report.files.push_back(group);
        ready.modes.mode = Mode::Dupes;
        ready.modes.state<DupeState>() = DupeResults::from_report(std::move(report), {}, *tree, 0.9, 0);
        auto& results = std::get<DupeResults>(ready.modes.state<DupeState>());
        keep_one_files(results, 0);
        results.trashing = true;
        TrashOutcomes outcomes{stamp_of(ready), false, {}};
        for (const Member& m : group.members)
            if (results.checked_files.count(m.node))
                outcomes.items.push_back(TrashOutcome{m.node, tree->path(m.node), 8192, Ok{}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(finish_dupe_trash(&ready, std::move(outcomes)));
        state.PauseTiming();
        ready = Ready{};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FinishAllButOne)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
