// The move of the selected development data to the trash: the confirmation's texts, the run's input
// taken when OK is pressed, the worker that re-checks and moves each folder on its own, and the apply
// step. The run carries the identity of the ready state and results it was made for, so an outcome
// that arrives after a new scan is dropped and one that arrives after a rescan removes only folders
// that are still the same nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/actions.h"
#include "core/clean/dev_recheck.h"
#include "core/result.h"
#include "gui/app/clean/dev_results.h"
#include "gui/app/move_outcome.h"
#include "gui/app/state.h"
#include "gui/app/trash.h"

namespace qorv {

struct DevTrashDialog {
    std::string title;
    std::string body;  // paragraphs separated by one empty line
    std::string ok;
    std::string cancel;
    uint64_t results_id = 0;  // OK applies only to these results
};

// None when nothing is selected.
std::optional<DevTrashDialog> dev_trash_dialog(const DevResults& r);

struct DevRun {
    std::shared_ptr<const Tree> snapshot;  // the tree as it was at OK; the worker reads only this
    std::vector<TrashTicket> items;        // the selection in report order
    std::vector<CleanFinding> findings;    // what the search said of each item, beside it
    cleaner::SearchFacts search;           // what the search started from, for the re-checks
    uint64_t results_id = 0;               // the results the selection was taken from
};

// The run for the current selection, or none when the state holds no results, they are not the
// dialog's (a new search or a rescan came in between), or nothing is selected. Sets trashing.
std::optional<DevRun> start_dev_run(Ready& ready, uint64_t results_id);

using DevOutcome = Result<Ok, cleaner::DevRefusal>;
// Background: each folder is re-checked (recheck_finding) right before it goes, one after another; a
// failure affects only its own item.
std::vector<DevOutcome> run_dev_trash(const DevRun& run);

struct DevApplied {
    MoveNote done;     // what moved; its text is empty when nothing did
    MoveNote skipped;  // what did not; its text is empty when everything moved
};
// UI thread, once the worker has ended. Nothing happens (and nothing is told) when the ready state is
// no longer the one the run was made for. A folder refused because Git now tracks files in it, or could
// not say, stays with that reason added, so it shows as unsafe and "select safe" leaves it out.
DevApplied apply_dev_trash(Ready& ready, const DevRun& run, const std::vector<DevOutcome>& outcomes);

// What became of a folder the run did not move.
MoveOutcome outcome_of(const cleaner::DevRefusal& r);
// The reason of a refused item as the notification gives it.
std::string dev_refusal_text(const cleaner::DevRefusal& r);

}  // namespace qorv
