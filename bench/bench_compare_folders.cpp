// Comparing two folders of 6,000 files each: a third the same at the same path, some changed, moved or
// on one side only. The files are small enough to be hashed, as in a comparison without a report, so the
// time is the entry lists, the reads from the page cache and the matching of moved files by content.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/dupes/diff.h"
#include "support/env.h"
#include "support/scanned.h"

namespace {

using namespace qorv;
using namespace qorv::testing;

constexpr int FILES = 6000;
constexpr int PER_FOLDER = 100;
constexpr size_t FILE_BYTES = 512;

struct Fixture {
    TempDir dir;
    std::shared_ptr<const Tree> tree;
    NodeId a = 0, b = 0;

    Fixture() {
        auto at = [](const char* side, int i, const char* suffix = "") {
            return std::string(side) + "/d" + std::to_string(i / PER_FOLDER) + "/f" + std::to_string(i) + suffix;
        };
        for (int i = 0; i < FILES; ++i) {
            const char seed = static_cast<char>(i);
            const std::string body = content(FILE_BYTES, seed) + std::to_string(i);
            dir.write(at("a", i), body);
            switch (i % 6) {
                case 0: case 1: dir.write(at("b", i), body); break;                         // same
                case 2: dir.write(at("b", i), body + "x"); break;                           // different size
                case 3: dir.write(at("b", i), std::string(body).replace(0, 1, "#")); break; // same size, changed
                case 4: dir.write(at("b", i, ".moved"), body); break;                       // moved
                default: dir.write(at("b", i, ".new"), body + "new"); break;                // only a, only b
            }
        }
        tree = std::make_shared<const Tree>(scan_folder(dir.str()));
        a = node_at(*tree, dir.str("a"));
        b = node_at(*tree, dir.str("b"));
    }
};

void BM_CompareFolders(benchmark::State& state) {
    static Fixture fx;
    const DupeReport report;
    for (auto _ : state) {
        auto prepared = FolderCompare::prepare(fx.tree, report, fx.a, fx.b, DupeOptions{});
        if (!prepared) {
            state.SkipWithError(prepared.error().text().c_str());
            return;
        }
        auto diff = std::move(prepared).value().run(nullptr);
        if (!diff) {
            state.SkipWithError("comparison failed");
            return;
        }
        benchmark::DoNotOptimize(diff->same_files);
    }
}
BENCHMARK(BM_CompareFolders)->Unit(benchmark::kMillisecond);

}  // namespace
