// Per-entry cost of glob matching as the scanner, the duplicate finder and the cleaner call it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/glob.h"

namespace {

using qorv::GlobMode;
using qorv::GlobSet;

// Stem and extension cycle at different speeds, so all 64 pairs occur, and the number keeps names
// distinct: k = 10 gives stem 2 and extension 1, "README10.js". The three names added last are
// there for the literal and prefix patterns to hit.
std::vector<std::string> sample_names() {
    static const char* const stems[] = {"main", "index", "README", "photo", "Cargo", "lib", "test", "x"};
    static const char* const exts[] = {".rs", ".js", ".md", ".jpg", ".toml", ".so", ".o", ""};
    std::vector<std::string> names;
    for (int k = 0; k < 4096; ++k)
        names.push_back(std::string(stems[k % 8]) + std::to_string(k) + exts[(k / 8) % 8]);
    names.push_back("Thumbs.db");
    names.push_back("._photo.jpg");
    names.push_back("node_modules");
    return names;
}

// The name's length picks the app folder, which varies the paths a little: "main0.rs" has 8
// characters and goes below "app8".
std::vector<std::string> sample_paths() {
    std::vector<std::string> paths;
    for (const auto& n : sample_names()) paths.push_back("/home/user/projects/app" + std::to_string(n.size()) + "/src/" + n);
    return paths;
}

// Aborts on a pattern that does not compile, so no figure is ever reported for a broken set.
GlobSet must_compile(const std::vector<std::string>& patterns, GlobMode mode) {
    auto set = GlobSet::compile(patterns, mode);
    if (!set.ok()) std::abort();
    return *set;
}

// Walks the inputs in a circle; they must not be empty, since the first is read before any check.
// Position and hit count belong to each thread, while the set and inputs are shared and only read.
// Summing the hits keeps the matching from being optimized away.
void run(benchmark::State& state, const GlobSet& set, const std::vector<std::string>& inputs) {
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        hits += set.matches(inputs[i]);
        if (++i == inputs.size()) i = 0;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}

// The baseline: what the loop and the call cost with no patterns.
void BM_EmptySet(benchmark::State& state) {
    static const auto names = sample_names();
    run(state, GlobSet(), names);
}
BENCHMARK(BM_EmptySet);

void BM_IgnoreNames(benchmark::State& state) {
    static const auto names = sample_names();
    // Static, so it is compiled once even when eight threads enter together. Two of the 4,099
    // names match, "Thumbs.db" and "._photo.jpg"; the rest measure a miss.
    static const auto set = must_compile({".DS_Store", "Thumbs.db", "desktop.ini", "._*"}, GlobMode::Name);
    run(state, set, names);
}
BENCHMARK(BM_IgnoreNames)->Threads(1)->Threads(8);

void BM_LiteralNamesOnly(benchmark::State& state) {
    static const auto names = sample_names();
    // No wildcards at all, and only "node_modules" among the samples matches.
    static const auto set = must_compile({"node_modules", "target", "build", "dist", ".venv", "venv", "__pycache__",
                                          "vendor", ".gradle", "obj", "bin", ".build", ".dart_tool", "_build",
                                          ".zig-cache", "zig-cache", ".next", ".nuxt"},
                                         GlobMode::Name);
    run(state, set, names);
}
BENCHMARK(BM_LiteralNamesOnly);

// Typical excludes: most paths share no literal with any pattern, so the regex set rarely runs.
void BM_PathExcludes(benchmark::State& state) {
    static const auto paths = sample_paths();
    // No sample path matches, so this is the cost of turning a path down.
    static const auto set = must_compile({"**/cache/**", "**/.git/**", "/proc/**", "**/target/*.o"}, GlobMode::Path);
    run(state, set, paths);
}
BENCHMARK(BM_PathExcludes)->Threads(1)->Threads(8);

// A pattern whose literal part every path holds: the regex set runs for each input.
void BM_PathExcludesRegex(benchmark::State& state) {
    static const auto paths = sample_paths();
    // The paths share "/home/" and "/projects/" with the first pattern but none has a "target"
    // part, so each run of the regex ends in a miss.
    static const auto set = must_compile({"/home/*/projects/*/target", "**/.git/**"}, GlobMode::Path);
    run(state, set, paths);
}
BENCHMARK(BM_PathExcludesRegex)->Threads(1)->Threads(8);

// Has its own loop because run() asks only whether anything matched. Here a name can count more
// than once: "main0.rs" fits both "*.rs" and "main*".
void BM_Which(benchmark::State& state) {
    static const auto names = sample_names();
    static const auto set = must_compile({"*.rs", "main*", "*.{jpg,png}", "x*", "Cargo.toml"}, GlobMode::Name);
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        hits += set.which(names[i]).size();
        if (++i == names.size()) i = 0;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Which);

}  // namespace
