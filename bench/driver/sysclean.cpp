// qorv-bench sysclean HOME_DIR TMP_DIR [--clean] [--trash] [--keep-env] [--later DAYS]   measures the system-cleaner
// targets of that home (HOME and the XDG folders from HOME_DIR, the temporary files on TMP_DIR) and prints one
// JSON object: {"measure_wall","measure_cpu","items","bytes","files","blocked"}; with --clean it then cleans the
//   items the System tab would preselect and adds {"clean_wall","clean_cpu","removed","freed","failed"}, the
//   looks at what programs use {"looks","look_wall"} and the entries kept {"running","stranded"}.
//   --trash also empties the trash, which the tab never preselects (a run to cut off by kill -9 and look at).
//   --keep-env keeps the XDG_* variables of the environment instead of unsetting them, so that the folders
//   they name are measured and cleaned, and the guard against ones that take in the home can be tried.
//   --later DAYS measures and cleans as if that many days had passed: temporary entries are aged from their
//   last status change, which a fixture made just now cannot set back.
// Run as root, it measures and cleans as TMP_DIR's owner (root's temporary entries would be none).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "bench/driver/driver.h"
#include "core/clean/sys_measure.h"
#include "core/clean/sys_run.h"

namespace {

int run_sysclean(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    bool clean = false, keep_env = false, trash = false;
    int64_t later = 0;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--clean" && !clean) {
            clean = true;
        } else if (args[i] == "--trash" && !trash) {
            trash = true;
        } else if (args[i] == "--keep-env" && !keep_env) {
            keep_env = true;
        } else if (args[i] == "--later" && later == 0 && i + 1 < args.size()) {
            char* end = nullptr;
            later = std::strtoll(args[++i].c_str(), &end, 10);
            if (*end || later <= 0 || later > 100000) return 2;
        } else {
            return 2;
        }
    }
    setenv("HOME", args[0].c_str(), 1);
    if (!keep_env)
        for (const char* v : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) unsetenv(v);
    unsetenv("FLATPAK_ID");
    auto paths = qorv::SysPaths::detect();
    if (!paths) {
        std::fprintf(stderr, "sysclean: HOME_DIR must be an absolute path\n");
        return 1;
    }
    paths->tmp = args[1];
    qorv::SysOptions options = qorv::SysOptions::make(*paths, 1, 30, {});
    qorv::SysEnv env = qorv::SysEnv::current();
    struct stat st;
    if (env.user == 0 && ::stat(args[1].c_str(), &st) == 0) env.user = st.st_uid;
    if (later > 0) env.now = [clock = env.now, later] { return clock() + later * 86400; };

    int64_t start = qorv::bench::now_ns();
    double cpu = qorv::bench::cpu_seconds();
    qorv::SysReport report = qorv::measure({}, nullptr, options, env);
    double measure_wall = qorv::bench::seconds_since(start);
    const double measure_cpu = qorv::bench::cpu_seconds() - cpu;
    unsigned long long bytes = 0, files = 0, blocked = 0;
    std::vector<qorv::SysItem> chosen;
    for (const qorv::SysItem& i : report.items) {
        bytes += i.bytes;
        files += i.files;
        if (i.running) ++blocked;
        if (!i.info_only && !i.running && !i.status && i.bytes > 0 && (i.category <= qorv::SysCategory::Logs || (trash && i.category == qorv::SysCategory::Trash)))
            chosen.push_back(i);
    }
    std::printf("{\"measure_wall\": %.6f, \"measure_cpu\": %.6f, \"items\": %zu, \"bytes\": %llu, \"files\": %llu, "
                "\"blocked\": %llu",
                measure_wall, measure_cpu, report.items.size(), bytes, files, blocked);
    if (clean) {
        // The run looks at what programs use once at its start and again after each batch of entries set aside.
        unsigned long long looks = 0;
        double look_wall = 0;
        // Items are cleaned side by side: their looks are counted under a lock.
        std::mutex counting;
        env.in_use = [&looks, &look_wall, &counting, take = env.in_use](uid_t user) {
            const int64_t t = qorv::bench::now_ns();
            qorv::InUse use = take(user);
            std::lock_guard hold(counting);
            look_wall += qorv::bench::seconds_since(t);
            ++looks;
            return use;
        };
        start = qorv::bench::now_ns();
        cpu = qorv::bench::cpu_seconds();
        auto result = qorv::clean_system({}, nullptr, chosen, options.targets, env);
        double clean_wall = qorv::bench::seconds_since(start);
        const double clean_cpu = qorv::bench::cpu_seconds() - cpu;
        if (!result) return 1;
        std::printf(", \"clean_wall\": %.6f, \"clean_cpu\": %.6f, \"removed\": %llu, \"freed\": %llu, \"failed\": %llu", clean_wall,
                    clean_cpu, static_cast<unsigned long long>(result->removed), static_cast<unsigned long long>(result->freed),
                    static_cast<unsigned long long>(result->failed));
        std::printf(", \"looks\": %llu, \"look_wall\": %.6f, \"running\": %zu, \"stranded\": %zu", looks, look_wall,
                    result->running.size(), result->stranded.size());
    }
    std::printf("}\n");
    return 0;
}

}  // namespace

QORV_BENCH_COMMAND(sysclean, "sysclean HOME_DIR TMP_DIR [--clean] [--trash] [--keep-env] [--later DAYS]", run_sysclean);
