// The development-data search: a walk over the scanned tree picks candidate folders, each is then
// checked on the disk in parallel, and the survivors are sorted into a report.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/clean/dev_rules.h"
#include "core/job.h"
#include "core/result.h"
#include "core/tree.h"

namespace qorv {

class Excludes;

namespace cleaner {
struct CanonicalRoot {
    NodeId node;
    std::string path;
};
}  // namespace cleaner

// Why a finding needs a second look before it is removed.
enum class CleanReason : uint8_t {
    NoProject = 0,
    NoMarker = 1,
    ProgramNearby = 2,
    Tracked = 3,
    GitFailed = 4,  // Git could not say whether files are tracked: a refusal, an error or a timeout
};

struct CleanFinding {
    std::optional<uint64_t> mtime;  // last change of the project around it, seconds since the epoch
    std::vector<CleanReason> reasons;
    size_t info = 0;  // into CleanReport::infos
    uint64_t size = 0;
    NodeId node = 0;
    bool safe = true;  // no reasons
    CleanKind kind = CleanKind::Rule;
    // With GitFailed: Git's own message or exit status, or the part of the folder that could not be read.
    std::string git_error{};

    bool operator==(const CleanFinding&) const = default;
};

struct CleanReport {
    std::vector<CleanRuleInfo> infos;
    std::vector<CleanFinding> findings;  // by size descending, then node ascending
    bool git_checked = false;            // the Git probe succeeded and the tracked check ran
    // When the search started, from the coarse clock that file times are taken from: a change at or
    // after it is one the search may not have seen.
    std::chrono::system_clock::time_point started{};
    // How the search reached Git, kept so that the re-check before a move asks it in the same way.
    std::vector<cleaner::CanonicalRoot> roots;
    std::shared_ptr<const Excludes> hiding;  // the scan's excludes, when it had any

    // Drops every finding that is, lies below or contains a removed node.
    void forget(const Tree& tree, const std::vector<NodeId>& removed);
};

namespace cleaner {

struct Candidate {
    std::vector<CleanReason> reasons;
    size_t info = 0;
    NodeId node = 0;
    bool safe = true;
    CleanKind kind = CleanKind::Rule;

    bool operator==(const Candidate&) const = default;
};

// What the walk needs besides the tree and the compiled rules, resolved on the disk beforehand.
struct WalkInput {
    std::vector<CanonicalRoot> roots;             // live children of node 0 that could be resolved
    std::unordered_map<NodeId, size_t> caches;    // global-cache node → info index
    std::unordered_set<NodeId> protected_nodes;   // protected paths found in the tree
    std::vector<std::string> protected_prefixes;  // canonical protected paths
    std::unordered_set<NodeId> trash_nodes;       // the home trashes found in the tree
    std::vector<std::string> trash_prefixes;      // canonical home trashes
    bool cachedir_tag = true;
};

std::vector<CanonicalRoot> canonical_roots(const Tree& tree);
WalkInput resolve(const Tree& tree, const CleanOptions& options, const Compiled& compiled);
std::vector<Candidate> detect(const Tree& tree, const Compiled& compiled, const WalkInput& input);

}  // namespace cleaner

// The tree node of a file-system path, through the canonical roots.
std::optional<NodeId> find_path(const Tree& tree, const std::vector<cleaner::CanonicalRoot>& roots,
                                std::string_view path);

// Compiles the rules on the caller's thread (a bad rule is the error) and starts the "qorv-clean" job.
Result<Job<CleanReport>, SysError> start_clean_search(std::shared_ptr<const Tree> tree, CleanOptions options);

}  // namespace qorv
