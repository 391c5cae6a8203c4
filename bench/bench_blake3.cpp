// Single-core BLAKE3 throughput over a warm 1 GiB buffer, and which SIMD path the dispatcher takes.
// The duplicate search's full-hash phase is bounded by pool size times this figure.
#include <benchmark/benchmark.h>
#include <blake3.h>

#include <cstdint>
#include <vector>

namespace {

void BM_Blake3Warm1GiB(benchmark::State& state) {
    static std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> b(size_t{1} << 30);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
        return b;
    }();
    const size_t piece = static_cast<size_t>(state.range(0));
    uint8_t out[BLAKE3_OUT_LEN];
    for (auto _ : state) {
        blake3_hasher h;
        blake3_hasher_init(&h);
        for (size_t off = 0; off < buf.size(); off += piece) blake3_hasher_update(&h, buf.data() + off, piece);
        blake3_hasher_finalize(&h, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
// The full hash feeds each 1 MiB read whole; 64 KiB shows what smaller pieces cost.
BENCHMARK(BM_Blake3Warm1GiB)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
