// qorv-bench scan PATH...   one scan of the paths with the default excludes; prints one JSON object:
//   {"entries","files","dirs","symlinks","others","errors","disk_bytes","apparent_bytes",
//    "wall_seconds","peak_rss_bytes","threads"}.
#include <cstdio>

#include "bench/driver/driver.h"
#include "core/scan.h"
#include "core/scan/parts.h"

namespace {

// Scans all the paths into one tree and prints its totals; scan_paths fills in the wall time.
// Gives 2 without a path and 1 when the scan fails, in both cases with no JSON printed.
int run_scan(const std::vector<std::string>& roots) {
    if (roots.empty()) return 2;
    qorv::Tree t;
    double wall = 0;
    if (!qorv::bench::scan_paths(roots, t, wall)) return 1;
    // Node 0 stands above the scanned paths, so it is left out of the entries, and its sizes serve
    // as the totals. The peak is read while the tree is still in memory. The thread count is the
    // number of available processors, asked for here and not reported by the scan.
    std::printf(
        "{\"entries\": %llu, \"files\": %llu, \"dirs\": %llu, \"symlinks\": %llu, \"others\": %llu, "
        "\"errors\": %llu, \"disk_bytes\": %llu, \"apparent_bytes\": %llu, \"wall_seconds\": %.6f, "
        "\"peak_rss_bytes\": %llu, \"threads\": %d}\n",
        static_cast<unsigned long long>(t.size() - 1), static_cast<unsigned long long>(t.files),
        static_cast<unsigned long long>(t.dirs), static_cast<unsigned long long>(t.symlinks),
        static_cast<unsigned long long>(t.others), static_cast<unsigned long long>(t.error_count),
        static_cast<unsigned long long>(t.node(0).disk_bytes),
        static_cast<unsigned long long>(t.node(0).apparent_bytes), wall,
        static_cast<unsigned long long>(qorv::bench::peak_rss()), qorv::ScanPool::available_processors());
    return 0;
}

}  // namespace

QORV_BENCH_COMMAND(scan, "scan PATH...", run_scan);
