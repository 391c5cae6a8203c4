/*
 * Carries the selected findings through a confirmation dialog, a run on a worker and an update of
 * the window's state. dev_trash_dialog puts the results' id into the dialog, start_dev_run builds
 * a run only while that id still matches, run_dev_trash works from the run alone, and
 * apply_dev_trash writes the outcomes back. Items, findings and outcomes belong together by index,
 * so the three lists must keep the same order. The trashing flag is set by start_dev_run and
 * cleared by apply_dev_trash, so a started run has to be applied.
 */
#include "gui/app/clean/dev_trash.h"

#include <algorithm>

#include "core/text.h"
#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/i18n.h"
#include "gui/app/texts.h"
#include "gui/app/upkeep.h"

namespace qorv {
namespace {

// The folder's own name of a failed path, for "reason (name)".
std::string last_name(const std::string& path) {
    // Trailing slashes are skipped first: for "/home/u/build/" end becomes 13, the slash before
    // the name is found at 7, and the 5 bytes from 8 give "build".
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    size_t start = path.rfind('/', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string name = path.substr(start, end - start);
    // These names would not tell the user which folder is meant, so the caller gets an empty
    // string.
    if (name.empty() || name == "." || name == "..") return {};
    return shown_name(name);
}

// A refusal that tells something new about the finding itself, as a fresh search would have found it.
void learn(DevResults& r, NodeId node, const cleaner::DevRefusal& why) {
    using Why = cleaner::DevRefusal::Why;
    // A changed folder, another file system or a failed move leaves the finding as the search
    // reported it.
    if (why.why != Why::NowTracked && why.why != Why::GitFailed) return;
    for (CleanFinding& f : r.report.findings) {
        if (f.node != node) continue;
        // The flag is what the dialog counts as unsafe; the reason added below says why.
        f.safe = false;
        if (why.why == Why::NowTracked) {
            f.reasons.push_back(CleanReason::Tracked);
        } else {
            f.reasons.push_back(CleanReason::GitFailed);
            f.git_error = why.error.detail;
        }
        break;
    }
}

DevOutcome trash_one(const DevRun& run, size_t i, TrashUse& use) {
    // The re-check's refusal is returned as it is, before move_to_trash is reached; an error of
    // the move itself is wrapped as Why::Failed.
    DevOutcome checked = cleaner::recheck_finding(*run.snapshot, run.findings[i], run.search);
    if (!checked.ok()) return checked;
    auto moved = move_to_trash({trash_item(*run.snapshot, run.items[i].node)}, use);
    if (moved.ok()) return Ok{};
    return Err{cleaner::DevRefusal{cleaner::DevRefusal::Why::Failed, std::move(moved).error()}};
}

}  // namespace

std::optional<DevTrashDialog> dev_trash_dialog(const DevResults& r) {
    const std::vector<const CleanFinding*> chosen = r.selected_findings();
    if (chosen.empty()) return std::nullopt;
    uint64_t total = 0, unsafe = 0;
    bool global = false;
    std::vector<std::string> commands;
    for (const CleanFinding* f : chosen) {
        total += f->size;
        if (!f->safe) ++unsafe;
        if (f->kind == CleanKind::GlobalCache) global = true;
        // A finding whose info index is out of range, or whose info has no rebuild command, simply
        // adds no command.
        if (f->info < r.report.infos.size() && r.report.infos[f->info].rebuild)
            commands.push_back(*r.report.infos[f->info].rebuild);
    }
    // std::unique drops only equal neighbours, hence the sort: the commands b, a, b end up as "a,
    // b".
    std::stable_sort(commands.begin(), commands.end());
    commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
    DevTrashDialog d;
    d.results_id = r.id;
    d.title = translate("clean.trash_title", {{"folders", folders_text(chosen.size())}});
    d.body = translate("clean.trash_text", {{"size", i18n::bytes(total)}});
    if (!commands.empty()) {
        std::string joined;
        for (const std::string& c : commands) joined += (joined.empty() ? "" : ", ") + c;
        d.body += "\n\n" + translate("clean.trash_rebuild", {{"commands", joined}});
    }
    if (global) d.body += "\n\n" + translate("clean.trash_global");
    if (unsafe > 0) d.body += "\n\n" + translate("clean.trash_unsafe", {{"folders", folders_text(unsafe)}});
    // One unsafe folder in the selection is enough to change the label of OK.
    d.ok = translate(unsafe > 0 ? "dupes.trash_anyway" : "trash.ok");
    d.cancel = translate("trash.cancel");
    return d;
}

std::optional<DevRun> start_dev_run(Ready& ready, uint64_t results_id) {
    auto* r = std::get_if<DevResults>(&ready.modes.state<DevState>());
    if (!r || r->id != results_id) return std::nullopt;
    DevRun run;
    run.snapshot = ready.scan.tree;
    run.results_id = r->id;
    run.search = cleaner::SearchFacts::of(r->report);
    for (const CleanFinding* f : r->selected_findings()) {
        // The worker and the apply step look the node up in the snapshot, so it must exist there.
        // Item and finding are pushed together to keep their indexes equal.
        if (f->node == 0 || f->node >= ready.scan.tree->size()) continue;
        run.items.push_back(trash_ticket(ready, f->node));
        run.findings.push_back(*f);
    }
    if (run.items.empty()) return std::nullopt;
    // Set after the last early return, so a start that yields no run does not leave the flag on.
    r->trashing = true;
    return run;
}

std::vector<DevOutcome> run_dev_trash(const DevRun& run) {
    std::vector<DevOutcome> out;
    out.reserve(run.items.size());
    TrashUse use;  // one look at what programs use serves the run while it is fresh
    // Each item yields exactly one outcome, refused or not, which lets apply_dev_trash match them
    // by index.
    for (size_t i = 0; i < run.items.size(); ++i) out.push_back(trash_one(run, i, use));
    return out;
}

DevApplied apply_dev_trash(Ready& ready, const DevRun& run, const std::vector<DevOutcome>& outcomes) {
    DevApplied told;
    // The run's tickets were made from one ready state, so the first one speaks for the rest.
    if (run.items.empty() || ready.id != run.items.front().ready_id) return told;
    std::vector<NodeId> removed;
    uint64_t moved = 0, freed = 0, failed = 0;
    const cleaner::DevRefusal* first_failure = nullptr;
    auto* results = std::get_if<DevResults>(&ready.modes.state<DevState>());
    // Newer results must not learn from this run, so they are left out here, while the tree is
    // still updated below.
    if (results && results->id != run.results_id) results = nullptr;
    for (size_t i = 0; i < run.items.size() && i < outcomes.size(); ++i) {
        const TrashTicket& t = run.items[i];
        if (!outcomes[i].ok()) {
            ++failed;
            // Points into outcomes, which outlives this call. With 5 folders and 2 refusals the
            // note counts both but gives the first one's reason.
            if (!first_failure) first_failure = &outcomes[i].error();
            if (results && ticket_current(ready, t)) learn(*results, t.node, outcomes[i].error());
            continue;
        }
        ++moved;
        // Read from the snapshot, because after a rescan the same id may stand for another folder
        // in the present tree.
        freed += run.snapshot->node(t.node).disk_bytes;
        // After a rescan only folders that are still the same nodes leave this tree.
        if (ticket_current(ready, t)) removed.push_back(t.node);
    }
    // Looked up again because results is null when the ids differ, and the flag must be cleared
    // then too.
    if (auto* r = std::get_if<DevResults>(&ready.modes.state<DevState>())) r->trashing = false;
    // A folder that turned unsafe leaves the selection when unsafe ones are not shown.
    if (results && first_failure) results->prune_selection();
    // Removal waits for the end of the loop, so ticket_current is not asked about a tree this run
    // has already altered.
    if (!removed.empty()) remove_nodes(ready, removed);
    else ready.refresh_marks();
    if (moved > 0) told.done = move_note(FOLDER_RUN_WORDS, MoveOutcome::Moved, MoveFacts::run(moved, freed));
    if (first_failure) {
        std::string reason = reason_at(dev_refusal_text(*first_failure), last_name(first_failure->error.path));
        told.skipped =
            move_note(FOLDER_RUN_WORDS, outcome_of(*first_failure), MoveFacts::run(failed, 0, std::move(reason)));
    }
    return told;
}

MoveOutcome outcome_of(const cleaner::DevRefusal& r) {
    using Why = cleaner::DevRefusal::Why;
    switch (r.why) {
        // A failed move carries its cause in error, so the overload for that error decides after
        // the switch.
        case Why::Failed: break;
        case Why::ChangedSinceSearch: return MoveOutcome::Changed;
        case Why::OtherFileSystem:
        case Why::NowTracked:
        case Why::GitFailed: return MoveOutcome::Refused;
    }
    return outcome_of(r.error);
}

std::string dev_refusal_text(const cleaner::DevRefusal& r) {
    using Why = cleaner::DevRefusal::Why;
    switch (r.why) {
        case Why::Failed: break;
        case Why::ChangedSinceSearch: return translate("clean.changed_since_search");
        case Why::OtherFileSystem: return translate("clean.other_file_system");
        case Why::NowTracked: return translate("clean.now_tracked");
        case Why::GitFailed: return translate("clean.git_failed_now", {{"error", shown_name(r.error.detail)}});
    }
    return action_reason(r.error);
}

}  // namespace qorv
