// qorv-bench dupes [--groups FILE] [--list] [--min-folder-size BYTES] PATH...   scans the paths, then
// runs the duplicate search job with the configuration's default options; prints one JSON object:
//   {"scan_wall","search_wall","candidates","groups","files_in_groups","wasted_bytes","bytes_read",
//    "unreadable","peak_rss","threads","bound_bytes",
//    "folder_groups","folders_in_groups","similar_pairs","folder_wall","folder_extra_rss",
//    "nodes","file_wall","file_cpu","folder_cpu","search_cpu","folder_share","search_extra_rss",
//    "search_extra_per_node","folder_extra_per_node","seen_entries","seen_bytes"}
// wasted_bytes is (copies - 1) x apparent size summed over the file groups, as the peers count it: not
// what moving the copies frees, which the application tells by disk sizes and hard links.
// bound_bytes is the least any search can read: min(size, 32 KiB) per candidate plus the full size of
// every file in a final group above 32 KiB. The *_wall figures are seconds, *_cpu user plus system
// seconds of the whole process during that span. The *_extra_rss figures are the peak resident set
// during the stage (peak reset before it) over the resident set before it; search_extra_rss spans both
// stages. seen_entries counts the identities the search records for the folder re-checks (the entries
// of its folder findings), seen_bytes the memory they hold. --groups writes the file groups, each path
// followed by a NUL and each group by one more (the form of `jdupes -0`), since names may hold newlines.
// --list adds "folders" and "similar" with paths relative to the first root. --min-folder-size overrides
// the smallest reported folder.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>

#include "bench/driver/driver.h"
#include "core/config.h"
#include "core/dupes/files.h"
#include "core/dupes/search.h"
#include "core/dupes/seen.h"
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

uint64_t status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::char_traits<char>::length(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::stoull(line.substr(n + 1)) * 1024;
    return 0;
}

// User plus system seconds of the whole process so far: on a loaded machine wall time says little.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// Current resident set, after giving freed heap back, and a fresh start for the peak.
uint64_t settle() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS:");
}

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Times and memory of the two stages, taken on the searching thread as each one starts.
struct StageFigures {
    int64_t files_start = 0, files_end = 0, folders_start = 0, done = 0;
    double cpu_files = 0, cpu_folders = 0;  // at the stage's start, then its seconds
    uint64_t rss_before_search = 0, rss_before_folders = 0, file_peak = 0, folder_peak = 0;
    int64_t hook_ns = 0;  // spent in the hook itself, taken off the search's wall time

    void on(qorv::DupeStage s) {
        const int64_t entered = qorv::bench::now_ns();
        const double cpu = cpu_seconds();
        switch (s) {
            case qorv::DupeStage::Files:
                rss_before_search = settle();
                files_start = qorv::bench::now_ns();
                cpu_files = cpu_seconds();
                break;
            case qorv::DupeStage::Folders:
                files_end = entered;
                cpu_files = cpu - cpu_files;
                file_peak = status_kib("VmHWM:");
                rss_before_folders = settle();
                folders_start = qorv::bench::now_ns();
                cpu_folders = cpu_seconds();
                break;
            case qorv::DupeStage::Done:
                done = entered;
                cpu_folders = cpu - cpu_folders;
                folder_peak = status_kib("VmHWM:");
                break;
        }
        hook_ns += qorv::bench::now_ns() - entered;
    }
};

