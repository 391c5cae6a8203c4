// qorv-bench dupes [--groups FILE] PATH...   scans the paths, then runs the duplicate search with the
// configuration's default options; prints one JSON object:
//   {"scan_wall","search_wall","candidates","groups","files_in_groups","wasted_bytes","bytes_read",
//    "unreadable","peak_rss","threads","bound_bytes"}
// bound_bytes is the least any search can read: min(size, 32 KiB) per candidate plus the full size of
// every file in a final group above 32 KiB. --groups writes the groups, each path followed by a NUL
// and each group by one more (the form of `jdupes -0`), since names may hold newlines.
#include <cstdio>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "bench/driver/driver.h"
#include "core/config.h"
#include "core/dupes/files.h"
#include "core/dupes/search.h"
#include "core/scan.h"
#include "core/scan/parts.h"

namespace {

uint64_t candidate_edge_bytes(const qorv::Tree& t, const qorv::DupeOptions& o) {
    auto ignore = qorv::build_ignore(o.ignore_names);
    std::unordered_map<uint64_t, uint64_t> count;
    for (qorv::NodeId i = 1; i < t.nodes.size(); ++i) {
        const qorv::Node& n = t.node(i);
        if (n.node_kind() != qorv::Kind::File || n.has(qorv::UNREADABLE) || n.has(qorv::HARDLINK_COUNTED) ||
            !t.is_live(i) || n.apparent_bytes < o.hash_min_size)
            continue;
        if (ignore.ok() && *ignore && (*ignore)->matches(t.name(i))) continue;
        ++count[n.apparent_bytes];
    }
    uint64_t sum = 0;
    for (auto [size, k] : count)
        if (k >= 2) sum += k * std::min(size, qorv::PARTIAL_LIMIT);
    return sum;
}

int run_dupes(const std::vector<std::string>& args) {
    std::vector<std::string> roots;
    std::string groups_file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--groups" && i + 1 < args.size()) groups_file = args[++i];
        else roots.push_back(args[i]);
    }
    if (roots.empty()) return 2;
    auto tree = std::make_shared<qorv::Tree>();
    double scan_wall = 0;
    if (!qorv::bench::scan_paths(roots, *tree, scan_wall)) return 1;
    qorv::DupeOptions options = qorv::Config().dupe_options();
    int64_t start = qorv::bench::now_ns();
    auto job = qorv::start_dupe_search(tree, options);
    if (!job) {
        std::fprintf(stderr, "%s\n", job.error().c_str());
        return 1;
    }
    auto report = std::move(*job).wait();
    double search_wall = qorv::bench::seconds_since(start);
    if (!report) {
        std::fprintf(stderr, "%s\n", qorv::to_string(report.error()));
        return 1;
    }
    uint64_t files = 0, wasted = 0, bound = candidate_edge_bytes(*tree, options);
    for (const auto& g : report->files) {
        files += g.members.size();
        wasted += (g.members.size() - 1) * g.size;
        if (g.size > qorv::PARTIAL_LIMIT) bound += g.members.size() * g.size;
    }
    if (!groups_file.empty()) {
        std::ofstream out(groups_file, std::ios::binary);
        for (const auto& g : report->files) {
            for (const auto& m : g.members) out << tree->path(m.node) << '\0';
            out << '\0';
        }
    }
    std::printf(
        "{\"scan_wall\": %.6f, \"search_wall\": %.6f, \"candidates\": %llu, \"groups\": %zu, "
        "\"files_in_groups\": %llu, \"wasted_bytes\": %llu, \"bytes_read\": %llu, \"unreadable\": %llu, "
        "\"peak_rss\": %llu, \"threads\": %d, \"bound_bytes\": %llu}\n",
        scan_wall, search_wall, static_cast<unsigned long long>(report->candidates), report->files.size(),
        static_cast<unsigned long long>(files), static_cast<unsigned long long>(wasted),
        static_cast<unsigned long long>(report->bytes_read), static_cast<unsigned long long>(report->unreadable),
        static_cast<unsigned long long>(qorv::bench::peak_rss()), qorv::ScanPool::available_processors(),
        static_cast<unsigned long long>(bound));
    return 0;
}

}  // namespace

QORV_BENCH_COMMAND(dupes, "dupes [--groups FILE] PATH...", run_dupes);
