/*
 * Runs the duplicate search as a background job. The ignore matcher and the pool are built first
 * on the caller's thread, so their failures come back as an error with no job spawned. The job
 * then finds duplicate files, feeds their groups to the folder search, and records the disk
 * identity of the folders found. Its outcome leaves the pool through one optional, while a ticker
 * reports from counters that the stages share.
 */
#include "core/dupes/search.h"

#include <chrono>
#include <exception>

#include "core/dupes/files.h"
#include "core/dupes/folders.h"
#include "core/dupes/seen.h"
#include "core/scan.h"
#include "core/scan/parts.h"

namespace qorv {

Result<Job<DupeReport>, SysError> start_dupe_search(std::shared_ptr<const Tree> tree, DupeOptions options,
                                                     DupeStageHook on_stage) {
    auto ignore = build_ignore(options.ignore_names);
    if (!ignore) return Err{std::move(ignore).error()};
    std::shared_ptr<ScanPool> pool;
    try {
        pool = std::make_shared<ScanPool>(ScanPool::available_processors(), "qorv-dupes");
    } catch (const std::exception& e) {
        // The code is 0 because an exception carries no errno, so the text alone tells the cause.
        return Err{SysError{0, std::string("cannot start thread pool: ") + e.what()}};
    }
    // Taken before the job touches the disk, so that a file changed while the search runs already
    // has a change time past the start.
    const auto started = std::chrono::system_clock::now();
    // Shared, not moved into the closure: GCC 12 misreads a moved optional<GlobSet> as uninitialised.
    auto matcher = std::make_shared<const std::optional<GlobSet>>(std::move(ignore).value());
    return Job<DupeReport>::spawn(
        "qorv-dupes", [tree = std::move(tree), options = std::move(options), matcher, pool, started,
                       on_stage = std::move(on_stage)](ProgressSender sender, CancelFlag cancel) -> JobResult<DupeReport> {
            DupeCounters counters;
            auto stage = [&on_stage](DupeStage s) {
                if (on_stage) on_stage(s);
            };
            std::optional<JobResult<DupeReport>> out;
            // An exception is held here until the ticker's scope has closed. It is rethrown before
            // out is read, since out may still be empty then.
            std::exception_ptr crash;
            {
                Ticker ticker(sender, [&counters] { return Progress{counters.progress()}; });
                try {
                    pool->run([&] {
                        stage(DupeStage::Files);
                        auto files = find_duplicates(*tree, options, *matcher, *cancel, counters);
                        if (!files) {
                            // This return leaves only the lambda given to the pool; the error
                            // travels in out, and the last progress message is still sent.
                            out.emplace(Err{files.error()});
                            return;
                        }
                        stage(DupeStage::Folders);
                        auto folders = find_folders(*tree, options, *matcher, files->groups, files->group_of,
                                                    *cancel, counters);
                        if (!folders) {
                            out.emplace(Err{folders.error()});
                            return;
                        }
                        auto seen = std::make_shared<const SeenIds>(
                            record_seen(*tree, folders->folders, folders->similar, cancel.get()));
                        // A cancelled record_seen returns an empty record rather than an error, so
                        // the flag is asked again before a report is built on it.
                        if (cancel->load()) {
                            out.emplace(Err{JobError::Cancelled});
                            return;
                        }
                        stage(DupeStage::Done);
                        DupeReport report;
                        // The groups and folders are moved out only now, because find_folders and
                        // record_seen read them in place.
                        report.files = std::move(files->groups);
                        report.folders = std::move(folders->folders);
                        report.similar = std::move(folders->similar);
                        report.candidates = files->candidates;
                        report.bytes_read = counters.bytes_read.load();
                        report.unreadable = counters.unreadable.load();
                        report.started = started;
                        report.seen = std::move(seen);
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
