// The Development tab of the Clean up mode: the tab choice, the search's state and the results of a
// finished search with the user's filters, grouping and selection. Plain values on the UI thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/clean/dev_search.h"
#include "core/job.h"
#include "core/tree.h"

namespace qorv {

enum class CleanTab : uint8_t { System = 0, Development = 1 };

enum class Grouping : uint8_t { ByProject = 0, ByKind = 1 };

inline constexpr uint64_t SECONDS_PER_DAY = 86400;
// Findings grouped and drawn per render; "list.more" tells of the rest.
inline constexpr size_t DEV_ROW_LIMIT = 500;

// Project groups first (by parent folder), then rule groups (by index into the report's infos), then
// the one group of global caches.
struct GroupKey {
    enum class Kind : uint8_t { Project = 0, Rule = 1, Global = 2 };
    Kind kind = Kind::Project;
    uint64_t value = 0;
    auto operator<=>(const GroupKey&) const = default;
};

struct DevGroup {
    GroupKey key;
    std::vector<const CleanFinding*> findings;  // report order
    uint64_t total = 0;
};

// One pass over the report for the screen's counts and sums.
struct DevTotals {
    uint64_t visible = 0;
    uint64_t visible_bytes = 0;
    uint64_t unsafe = 0;  // findings the unsafe toggle shows or hides
    uint64_t global = 0;  // global caches the global toggle shows or hides
};

struct DevResults {
    CleanReport report;
    std::unordered_set<NodeId> selected;
    uint64_t min_age_days = 0;
    uint64_t recent_days = 0;
    uint64_t now = 0;  // whole seconds since the epoch when the results arrived; every age counts from here
    Grouping grouping = Grouping::ByProject;
    bool show_unsafe = false;
    bool show_global = false;
    bool trashing = false;
    // Process-unique: a dialog or a run outcome made for these results applies to them only.
    uint64_t id = 0;

    static DevResults from_report(CleanReport report, uint64_t recent_days, uint64_t now);

    // Whole days from the finding's last change to `now`; 0 without a time or for a later one.
    uint64_t age_days(const CleanFinding& f) const;
    bool is_visible(const CleanFinding& f) const;
    void prune_selection();
    std::vector<const CleanFinding*> selected_findings() const;
    uint64_t selected_bytes() const;
    // Adds every safe finding that is not a global cache and older than max(filter, recent_days).
    void select_safe();
    void toggle(NodeId node);
    // The first DEV_ROW_LIMIT visible findings in groups, largest total first.
    std::vector<DevGroup> groups(const Tree& tree) const;
    DevTotals totals() const;
};

struct DevIdle {};
// A running search; its polling timer is kept by the controller beside the state.
struct DevSearch {
    std::optional<Job<CleanReport>> job;
    uint64_t done = 0;
    uint64_t total = 0;
    uint64_t recent_days = 0;
};
struct DevFailed {
    std::string error;
};
using DevState = std::variant<DevIdle, DevSearch, DevResults, DevFailed>;

// The state after a finished search: the results, idle when cancelled, else the failure text. Findings
// of folders that left the tree while the search ran (a move to the trash) are dropped.
DevState dev_state_after(Result<CleanReport, JobError> outcome, const Tree& tree, uint64_t recent_days,
                         uint64_t now);

}  // namespace qorv