int run_dupes(const std::vector<std::string>& args) {
    std::vector<std::string> roots;
    std::string groups_file;
    bool list = false;
    qorv::DupeOptions options = qorv::Config().dupe_options();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--groups" && i + 1 < args.size())
            groups_file = args[++i];
        else if (args[i] == "--list")
            list = true;
        else if (args[i] == "--min-folder-size" && i + 1 < args.size())
            options.min_folder_size = std::stoull(args[++i]);
        else
            roots.push_back(args[i]);
    }
    if (roots.empty()) return 2;
    auto tree = std::make_shared<qorv::Tree>();
    double scan_wall = 0;
    if (!qorv::bench::scan_paths(roots, *tree, scan_wall)) return 1;
    auto figures = std::make_shared<StageFigures>();
    int64_t start = qorv::bench::now_ns();
    auto job = qorv::start_dupe_search(tree, options, [figures](qorv::DupeStage s) { figures->on(s); });
    if (!job) {
        std::fprintf(stderr, "%s\n", job.error().text().c_str());
        return 1;
    }
    auto report = std::move(*job).wait();
    double search_wall = static_cast<double>(qorv::bench::now_ns() - start - figures->hook_ns) / 1e9;
    if (!report) {
        std::fprintf(stderr, "%s\n", qorv::to_string(report.error()));
        return 1;
    }
    const StageFigures& f = *figures;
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
    uint64_t in_groups = 0;
    for (const auto& g : report->folders) in_groups += g.members.size();
    const double file_wall = static_cast<double>(f.files_end - f.files_start) / 1e9;
    const double folder_wall = static_cast<double>(f.done - f.folders_start) / 1e9;
    const uint64_t search_peak = std::max(f.file_peak, f.folder_peak);
    const uint64_t search_extra = search_peak > f.rss_before_search ? search_peak - f.rss_before_search : 0;
    const uint64_t folder_extra = f.folder_peak > f.rss_before_folders ? f.folder_peak - f.rss_before_folders : 0;
    const double nodes = static_cast<double>(tree->size());
    static const qorv::SeenIds none;
    const qorv::SeenIds& seen = report->seen ? *report->seen : none;
    std::printf(
        "{\"scan_wall\": %.6f, \"search_wall\": %.6f, \"candidates\": %llu, \"groups\": %zu, "
        "\"files_in_groups\": %llu, \"wasted_bytes\": %llu, \"bytes_read\": %llu, \"unreadable\": %llu, "
        "\"peak_rss\": %llu, \"threads\": %d, \"bound_bytes\": %llu, "
        "\"folder_groups\": %zu, \"folders_in_groups\": %llu, \"similar_pairs\": %zu, \"folder_wall\": %.6f, "
        "\"folder_extra_rss\": %llu, \"nodes\": %u, \"file_wall\": %.6f, \"file_cpu\": %.3f, \"folder_cpu\": %.3f, "
        "\"search_cpu\": %.3f, \"folder_share\": %.4f, \"search_extra_rss\": %llu, \"search_extra_per_node\": %.2f, "
        "\"folder_extra_per_node\": %.2f, \"seen_entries\": %zu, \"seen_bytes\": %zu",
        scan_wall, search_wall, static_cast<unsigned long long>(report->candidates), report->files.size(),
        static_cast<unsigned long long>(files), static_cast<unsigned long long>(wasted),
        static_cast<unsigned long long>(report->bytes_read), static_cast<unsigned long long>(report->unreadable),
        static_cast<unsigned long long>(qorv::bench::peak_rss()), qorv::ScanPool::available_processors(),
        static_cast<unsigned long long>(bound), report->folders.size(), static_cast<unsigned long long>(in_groups),
        report->similar.size(), folder_wall, static_cast<unsigned long long>(folder_extra), tree->size(), file_wall,
        f.cpu_files, f.cpu_folders, f.cpu_files + f.cpu_folders,
        file_wall + folder_wall > 0 ? folder_wall / (file_wall + folder_wall) : 0.0,
        static_cast<unsigned long long>(search_extra), static_cast<double>(search_extra) / nodes,
        static_cast<double>(folder_extra) / nodes, seen.entries.size(),
        seen.entries.capacity() * sizeof(qorv::SeenEntry) + seen.folders.capacity() * sizeof(qorv::SeenFolder));
    if (list) {
        std::string base = tree->path(tree->nodes[0].first_child) + "/";
        auto rel = [&](qorv::NodeId n) {
            std::string p = tree->path(n);
            return json_text(p.compare(0, base.size(), base) == 0 ? p.substr(base.size()) : p);
        };
        const auto& fg = report->folders;
        const auto& sp = report->similar;
        std::printf(", \"folders\": [");
        for (size_t i = 0; i < fg.size(); ++i) {
            std::printf("%s[", i ? ", " : "");
            for (size_t j = 0; j < fg[i].members.size(); ++j)
                std::printf("%s%s", j ? ", " : "", rel(fg[i].members[j].node).c_str());
            std::printf("]");
        }
        std::printf("], \"similar\": [");
        for (size_t i = 0; i < sp.size(); ++i)
            std::printf("%s{\"a\": %s, \"b\": %s, \"similarity\": %.6f, \"parent_similarity\": %.6f, \"shared\": %llu, "
                        "\"counted_a\": %llu, \"counted_b\": %llu}",
                        i ? ", " : "", rel(sp[i].a).c_str(), rel(sp[i].b).c_str(), sp[i].similarity,
                        sp[i].parent_similarity, static_cast<unsigned long long>(sp[i].shared),
                        static_cast<unsigned long long>(sp[i].counted_a), static_cast<unsigned long long>(sp[i].counted_b));
        std::printf("]");
    }
    std::printf("}\n");
    return 0;
}

}  // namespace

QORV_BENCH_COMMAND(dupes, "dupes [--groups FILE] [--list] [--min-folder-size BYTES] PATH...", run_dupes);
