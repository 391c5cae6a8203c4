// What telling caches in use costs the system cleaner: one snapshot of the open and mapped files of every
// process of the user (taken once per measurement and per run), and asking it about each measured item.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/clean/sys_measure.h"

namespace {

using namespace qorv;

void BM_OpenFilesSnapshot(benchmark::State& state) {
    size_t files = 0;
    for (auto _ : state) {
        OpenFiles open = list_open_files(::geteuid());
        files = open.size();
        benchmark::DoNotOptimize(open.data());
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_OpenFilesSnapshot)->Unit(benchmark::kMillisecond);

// 500 app-caches items against a snapshot of 50,000 held files, none of them below an item.
void BM_ItemsAgainstSnapshot(benchmark::State& state) {
    OpenFiles open;
    for (int i = 0; i < 50000; ++i) open.push_back({"/usr/lib/x/lib" + std::to_string(i) + ".so", "p"});
    std::sort(open.begin(), open.end(), [](const OpenFile& a, const OpenFile& b) { return a.path < b.path; });
    SysTarget apps = sysclean::target("app-caches", SysCategory::AppCache, "App-Caches", "/nonexistent/cache",
                                      SysMode::PerEntry{{}}, {});
    std::vector<SysItem> items;
    for (int i = 0; i < 500; ++i) {
        std::string name = "app-" + std::to_string(i);
        items.push_back(sysclean::item(apps, "app-caches/" + name, name, "/nonexistent/cache/" + name,
                                       SysItemKind::ClearContents));
    }
    const RunningList running = std::vector<std::string>(300, "bash");
    for (auto _ : state)
        for (const SysItem& i : items) benchmark::DoNotOptimize(item_running(i, &apps, running, open));
}
BENCHMARK(BM_ItemsAgainstSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
