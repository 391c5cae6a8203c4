// Moving duplicates to the trash: the plans made from the selection, the loss estimate of the
// folder flow, the runs that re-check each item right before it goes, and the end of a run that
// brings the tree, selection and findings in line. No Qt: the window queues the runs.
//
// Plans and outcomes carry the identity of the ready state and tree version they were made from.
// Their node ids are applied only while each still names the same item (see node_current), so a new
// scan between the click and the end of a run never has nodes of its tree removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/actions.h"
#include "core/dupes/options.h"
#include "core/dupes/report.h"
#include "core/result.h"
#include "core/tree.h"
#include "gui/app/dupes/results.h"
#include "gui/app/move_outcome.h"
#include "gui/app/state.h"
#include "gui/app/trash.h"

namespace qorv {

struct PlanStamp {
    uint64_t ready_id = 0;
    uint64_t tree_version = 0;
    bool operator==(const PlanStamp&) const = default;
};
PlanStamp stamp_of(const Ready& ready);

// ---- Files --------------------------------------------------------------------------------------

struct TrashVictim {
    NodeId node = 0;
    TrashItem item;  // item.path is the copy's path
    uint64_t disk_bytes = 0;
    std::optional<ActionError> refused;  // set when planning: the run moves nothing for it
};

// One file group: the copy that stays and the checked copies that go.
struct TrashPlan {
    std::string kept;
    std::vector<TrashVictim> victims;  // never empty, group order
    uint64_t size = 0;                 // apparent size of every copy at scan time
    Hash32 hash{};                     // the group's content hash
};

struct FileTrashPlans {
    PlanStamp stamp;
    std::vector<TrashPlan> plans;  // in the order of the visible groups
};

// The confirmation of the Files tab: "dupes.trash_title" and "dupes.trash_text".
TrashDialog file_trash_dialog(const DupeResults& r);
// One plan per visible group with a checked copy and an unchecked one; none when nothing is checked.
// The copy kept is the first unchecked one outside the trashes and caches; when only such copies stay,
// the checked copies outside them are refused.
FileTrashPlans plan_file_trash(const Ready& ready, const DupeResults& r);

// ---- Folders ------------------------------------------------------------------------------------

struct FolderPlan {
    std::string path;  // what is moved
    NodeId folder = 0;
    NodeId partner = 0;  // the copy that stays
    std::string partner_path;
    TrashItem item;
    uint64_t disk_bytes = 0;
    std::optional<ActionError> refused;  // set when planning: the run moves nothing for it
};

// A folder whose partner is only similar: compared to estimate what would be lost.
struct LossJob {
    NodeId folder = 0;
    NodeId partner = 0;
};

struct FolderTrashPlans {
    PlanStamp stamp;
    std::shared_ptr<const Tree> tree;  // the snapshot the plans' ids and the re-checks refer to
    std::vector<FolderPlan> plans;     // in the order of the selected roots
    std::vector<NodeId> unplanned;     // checked roots no visible finding offers a partner for
    std::vector<LossJob> comparisons;
    uint64_t size = 0;  // allocated bytes of the planned folders
    // When the search that found the folders started: a folder or partner holding an entry changed
    // since is refused, as the sizes the re-check compares cannot tell an edit in place.
    std::chrono::system_clock::time_point search_started{};
    // What the search saw of the folders: a folder or partner that is no longer the entry seen (one
    // renamed in with the same names and sizes) is refused.
    std::shared_ptr<const SeenIds> seen;
};

FolderTrashPlans plan_folder_trash(const Ready& ready, const DupeResults& r);

struct Loss {
    uint64_t files = 0;       // only in a trashed folder, or different from the partner's
    uint64_t bytes = 0;       // their sizes on the trashed side
    uint64_t unread = 0;      // entries the comparisons could not read
    uint64_t uncompared = 0;  // folders whose comparison could not start or ended with an error
    bool operator==(const Loss&) const = default;
    bool any() const { return files != 0 || unread != 0 || uncompared != 0; }
};

// Compares each folder with its partner on a pool of at most min(max_threads, processors, jobs)
// threads, blocking the caller; 0 max_threads means the processor count.
Loss estimate_loss(std::shared_ptr<const Tree> tree, std::shared_ptr<const DupeReport> report,
                   const DupeOptions& options, const std::vector<LossJob>& jobs, unsigned max_threads = 0);

// Adds the files the search and the comparisons leave out by name (".DS_Store", "._*" ...) that lie in
// a planned folder but not, with the same size, at the same place in its partner: they may hold data.
void add_ignored_loss(Loss& loss, const Tree& tree, const DupeOptions& options, const std::vector<FolderPlan>& plans);

// The confirmation of the Folders tab: the paragraphs of what is freed and what may be lost.
TrashDialog folder_trash_dialog(const FolderTrashPlans& p, const Loss& loss);

// ---- Runs and their end -------------------------------------------------------------------------

struct TrashOutcome {
    NodeId node = 0;
    std::string path;
    uint64_t disk_bytes = 0;  // what the move freed: a file's blocks only when it lost its last link
    Result<Ok, ActionError> result = Ok{};
};

struct TrashOutcomes {
    PlanStamp stamp;
    bool folders = false;
    std::vector<TrashOutcome> items;  // one per victim or planned folder, in run order
};

// For each victim: the kept copy and the victim re-checked against the scan, then the move.
TrashOutcomes run_file_plans(const FileTrashPlans& plans);
// For each folder: the folder re-checked, then its partner right before the move, so that no
// change of the partner can slip in between its check and the move. Both are refused when they hold
// an entry changed since the search started, or an entry other than the one the search saw.
TrashOutcomes run_folder_plans(const FolderTrashPlans& plans);

// The plans still name the items they were made for in the ready state (every folder and partner).
bool plans_current(const Ready& ready, const FolderTrashPlans& p);

// "Left in place" for checked folders that got no plan, or none.
std::vector<MoveNote> unplanned_notes(const Tree& tree, const std::vector<NodeId>& unplanned);
// The plans went stale before anything moved.
MoveNote stale_plan_note();

// Applies a run's outcomes: the moved items that are still current leave the tree (focus rule,
// copy-on-write, removal, forgotten findings, new layout), the trashing state ends, and the notes
// say what happened: "trash.run_done", "trash.run_partial" and, when moved items could not be
// removed from a changed tree, "dupes.trash_stale". ready is null outside the ready phase.
std::vector<MoveNote> finish_dupe_trash(Ready* ready, TrashOutcomes outcomes);

// The last normal component of a path, lossy UTF-8; empty when it ends in none ("/", "..").
std::string last_component(std::string_view path);

}  // namespace qorv
