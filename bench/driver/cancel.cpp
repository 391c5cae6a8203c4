// qorv-bench cancel DELAY_MS PATH...   starts a scan, asks it to stop after DELAY_MS and prints one JSON
//   object: {"delay_ms","finished_before_cancel","cancel_to_end_ms","entries_seen"}. For a folder of a
//   million entries the time from the request to the job's end shows how soon the walk sees the flag.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/driver/driver.h"
#include "core/scan.h"

namespace {

int run_cancel(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    const long delay = std::strtol(args[0].c_str(), nullptr, 10);
    qorv::ScanOptions options;
    options.roots.assign(args.begin() + 1, args.end());
    auto started = qorv::start_scan(options);
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().text().c_str());
        return 1;
    }
    qorv::Job<qorv::Tree> job = std::move(started).value();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const bool finished = job.is_finished();
    const int64_t asked = qorv::bench::now_ns();
    job.request_cancel();
    auto channel = job.progress;
    auto done = std::move(job).wait();
    const double took = qorv::bench::seconds_since(asked) * 1000.0;
    unsigned long long seen = 0;
    if (auto last = channel->drain_latest<qorv::ScanProgress>()) seen = last->entries;
    if (done) std::fprintf(stderr, "the scan ended before the request\n");
    std::printf("{\"delay_ms\": %ld, \"finished_before_cancel\": %s, \"cancel_to_end_ms\": %.1f, \"entries_seen\": %llu}\n",
                delay, finished ? "true" : "false", took, seen);
    return 0;
}

}  // namespace

QORV_BENCH_COMMAND(cancel, "cancel DELAY_MS PATH...", run_cancel);
