// States of the Clean up mode as the ready state holds them, reduced to what the storage view and
// the ready-state upkeep read, and the duplicate finder's report records the Duplicates mode
// (gui/app/dupes/) reads until the engine's own replace them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/job.h"
#include "core/tree.h"

namespace qorv {

// ---- Duplicate finder results -------------------------------------------------------------------

enum class CopyClass : uint8_t { Standalone = 0, Embedded = 1 };

struct Member {
    NodeId node = 0;
    CopyClass cls = CopyClass::Standalone;
};
struct FileGroup {
    uint64_t size = 0;  // bytes of one copy
    std::vector<Member> members;
    uint64_t disk_size = 0;  // allocated bytes standing for every copy
};
struct FolderGroup {
    uint64_t size = 0;
    std::vector<Member> members;
    uint64_t disk_size = 0;
};
struct SimilarPair {
    NodeId a = 0;
    NodeId b = 0;
    double similarity = 0;
    CopyClass class_a = CopyClass::Standalone;
    CopyClass class_b = CopyClass::Standalone;
    uint64_t min_disk_size = 0;
};

// Indices into a report of what is visible at one similarity threshold.
struct DupeView {
    std::vector<uint32_t> files;
    std::vector<uint32_t> folders;
    std::vector<uint32_t> similar;
    uint32_t hidden_nested = 0;
    uint32_t hidden_similar = 0;
};

struct DupeReport {
    std::vector<FileGroup> files;
    std::vector<FolderGroup> folders;
    std::vector<SimilarPair> similar;
    uint64_t unreadable = 0;

    // Reads report and tree, changes neither.
    static DupeView view(const DupeReport& report, const Tree& tree, bool hide_nested, double threshold);
    // Drops members that are, or lie below, a removed node; groups left with fewer than two
    // members; pairs one of whose folders is, lies below or contains a removed node.
    static void forget(DupeReport& report, const Tree& tree, const std::vector<NodeId>& removed);
};

struct FolderDiff {};

struct Comparison {
    NodeId a = 0;
    NodeId b = 0;
    std::optional<Job<FolderDiff>> job;
    std::set<uint32_t> open_sections;
};

// ---- Development-data results -------------------------------------------------------------------

enum class CleanKind : uint8_t { Rule = 0, CacheTag = 1, GlobalCache = 2 };

struct CleanFinding {
    std::optional<uint64_t> modified;  // whole seconds since the epoch
    NodeId node = 0;
    bool safe = true;
    CleanKind kind = CleanKind::Rule;
};

struct CleanReport {
    std::vector<CleanFinding> findings;

    // Drops findings whose folder is, lies below or contains a removed node; keeps the order.
    static void forget(CleanReport& report, const Tree& tree, const std::vector<NodeId>& removed);
};

struct CleanResults {
    CleanReport report;
    std::unordered_set<NodeId> selection;
    uint64_t min_age_days = 0;
    uint64_t time = 0;  // whole seconds since the epoch, when the results arrived
    bool show_unsafe = false;
    bool show_global = false;
};

struct CleanIdle {};
struct CleanSearch {
    std::optional<Job<CleanReport>> job;
};
struct CleanFailed {
    std::string error;
};
using CleanState = std::variant<CleanIdle, CleanSearch, CleanResults, CleanFailed>;

// ---- System cleaner and the Clean up tab ---------------------------------------------------------

struct SysIdle {};
struct SysMeasuring {};
struct SysResults {};
using SysState = std::variant<SysIdle, SysMeasuring, SysResults>;

enum class CleanTab : uint8_t { System = 0, Development = 1 };

}  // namespace qorv
