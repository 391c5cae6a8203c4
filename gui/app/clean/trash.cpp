/*
 * Takes the selected cleanup findings from a confirmation dialog to the trash and back into the
 * window's state. start_clean_run marks the results as trashing and packs the tree and one ticket
 * per folder into a run; run_clean_trash works from that run alone, without touching Ready.
 * apply_clean_trash then pairs outcome i with ticket i, takes moved folders out of the tree and
 * writes the messages, so the outcomes must keep the order of the run's items.
 */
#include "gui/app/clean/trash.h"

#include <algorithm>

#include "core/dupes/verify.h"
#include "core/text.h"
#include "gui/app/dupes/texts.h"
#include "gui/app/i18n.h"
#include "gui/app/texts.h"
#include "gui/app/storage/upkeep.h"

namespace qorv {
namespace {

// The folder's own name of a failed path, for "reason (name)".
std::string last_name(const std::string& path) {
    // Trailing slashes are skipped first: for "/a/cache/" end drops from 9 to 8, the slash before
    // the name is found at 2, and the name is the five characters from 3, "cache". A name of "."
    // or ".." gives an empty text.
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    size_t start = path.rfind('/', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return {};
    return shown_name(name);
}

}  // namespace

std::optional<CleanTrashDialog> clean_trash_dialog(const CleanResults& r) {
    const std::vector<const CleanFinding*> chosen = r.selected_findings();
    if (chosen.empty()) return std::nullopt;
    uint64_t total = 0, unsafe = 0;
    bool global = false;
    std::vector<std::string> commands;
    for (const CleanFinding* f : chosen) {
        total += f->size;
        if (!f->safe) ++unsafe;
        if (f->kind == CleanKind::GlobalCache) global = true;
        // The index is checked because a finding may point at no info entry; such a finding adds
        // no rebuild command.
        if (f->info < r.report.infos.size() && r.report.infos[f->info].rebuild)
            commands.push_back(*r.report.infos[f->info].rebuild);
    }
    // unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
    // b.
    std::stable_sort(commands.begin(), commands.end());
    commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
    CleanTrashDialog d;
    // start_clean_run compares this id with the current results, so a dialog confirmed after they
    // were replaced starts nothing.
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
    d.ok = translate(unsafe > 0 ? "dupes.trash_anyway" : "trash.ok");
    d.cancel = translate("trash.cancel");
    return d;
}

std::optional<CleanRun> start_clean_run(Ready& ready, uint64_t results_id) {
    auto* r = std::get_if<CleanResults>(&ready.modes.clean);
    if (!r || r->id != results_id) return std::nullopt;
    CleanRun run;
    // The run holds on to the tree its node numbers belong to; both the worker and
    // apply_clean_trash look nodes up there.
    run.snapshot = ready.scan.tree;
    for (const CleanFinding* f : r->selected_findings())
        if (f->node != 0 && f->node < ready.scan.tree->size()) run.items.push_back(trash_ticket(ready, f->node));
    if (run.items.empty()) return std::nullopt;
    // Set only once the run is known to hold something, so a refused start leaves the flag alone.
    // apply_clean_trash clears it.
    r->trashing = true;
    return run;
}

std::vector<CleanOutcome> run_clean_trash(const CleanRun& run) {
    std::vector<CleanOutcome> out;
    out.reserve(run.items.size());
    for (const TrashTicket& t : run.items) {
        // Each folder is checked just before its own move, not all in advance, which keeps the
        // time between check and move short. A failed check is stored as that folder's outcome and
        // the rest go on.
        CleanOutcome checked = verify_folder(*run.snapshot, t.node);
        if (!checked.ok()) {
            out.push_back(std::move(checked));
            continue;
        }
        out.push_back(move_to_trash({trash_item(*run.snapshot, t.node)}));
    }
    return out;
}

CleanApplied apply_clean_trash(Ready& ready, const CleanRun& run, const std::vector<CleanOutcome>& outcomes) {
    CleanApplied told;
    // One run's tickets are all made from the same Ready, so the first one's id speaks for all.
    if (run.items.empty() || ready.id != run.items.front().ready_id) return told;
    std::vector<NodeId> removed;
    uint64_t moved = 0, freed = 0, failed = 0;
    const ActionError* first_failure = nullptr;
    for (size_t i = 0; i < run.items.size() && i < outcomes.size(); ++i) {
        const TrashTicket& t = run.items[i];
        if (!outcomes[i].ok()) {
            ++failed;
            if (!first_failure) first_failure = &outcomes[i].error();
            continue;
        }
        ++moved;
        // The size comes from the run's snapshot, since after a rescan the same number in the
        // current tree may mean another folder.
        freed += run.snapshot->node(t.node).disk_bytes;
        // After a rescan only folders that are still the same nodes leave this tree.
        if (ticket_current(ready, t)) removed.push_back(t.node);
    }
    if (auto* r = std::get_if<CleanResults>(&ready.modes.clean)) r->trashing = false;
    if (!removed.empty()) remove_nodes(ready, removed);
    else ready.refresh_marks();
    if (moved > 0)
        told.done = translate("dupes.trash_done", {{"files", folders_text(moved)}, {"size", i18n::bytes(freed)}});
    // One message covers all failures: with three of them it counts three folders but gives the
    // reason and name of the first.
    if (first_failure) {
        const std::string reason = action_reason(*first_failure) + " (" + last_name(first_failure->path) + ")";
        told.skipped = translate("dupes.trash_partial", {{"files", folders_text(failed)}, {"reason", reason}});
    }
    return told;
}

}  // namespace qorv
