// qorv-bench folders [--list] [--min-folder-size BYTES] PATH...   scans the paths, then runs the two
// stages of the duplicate search one after the other on the search's own pool and prints one JSON
// object: {"nodes","file_groups","file_wall","folder_groups","folders_in_groups","similar_pairs",
// "folder_wall","folder_share","file_cpu","folder_cpu","folder_extra_rss","search_extra_rss","search_extra_per_node"}.
// The *_extra_rss figures are the peak resident set during the stage (peak reset before it) over the
// resident set before it. --list adds "folders" and "similar" with paths relative to the first root.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <fstream>
#include <string>

#include "bench/driver/driver.h"
#include "core/dupes/files.h"
#include "core/dupes/folders.h"
#include "core/scan.h"
#include "core/scan/parts.h"

namespace {

// Finds one field of /proc/self/status by its prefix; the key carries its colon so that it matches
// the whole field name. The kernel writes these sizes in kB, so the result is in bytes: a line
// with 2048 kB gives 2097152. std::stoull skips the padding before the number and stops at the
// unit. A field that is not there gives 0.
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
    // The heap is trimmed first: pages the allocator still holds from earlier work would raise the
    // baseline and hide what the next stage takes.
    malloc_trim(0);
    // Writing 5 sets VmHWM back to the current resident size. The temporary stream closes at the
    // end of the statement, so the reset has reached the kernel before VmRSS is read.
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

// Gives 2 without a path, 1 when the scan or the ignore list fails, and 0 once the object is
// printed. Both stages work on the same tree, options and ignore list, and the folder stage takes
// the groups found by the file stage, so their order is fixed.
int run_folders(const std::vector<std::string>& args) {
    bool list = false;
    qorv::DupeOptions options;
    std::vector<std::string> roots;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--list")
            list = true;
        else if (args[i] == "--min-folder-size" && i + 1 < args.size())
            options.min_folder_size = std::stoull(args[++i]);
        else
            roots.push_back(args[i]);
    }
    if (roots.empty()) return 2;
    qorv::Tree t;
    double scan_wall = 0;
    if (!qorv::bench::scan_paths(roots, t, scan_wall)) return 1;
    auto ignore = qorv::build_ignore(options.ignore_names);
    if (!ignore) {
        std::fprintf(stderr, "%s\n", ignore.error().c_str());
        return 1;
    }
    qorv::DupeCounters counters;
    // Nothing here sets this flag; the stages take it as a parameter.
    std::atomic<bool> cancel{false};
    qorv::ScanPool pool(qorv::ScanPool::available_processors(), "qorv-dupes");
    double file_wall = 0, folder_wall = 0, file_cpu = 0, folder_cpu = 0;
    uint64_t before_search = settle(), search_peak = 0, before_folders = 0, folder_peak = 0;
    // Filled inside the pool's task but read after it, so they are declared out here and start
    // empty.
    std::optional<qorv::JobResult<qorv::dupes::FileStage>> files;
    std::optional<qorv::JobResult<qorv::FolderFindings>> folders;
    pool.run([&] {
        int64_t start = qorv::bench::now_ns();
        double cpu = cpu_seconds();
        files.emplace(qorv::find_duplicates(t, options, *ignore, cancel, counters));
        file_wall = qorv::bench::seconds_since(start);
        file_cpu = cpu_seconds() - cpu;
        // The peak has to be read before settle(), which resets it.
        search_peak = status_kib("VmHWM:");
        // The file stage's results are still held here, so they count in this baseline and
        // folder_extra_rss shows only what the folder stage adds.
        before_folders = settle();
        start = qorv::bench::now_ns();
        cpu = cpu_seconds();
        folders.emplace(qorv::find_folders(t, options, *ignore, (*files)->groups, (*files)->group_of, cancel, counters));
        folder_wall = qorv::bench::seconds_since(start);
        folder_cpu = cpu_seconds() - cpu;
        folder_peak = status_kib("VmHWM:");
    });
    // The reset between the stages split the peak in two; the larger part is that of the whole
    // search. With 100 MiB before, 180 in the file stage and 240 in the folder stage, search_extra
    // is 140 MiB.
    search_peak = std::max(search_peak, folder_peak);
    const auto& fg = (*folders)->folders;
    const auto& sp = (*folders)->similar;
    uint64_t in_groups = 0;
    for (const auto& g : fg) in_groups += g.members.size();
    // The sizes are unsigned: a peak below the baseline would wrap to a huge number, so it counts
    // as 0.
    uint64_t search_extra = search_peak > before_search ? search_peak - before_search : 0;
    // The object stays open here, as the lists may follow. folder_share is the folder stage's part
    // of both wall times: 3 s for files and 1 s for folders give 0.25.
    std::printf(
        "{\"nodes\": %u, \"file_groups\": %zu, \"file_wall\": %.6f, \"folder_groups\": %zu, "
        "\"folders_in_groups\": %llu, \"similar_pairs\": %zu, \"folder_wall\": %.6f, \"folder_share\": %.4f, "
        "\"file_cpu\": %.3f, \"folder_cpu\": %.3f, "
        "\"folder_extra_rss\": %llu, \"search_extra_rss\": %llu, \"search_extra_per_node\": %.2f",
        t.size(), (*files)->groups.size(), file_wall, fg.size(), static_cast<unsigned long long>(in_groups), sp.size(),
        folder_wall, folder_wall / (file_wall + folder_wall), file_cpu, folder_cpu,
        static_cast<unsigned long long>(folder_peak > before_folders ? folder_peak - before_folders : 0),
        static_cast<unsigned long long>(search_extra), static_cast<double>(search_extra) / t.size());
    if (list) {
        // The slash keeps a sibling such as /data2 from matching the root /data. /data/a/b is
        // printed as a/b, while paths under other roots, and the root itself, stay whole.
        std::string base = t.path(t.nodes[0].first_child) + "/";
        auto rel = [&](qorv::NodeId n) {
            std::string p = t.path(n);
            return json_text(p.compare(0, base.size(), base) == 0 ? p.substr(base.size()) : p);
        };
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

QORV_BENCH_COMMAND(folders, "folders [--list] [--min-folder-size BYTES] PATH...", run_folders);
