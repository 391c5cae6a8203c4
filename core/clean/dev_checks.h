// The development-data checks: one look at the disk per candidate (size, cache tag, the project's last
// change, Git-tracked files) turning it into a finding or dropping it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/clean/dev_search.h"
#include "core/clean/process.h"
#include "core/scan/parts.h"

namespace qorv::cleaner {

// Git with the scanned folder's own configuration and our environment's GIT_* variables kept out:
// a repository found on a drive or in an archive must not run its commands or redirect the call.
process::Command git_command(std::vector<std::string> args);

// `git --version` exits with 0 within 5 s.
bool git_probe(const std::atomic<bool>* cancel = nullptr);

enum class Tracked : uint8_t { No, Yes, Failed };
// Whether Git lists a tracked path below name inside folder; one byte of output is enough.
Tracked git_tracks(const std::string& folder, const std::string& name, const std::atomic<bool>* cancel);

// Process-wide counters of the ls-files runs and of the work trees answered without Git, for benchmarks.
struct GitStats {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> wall_ns{0};
    std::atomic<uint64_t> index_reads{0};    // answered from the work tree's index file
    std::atomic<uint64_t> index_refused{0};  // an index Git refuses: failed without starting Git
};
GitStats& git_stats();

// A regular file (never a link or a FIFO) whose first 43 bytes are the cache-directory signature.
bool cachedir_tag_valid(const std::string& dir);

// lstat time in whole seconds; none when unreadable or before the epoch.
std::optional<uint64_t> mtime(const std::string& path);

struct CheckContext {
    const Tree& tree;
    const std::atomic<bool>& cancel;
    std::atomic<uint64_t>& done;
    const std::unordered_set<NodeId>& candidates;
    uint64_t now = 0;
    const Excludes* excludes = nullptr;  // the scan's; none when it had none
};

// Whether the scan's excludes left out a ".git" entry of dir (its tree path), so that only the disk can
// tell whether one is there.
bool git_entry_hidden(const Excludes* excludes, const std::string& dir);

// Size, cache tag, last change, and Tracked when the scanned folder holds a ".git" entry of its own (rule
// and cache-tag candidates; one the excludes hid is looked for on the disk), GitFailed when part of it
// could not be read; the Git test of the work trees around it runs afterwards for all findings at once.
std::optional<CleanFinding> check_candidate(const CheckContext& ctx, const Candidate& candidate);

// Marks rule and cache-tag findings inside a Git work tree Tracked (or GitFailed when Git cannot tell):
// every work tree around a finding decides, the nearest as well as those around it, inside the scanned
// folders and above its scan root (through `roots`, up to "/" and across file systems, as any of them
// may list its files). A plain work tree answers from its index file, any other costs one ls-files for
// all its findings; the work trees in parallel. With `on_disk`, every folder around a finding is looked
// at on the disk for a ".git" entry, so that a work tree made since the scan is asked too.
void mark_tracked(const Tree& tree, const std::vector<CanonicalRoot>& roots, std::vector<CleanFinding>& findings,
                  const std::atomic<bool>* cancel, const Excludes* excludes = nullptr, bool on_disk = false);

}  // namespace qorv::cleaner
