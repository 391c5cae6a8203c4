#include "core/dupes/search.h"

#include <exception>

#include "core/dupes/files.h"
#include "core/dupes/folders.h"
#include "core/scan.h"

namespace qorv {

Result<Job<DupeReport>, std::string> start_dupe_search(std::shared_ptr<const Tree> tree, DupeOptions options) {
    auto ignore = build_ignore(options.ignore_names);
    if (!ignore) return Err{std::move(ignore).error()};
    std::shared_ptr<ScanPool> pool;
    try {
        pool = std::make_shared<ScanPool>(ScanPool::available_processors(), "qorv-dupes");
    } catch (const std::exception& e) {
        return Err{std::string("cannot start thread pool: ") + e.what()};
    }
    // Shared, not moved into the closure: GCC 12 misreads a moved optional<GlobSet> as uninitialised.
    auto matcher = std::make_shared<const std::optional<GlobSet>>(std::move(ignore).value());
    return Job<DupeReport>::spawn(
        "qorv-dupes", [tree = std::move(tree), options = std::move(options), matcher,
                       pool](ProgressSender sender, CancelFlag cancel) -> JobResult<DupeReport> {
            DupeCounters counters;
            std::optional<JobResult<DupeReport>> out;
            std::exception_ptr crash;
            {
                Ticker ticker(sender, [&counters] { return Progress{counters.progress()}; });
                try {
                    pool->run([&] {
                        auto files = find_duplicates(*tree, options, *matcher, *cancel, counters);
                        if (!files) {
                            out.emplace(Err{files.error()});
                            return;
                        }
                        auto folders = find_folders(*tree, options, *matcher, files->groups, files->group_of,
                                                    *cancel, counters);
                        if (!folders) {
                            out.emplace(Err{folders.error()});
                            return;
                        }
                        DupeReport report;
                        report.files = std::move(files->groups);
                        report.folders = std::move(folders->folders);
                        report.similar = std::move(folders->similar);
                        report.candidates = files->candidates;
                        report.bytes_read = counters.bytes_read.load();
                        report.unreadable = counters.unreadable.load();
                        out.emplace(std::move(report));
                    });
                } catch (...) {
                    crash = std::current_exception();
                }
            }  // the ticker stops here, before the last message
            if (crash) std::rethrow_exception(crash);
            sender.send(Progress{counters.progress()});
            return std::move(*out);
        });
}

}  // namespace qorv
