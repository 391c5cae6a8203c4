// What telling entries in use costs the system cleaner: one snapshot of what the user's processes use (taken
// once per measurement and per run), and looking out for its identities while a walk measures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/clean/remove.h"
#include "core/clean/sys_measure.h"
#include "core/fs.h"
#include "support/user_child.h"

namespace {

using namespace qorv;
namespace fs = std::filesystem;

void BM_InUseSnapshot(benchmark::State& state) {
    size_t ids = 0;
    for (auto _ : state) {
        InUse use = take_in_use(::geteuid());
        ids = use.ids.size();
        benchmark::DoNotOptimize(use.ids.data());
    }
    state.counters["ids"] = static_cast<double>(ids);
}
BENCHMARK(BM_InUseSnapshot)->Unit(benchmark::kMillisecond);

// A fresh folder for the fixtures, removed at the end.
struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "qorv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// 250 processes of this user holding 200 files open each: 50,000 open files, besides what the machine runs.
void BM_InUseSnapshot250Processes(benchmark::State& state) {
    constexpr int PROCESSES = 250, HELD = 200, FILES = 1000;
    Scratch dir;
    std::vector<std::string> files;
    for (int i = 0; i < FILES; ++i) {
        files.push_back(dir.path + "/f" + std::to_string(i));
        ::close(::open(files.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    std::vector<std::unique_ptr<qorv::testing::UserChild>> children;
    for (int p = 0; p < PROCESSES; ++p)
        children.push_back(std::make_unique<qorv::testing::UserChild>("qorv-holder", [&, p] {
            for (int i = 0; i < HELD; ++i) ::open(files[static_cast<size_t>((p * HELD + i) % FILES)].c_str(), O_RDONLY);
        }));
    size_t ids = 0;
    for (auto _ : state) {
        InUse use = take_in_use(::geteuid());
        ids = use.ids.size();
        benchmark::DoNotOptimize(use.ids.data());
    }
    state.counters["processes"] = static_cast<double>(children.size());
    state.counters["ids"] = static_cast<double>(ids);
}
BENCHMARK(BM_InUseSnapshot250Processes)->Unit(benchmark::kMillisecond)->Iterations(5);

// A cache of 20,000 files measured with and without 50,000 identities to look out for, none of them in it.
void BM_WalkWithWatch(benchmark::State& state) {
    Scratch dir;
    for (int d = 0; d < 200; ++d) {
        const std::string sub = dir.path + "/d" + std::to_string(d);
        ::mkdir(sub.c_str(), 0755);
        for (int i = 0; i < 100; ++i)
            ::close(::open((sub + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    WatchIds watch;
    for (uint64_t i = 0; i < 50000; ++i) watch.push_back({1, 1'000'000'000 + i});
    const bool with = state.range(0) != 0;
    for (auto _ : state) {
        auto size = dir_size(dir.path, nullptr, with ? &watch : nullptr);
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_WalkWithWatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What deleting for good through a private name costs per entry: 10,000 files of a folder removed as they
// are (Arg 0), each set aside under its private name first and removed by it (Arg 1), and the same with the
// kernel asked whether each file is open, as the run does: its lease taken and given up before the rename,
// and held while it is unlinked (Arg 2).
void BM_RemoveThroughPrivateName(benchmark::State& state) {
    constexpr int FILES = 10000;
    const bool aside = state.range(0) != 0;
    const bool leases = state.range(0) == 2;
    for (auto _ : state) {
        state.PauseTiming();
        Scratch dir;
        std::vector<std::string> names;
        for (int i = 0; i < FILES; ++i) {
            names.push_back("f" + std::to_string(i));
            ::close(::open((dir.path + "/" + names.back()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
        UniqueFd fd = open_dir_nofollow(dir.path).value_or({});
        struct stat st;
        ::fstat(fd.get(), &st);
        const RemoveLimits limits{st.st_dev, ::geteuid(), leases};
        state.ResumeTiming();
        for (const std::string& n : names) {
            if (!aside) {
                benchmark::DoNotOptimize(remove_entry(fd.get(), n.c_str(), limits));
                continue;
            }
            if (leases) benchmark::DoNotOptimize(tree_facts(fd.get(), n.c_str(), ::geteuid(), nullptr, true));
            auto e = set_aside(fd.get(), n);
            if (!e) continue;
            benchmark::DoNotOptimize(aside_facts(fd.get(), *e, ::geteuid(), nullptr));
            benchmark::DoNotOptimize(remove_entry(fd.get(), e->aside.c_str(), limits, &e->id));
        }
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_RemoveThroughPrivateName)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
