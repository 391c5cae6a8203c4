// Running a child the way the engine's checks do: its start and exit, a captured megabyte, the first byte
// of an endless output, and a failing child whose standard error is kept. Mostly the kernel's fork and
// exec; what is ours is the polling, the reads and the reaping. Timed by the clock on the wall, since the
// parent mostly waits.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/clean/process.h"

namespace {

using namespace qorv::process;

void run_case(benchmark::State& state, Command cmd, Outcome want) {
    for (auto _ : state) {
        RunResult r = run(cmd);
        if (r.outcome != want) {
            state.SkipWithError("unexpected outcome");
            return;
        }
        benchmark::DoNotOptimize(r.output.data());
    }
}

void BM_RunStatus(benchmark::State& state) {
    Command cmd;
    cmd.argv = {"true"};
    run_case(state, cmd, Outcome::Exited);
}
BENCHMARK(BM_RunStatus)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RunCapture(benchmark::State& state) {
    Command cmd;
    cmd.argv = {"head", "-c", "1048576", "/dev/zero"};
    cmd.mode = Mode::Capture;
    run_case(state, cmd, Outcome::Exited);
}
BENCHMARK(BM_RunCapture)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RunFirstByte(benchmark::State& state) {
    Command cmd;
    cmd.argv = {"yes"};
    cmd.mode = Mode::FirstByte;
    run_case(state, cmd, Outcome::Ended);
}
BENCHMARK(BM_RunFirstByte)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RunErrors(benchmark::State& state) {
    Command cmd;
    cmd.argv = {"sh", "-c", "echo failed >&2; exit 3"};
    cmd.errors_cap = 4096;
    run_case(state, cmd, Outcome::Exited);
}
BENCHMARK(BM_RunErrors)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
