// qorv-bench clean PATH... [--list] [--no-git] [--exclude GLOB]...   scans (the default excludes and each
// GLOB), then runs the development-data search with the built-in rules and caches, which is told the same
// excludes; prints one JSON object:
//   {"scan_wall","search_wall","findings","rule","cache_tag","global","safe","git_calls","git_wall",
//    "index_reads","index_refused","peak_rss"}, processor seconds "scan_cpu", "search_cpu" (this process) and
//   "search_child_cpu" (the Git children), and with --list "paths": [{"path","rule","reasons"}] relative to
//   the first scanned folder.
#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "bench/driver/driver.h"
#include "core/clean/dev_checks.h"
#include "core/clean/dev_search.h"
#include "core/config.h"

namespace {

// Processor seconds of the children that have ended (Git), user + system.
double children_cpu() {
    // RUSAGE_CHILDREN counts a child only once it has ended and been waited for, and the sum runs
    // over the life of the process, so run_clean takes the difference of two readings.
    rusage ru{};
    ::getrusage(RUSAGE_CHILDREN, &ru);
    // Joins whole seconds and microseconds: 2 s and 500,000 us give 2.5.
    auto sec = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// These texts end up in the "reasons" arrays of the JSON output. The switch has no default, so a
// compiler can warn when an enumerator lacks a case; a value without one prints as "?".
const char* reason_name(qorv::CleanReason r) {
    switch (r) {
        case qorv::CleanReason::NoProject: return "NoProject";
        case qorv::CleanReason::NoMarker: return "NoMarker";
        case qorv::CleanReason::ProgramNearby: return "ProgramNearby";
        case qorv::CleanReason::Tracked: return "Tracked";
        case qorv::CleanReason::GitFailed: return "GitFailed";
    }
    return "?";
}

// Returns 2 for unusable arguments, 1 when the scan or the search fails, with the message on
// standard error and no JSON printed, and 0 after the object is written.
int run_clean(const std::vector<std::string>& args) {
    std::vector<std::string> roots;
    // Each --exclude adds to the configuration's patterns and replaces none of them.
    std::vector<std::string> excludes = qorv::Config().excludes;
    bool list = false;
    bool git = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An --exclude in last place has no value, fails the test for a following argument and
        // reaches the branch that returns 2. Anything unrecognized counts as a path to scan.
        if (a == "--list") list = true;
        else if (a == "--no-git") git = false;
        else if (a == "--exclude" && i + 1 < args.size()) excludes.push_back(args[++i]);
        else if (a == "--exclude") return 2;
        else roots.push_back(a);
    }
    if (roots.empty()) return 2;
    qorv::Tree t;
    double scan_wall = 0;
    const double scan_cpu_start = qorv::bench::cpu_seconds();
    if (!qorv::bench::scan_paths(roots, t, scan_wall, excludes)) return 1;
    const double scan_cpu = qorv::bench::cpu_seconds() - scan_cpu_start;
    // The scan's result is moved out of t, so only the shared tree may be used from here on; the
    // findings' node ids are resolved against it after the search.
    auto tree = std::make_shared<const qorv::Tree>(std::move(t));

    qorv::CleanOptions options;
    options.rules = qorv::default_rules();
    options.caches = qorv::default_global_caches();
    options.git_check = git;
    options.scan_excludes = excludes;
    auto& stats = qorv::cleaner::git_stats();
    // The start readings come before the job is created, so its setup is part of the measured
    // span.
    const int64_t start = qorv::bench::now_ns();
    const double cpu_start = qorv::bench::cpu_seconds();
    const double child_start = children_cpu();
    auto job = qorv::start_clean_search(tree, options);
    if (!job) {
        std::fprintf(stderr, "clean: %s\n", job.error().text().c_str());
        return 1;
    }
    // Blocks until the search ends; the closing readings must follow it, or they would miss work
    // still running.
    auto result = std::move(job).value().wait();
    const double search_wall = qorv::bench::seconds_since(start);
    const double search_cpu = qorv::bench::cpu_seconds() - cpu_start;
    const double search_child_cpu = children_cpu() - child_start;
    if (!result) {
        std::fprintf(stderr, "clean: %s\n", qorv::to_string(result.error()));
        return 1;
    }
    const qorv::CleanReport& report = result.value();

    uint64_t rule = 0, tag = 0, global = 0, safe = 0;
    nlohmann::json paths = nlohmann::json::array();
    // Only a whole leading folder is cut: with base "/a", "/a/b/c" becomes "b/c", while "/ab/c"
    // stays as it is.
    const std::string base = roots.front();
    for (const auto& f : report.findings) {
        (f.kind == qorv::CleanKind::Rule ? rule : f.kind == qorv::CleanKind::CacheDirTag ? tag : global)++;
        // Counted before the --list test, so the totals cover every finding either way.
        if (f.safe) ++safe;
        if (!list) continue;
        std::string p = tree->path(f.node);
        if (p.starts_with(base + "/")) p = p.substr(base.size() + 1);
        nlohmann::json reasons = nlohmann::json::array();
        for (auto r : f.reasons) reasons.push_back(reason_name(r));
        paths.push_back({{"path", p}, {"rule", report.infos[f.info].id}, {"reasons", reasons}});
    }
    nlohmann::json out = {
        {"scan_wall", scan_wall},
        {"search_wall", search_wall},
        {"scan_cpu", scan_cpu},
        {"search_cpu", search_cpu},
        {"search_child_cpu", search_child_cpu},
        {"findings", report.findings.size()},
        {"rule", rule},
        {"cache_tag", tag},
        {"global", global},
        {"safe", safe},
        {"git_checked", report.git_checked},
        {"git_calls", stats.calls.load()},
        {"git_wall", static_cast<double>(stats.wall_ns.load()) / 1e9},
        {"index_reads", stats.index_reads.load()},
        {"index_refused", stats.index_refused.load()},
        {"peak_rss", qorv::bench::peak_rss()},
    };
    // With --list the key is present even when nothing was found, as an empty array.
    if (list) out["paths"] = paths;
    // Paths are raw bytes: invalid UTF-8 is replaced rather than thrown on.
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
}

}  // namespace

// Registers run_clean during static initialization, before main looks up the command by the name
// "clean".
QORV_BENCH_COMMAND(clean, "clean PATH... [--list] [--no-git] [--exclude GLOB]...", run_clean);
