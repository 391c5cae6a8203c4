// Reading a work tree's index file without Git: the checksum and the entry walk, per entry, for the
// sizes of a small project and of a large monorepo.
#include <benchmark/benchmark.h>

#include <string>

#include "core/clean/git_index.h"
#include "core/clean/sha1.h"

namespace {

void put32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A version 2 index of n files "src/dirK/fileN.ext", sorted as Git writes them.
std::string make_index(uint32_t n) {
    std::string d = "DIRC";
    put32(d, 2);
    put32(d, n);
    for (uint32_t i = 0; i < n; ++i) {
        char name[64];
        const int len = std::snprintf(name, sizeof name, "src/dir%04u/file%06u.rs", i / 100, i);
        const size_t start = d.size();
        for (int k = 0; k < 6; ++k) put32(d, 0);
        put32(d, 0100644);
        for (int k = 0; k < 3; ++k) put32(d, 0);
        d.append(20, '\x11');
        d.push_back(static_cast<char>(len >> 8));
        d.push_back(static_cast<char>(len & 0xff));
        d.append(name, static_cast<size_t>(len));
        const size_t entry = (62 + static_cast<size_t>(len) + 8) & ~size_t{7};
        d.append(entry - (d.size() - start), '\0');
    }
    auto sum = qorv::Sha1::of(d);
    d.append(reinterpret_cast<const char*>(sum.data()), sum.size());
    return d;
}

void BM_ParseIndex(benchmark::State& state) {
    const std::string index = make_index(static_cast<uint32_t>(state.range(0)));
    size_t seen = 0;
    for (auto _ : state) {
        auto r = qorv::cleaner::parse_index(index, [&](const qorv::cleaner::IndexEntry& e) { seen += e.path.size(); });
        if (r != qorv::cleaner::IndexParse::Ok) state.SkipWithError("index not read");
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * index.size()));
}
BENCHMARK(BM_ParseIndex)->Arg(100)->Arg(10000)->Arg(500000);

}  // namespace
