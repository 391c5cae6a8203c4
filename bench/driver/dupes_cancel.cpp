// qorv-bench dupes_cancel DELAY_MS PATH...   scans the paths, starts the duplicate search with the
//   built-in options, asks it to stop after DELAY_MS and prints one JSON object:
//   {"delay_ms","finished_before_cancel","phase","cancel_to_end_ms","cancel_cpu"}. The window's Cancel
//   returns to the idle screen at once; this is how long the detached worker and its pool keep going.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/driver/driver.h"
#include "core/config.h"
#include "core/dupes/search.h"

namespace {

int run_dupes_cancel(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    const long delay = std::strtol(args[0].c_str(), nullptr, 10);
    auto tree = std::make_shared<qorv::Tree>();
    double scan_wall = 0;
    if (!qorv::bench::scan_paths({args.begin() + 1, args.end()}, *tree, scan_wall)) return 1;
    auto started = qorv::start_dupe_search(tree, qorv::Config{}.dupe_options());
    if (!started.ok()) {
        std::fprintf(stderr, "%s\n", started.error().text().c_str());
        return 1;
    }
    qorv::Job<qorv::DupeReport> job = std::move(started).value();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const bool finished = job.is_finished();
    int phase = -1;
    if (auto last = job.progress->drain_latest<qorv::DupesProgress>()) phase = int(last->phase);
    const double cpu_before = qorv::bench::cpu_seconds();
    const int64_t asked = qorv::bench::now_ns();
    job.request_cancel();
    auto done = std::move(job).wait();
    const double took = qorv::bench::seconds_since(asked) * 1000.0;
    const double cpu = qorv::bench::cpu_seconds() - cpu_before;
    if (done.ok()) std::fprintf(stderr, "the search ended before the request\n");
    std::printf("{\"delay_ms\": %ld, \"finished_before_cancel\": %s, \"phase\": %d, \"cancel_to_end_ms\": %.1f, "
                "\"cancel_cpu\": %.3f}\n",
                delay, finished ? "true" : "false", phase, took, cpu);
    return 0;
}

}  // namespace

QORV_BENCH_COMMAND(dupes_cancel, "dupes_cancel DELAY_MS PATH...", run_dupes_cancel);
