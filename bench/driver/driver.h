// The benchmark driver's commands. Each command lives in its own file and registers itself, so
// adding one touches no other file: QORV_BENCH_COMMAND(dupes, "dupes PATH...", run_dupes);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/tree.h"

namespace qorv::bench {

using CommandFn = int (*)(const std::vector<std::string>& args);

struct Registrar {
    Registrar(const char* name, const char* usage, CommandFn fn);
};

// Peak resident set of this process so far, in bytes (of its own program, not of what ran before its exec).
uint64_t peak_rss();

// Scans the paths with the configuration's built-in [scan] excludes; prints the error and returns
// false when the scan cannot start or fails. `wall` gets the scan's seconds.
bool scan_paths(const std::vector<std::string>& roots, Tree& out, double& wall);
// The same with these exclude patterns in place of the built-in ones.
bool scan_paths(const std::vector<std::string>& roots, Tree& out, double& wall, const std::vector<std::string>& excludes);

// Seconds since `start` on the steady clock.
double seconds_since(int64_t start_ns);
int64_t now_ns();
// Processor seconds (user + system) of this process so far, all threads; children not included.
double cpu_seconds();

}  // namespace qorv::bench

#define QORV_BENCH_CONCAT2(a, b) a##b
#define QORV_BENCH_CONCAT(a, b) QORV_BENCH_CONCAT2(a, b)
#define QORV_BENCH_COMMAND(name, usage, fn) \
    static const ::qorv::bench::Registrar QORV_BENCH_CONCAT(qorv_bench_cmd_, name){#name, usage, fn}
