// Benchmark driver.
//   qorv-bench scan PATH...   one scan of the paths with the default excludes; prints one JSON object:
//   {"entries","files","dirs","symlinks","others","errors","disk_bytes","apparent_bytes",
//    "wall_seconds","peak_rss_bytes","threads"}. Scripts read these keys: keep them stable.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/scan.h"

namespace {

// Times a single scan of the paths on the command line and prints its totals as one JSON object on
// standard output. The arguments after the subcommand become the scan roots, and the result is
// printed only once the scan has finished. Messages go to standard error; the exit status is 2 for
// a bad command line and 1 for a scan that fails.
int usage() {
    std::fprintf(stderr, "usage: qorv-bench scan PATH...\n");
    return 2;
}

int run_scan(const std::vector<std::string>& roots) {
    qorv::ScanOptions options;
    options.roots = roots;
    options.excludes = qorv::Config().excludes;  // the configuration's built-in [scan] excludes
    // The clock starts before start_scan and is read before the result is checked, so the time
    // covers starting and waiting but no printing.
    const auto start = std::chrono::steady_clock::now();
    auto started = qorv::start_scan(options);
    if (!started) {
        std::fprintf(stderr, "qorv-bench: %s\n", started.error().to_string().c_str());
        return 1;
    }
    auto done = std::move(started).value().wait();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) {
        std::fprintf(stderr, "qorv-bench: %s\n", qorv::to_string(done.error()));
        return 1;
    }
    const qorv::Tree& t = done.value();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Node 0 stands above the scan roots, so it is left out of the entries: 11 nodes print 10.
    // Linux gives ru_maxrss in kilobytes, hence the factor 1024.
    std::printf(
        "{\"entries\": %llu, \"files\": %llu, \"dirs\": %llu, \"symlinks\": %llu, \"others\": %llu, "
        "\"errors\": %llu, \"disk_bytes\": %llu, \"apparent_bytes\": %llu, \"wall_seconds\": %.6f, "
        "\"peak_rss_bytes\": %llu, \"threads\": %d}\n",
        static_cast<unsigned long long>(t.size() - 1), static_cast<unsigned long long>(t.files),
        static_cast<unsigned long long>(t.dirs), static_cast<unsigned long long>(t.symlinks),
        static_cast<unsigned long long>(t.others), static_cast<unsigned long long>(t.error_count),
        static_cast<unsigned long long>(t.node(0).disk_bytes),
        static_cast<unsigned long long>(t.node(0).apparent_bytes), wall,
        static_cast<unsigned long long>(ru.ru_maxrss) * 1024ull, qorv::ScanPool::available_processors());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] exists when compared.
    if (argc < 3 || std::strcmp(argv[1], "scan") != 0) return usage();
    return run_scan(std::vector<std::string>(argv + 2, argv + argc));
}
