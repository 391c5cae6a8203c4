// The copy of a scan's blocks into its tree, alone: each iteration walks the folder into fresh blocks with
// the clock paused, then times the flatten of them on the scan's own crew.
//
//   QORV_BENCH_TREE=/tmp/qorv-bench-large build/bench/bench_flatten
//
// The folder is a make-tree.py preset (bench/common.sh builds them); without QORV_BENCH_TREE the benchmark
// is skipped.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/scan.h"
#include "core/scan/parts.h"
#include "core/scan/walk.h"

namespace {

using namespace qorv;

void BM_Flatten(benchmark::State& state) {
    const char* path = std::getenv("QORV_BENCH_TREE");
    if (path == nullptr || *path == '\0') {
        state.SkipWithError("set QORV_BENCH_TREE to a folder to walk");
        return;
    }
    scan::RootMeta root{scan_root_name(path), {}};
    if (::stat(path, &root.st) != 0) {
        state.SkipWithError("QORV_BENCH_TREE cannot be read");
        return;
    }
    root.given = path;
    root.resolved = root.path;
    const std::vector<scan::RootMeta> roots{root};
    auto excludes = Excludes::create({});
    const ScanLimits limits;
    scan::Crew crew(ScanPool::available_processors(), "qorv-scan");
    uint64_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto blocks = std::make_unique<scan::Blocks>();
        std::vector<scan::Tmp> recs(1);
        uint64_t name_bytes = 0;
        {
            scan::Ctx ctx(*blocks, *excludes, std::make_shared<std::atomic<bool>>(false), limits, 1024);
            scan::walk(ctx, roots, recs, crew);
            name_bytes = ctx.name_bytes.load();
        }
        scan::Tmp top;
        scan::DirData* d = blocks->make(0, 1, root.path.size());
        top.data = d;
        recs[0].name_offset = 0;
        recs[0].name_len = static_cast<uint16_t>(root.path.size());
        std::memcpy(d->names(), root.path.data(), root.path.size());
        d->children()[0] = recs[0];
        scan::finish_dir(top);
        state.ResumeTiming();
        Tree t = scan::flatten(top, *blocks, limits, name_bytes + root.path.size(), crew);
        state.PauseTiming();
        entries = t.size() - 1;
        blocks.reset();
        t = Tree{};
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
