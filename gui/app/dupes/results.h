// The Duplicates mode's state: idle, a running search, the results of a finished one with the user's
// filters and selection, or a failure text; and the rules that decide what is shown, what may be
// checked and what the selection is worth. Plain values on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/clean/disposable.h"
#include "core/dupes/options.h"
#include "core/job.h"
#include "core/tree.h"
#include "gui/app/dupes/compare.h"
#include "core/dupes/report.h"
#include "core/dupes/view.h"

namespace qorv {

enum class Tab : uint8_t { Folders = 0, Files = 1 };

inline bool is_embedded(const Member& m) { return m.cls != CopyClass::Standalone; }
inline bool is_embedded(CopyClass c) { return c != CopyClass::Standalone; }

// One entry of the Folders tab: an identical-folder group or a similar pair, by report index.
struct Finding {
    enum class Kind : uint8_t { Folder = 0, Similar = 1 };
    Kind kind = Kind::Folder;
    uint32_t index = 0;
    bool operator==(const Finding&) const = default;
};

struct DupeIdle {};

// A running search; its polling timer is kept by the controller beside the state.
struct DupeSearch {
    std::optional<Job<DupeReport>> job;
    DupeOptions options;
    std::chrono::steady_clock::time_point started{};
    DupesProgress progress;
};

struct DupeResults {
    DupeOptions options;
    std::optional<Comparison> compare;
    DupeReport report;
    DupeSlice view;
    std::vector<uint64_t> size_choices;
    std::unordered_set<NodeId> checked_files;
    std::unordered_set<NodeId> checked_folders;
    // Copies in a trash or a folder the system cleaner empties: never the copy that stays while a
    // copy outside them exists.
    std::unordered_set<NodeId> disposable;
    uint64_t min_size = 0;
    double similarity = 0.9;
    Tab tab = Tab::Files;
    bool hide_nested = true;
    bool show_software = false;
    bool unlock_embedded = false;
    bool trashing = false;

    // A finished search's results: the view at `similarity` with nested findings hidden, the size
    // choices with `min_size` among them, and the tab that has something to show.
    static DupeResults from_report(DupeReport report, DupeOptions options, const Tree& tree, double similarity,
                                   uint64_t min_size, const DisposablePlaces& places = {});

    // File groups the Files tab shows, report order.
    static std::vector<uint32_t> visible_files(const DupeResults& r);
    // Findings the Folders tab shows, savings descending, groups before pairs on a tie.
    static std::vector<Finding> visible_findings(const DupeResults& r);
    std::vector<Member> members_of(const Finding& f) const;
    // May the checkbox of this file copy be clicked: unticking always, ticking while it is not
    // locked and another copy of the group stays unticked.
    bool can_toggle(std::span<const Member> members, NodeId node, CopyClass cls) const;
    bool can_toggle_folder(NodeId node) const;
    // Bytes freed by the checked files, over all groups whether shown or not (FileGroup::freed_by).
    uint64_t selected_bytes() const;
    // Drops checked entries that are no longer visible or are locked.
    static void prune_selection(DupeResults& r);
    // Checked folders without a checked ancestor, ascending.
    std::vector<NodeId> selected_folder_roots(const Tree& tree) const;

    bool locked(CopyClass cls) const { return is_embedded(cls) && !unlock_embedded; }
    bool keepable(NodeId node) const { return !disposable.count(node); }
};

struct DupeFailed {
    std::string error;
};

using DupeState = std::variant<DupeIdle, DupeSearch, DupeResults, DupeFailed>;

// What "All but one" checks in one group (members never empty): unlocked, all but the first; locked,
// every standalone copy but the kept one, which is the first embedded copy (else the first copy).
// A disposable copy is kept only when every copy is disposable; among the others a pinned copy (one
// whose move frees nothing) is kept before the rest, so that the move frees what the group saves.
std::vector<NodeId> keep_one_pick(std::span<const Member> members, bool unlock_embedded,
                                  const std::unordered_set<NodeId>& disposable = {},
                                  const std::unordered_set<NodeId>& pinned = {});

// A file copy's checkbox: untick, or tick when the rules allow it; a node in no group stays unticked.
void toggle_file(DupeResults& r, NodeId node);
// "All but one" on file group g: the group's ticks are replaced by keep_one_pick's.
void keep_one_files(DupeResults& r, uint32_t g);
// What "All but one" on file group g frees, under the same rules: what the summary and the card say the
// group saves.
uint64_t keep_one_freed(const DupeResults& r, uint32_t g);

// The Files tab's minimum sizes: 4 KiB, 1, 10 and 100 MiB, and the configured size when it is none
// of them, ascending.
std::vector<uint64_t> size_choices(uint64_t configured);

// The next state once the search's worker has ended.
DupeState state_after_search(JobResult<DupeReport> outcome, DupeOptions options, const Tree& tree,
                             double similarity, uint64_t min_size, const DisposablePlaces& places = {});

}  // namespace qorv
