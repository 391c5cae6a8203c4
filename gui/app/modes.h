// States of the Clean up mode as the ready state holds them, reduced to what the storage view and
// the ready-state upkeep read, and the folder comparison's stand-in.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/dupes/report.h"
#include "core/dupes/view.h"
#include "core/clean/dev_search.h"
#include "core/job.h"
#include "core/tree.h"
#include "gui/app/clean/sys_state.h"

namespace qorv {

// ---- Duplicate finder results -------------------------------------------------------------------

struct FolderDiff {};

struct Comparison {
    NodeId a = 0;
    NodeId b = 0;
    std::optional<Job<FolderDiff>> job;
    std::set<uint32_t> open_sections;
};

// ---- Development-data results -------------------------------------------------------------------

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

enum class CleanTab : uint8_t { System = 0, Development = 1 };

}  // namespace qorv
