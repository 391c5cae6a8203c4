// Benchmark driver: `qorv-bench COMMAND ARGS...`; each command prints one JSON object on standard
// output. Scripts read its keys: keep them stable.
#include "bench/driver/driver.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "core/config.h"
#include "core/scan.h"

namespace qorv::bench {
namespace {

struct Command {
    const char* usage;
    CommandFn fn;
};

std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> all;
    return all;
}

}  // namespace

Registrar::Registrar(const char* name, const char* usage, CommandFn fn) { commands()[name] = Command{usage, fn}; }

uint64_t peak_rss() {
    // VmHWM, not ru_maxrss: Linux carries ru_maxrss over exec, so a benchmark started from a large
    // parent (a script holding a manifest) would report the parent's resident set as its own.
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "VmHWM: %llu kB", &kb) == 1;
        std::fclose(f);
        if (found) return kb * 1024ull;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<uint64_t>(ru.ru_maxrss) * 1024ull;
}

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds_since(int64_t start_ns) { return static_cast<double>(now_ns() - start_ns) / 1e9; }

bool scan_paths(const std::vector<std::string>& roots, Tree& out, double& wall) {
    return scan_paths(roots, out, wall, Config().excludes);
}

bool scan_paths(const std::vector<std::string>& roots, Tree& out, double& wall,
                const std::vector<std::string>& excludes) {
    ScanOptions options;
    options.roots = roots;
    options.excludes = excludes;
    const int64_t start = now_ns();
    auto started = start_scan(options);
    if (!started) {
        std::fprintf(stderr, "qorv-bench: %s\n", started.error().text().c_str());
        return false;
    }
    auto done = std::move(started).value().wait();
    wall = seconds_since(start);
    if (!done) {
        std::fprintf(stderr, "qorv-bench: %s\n", to_string(done.error()));
        return false;
    }
    out = std::move(done).value();
    return true;
}

}  // namespace qorv::bench

int main(int argc, char** argv) {
    auto& all = qorv::bench::commands();
    auto it = argc >= 2 ? all.find(argv[1]) : all.end();
    if (it == all.end()) {
        for (const auto& [name, cmd] : all) std::fprintf(stderr, "usage: qorv-bench %s\n", cmd.usage);
        return 2;
    }
    return it->second.fn(std::vector<std::string>(argv + 2, argv + argc));
}
