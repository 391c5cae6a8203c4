/*
 * Moves the ticked duplicates to the trash in separate steps: plan, confirm, run, finish. The plan
 * functions turn ticks into paths and a copy that stays for each, stamped with the state they were
 * made from. The run functions need only the plans, check each item again just before its move and
 * record an outcome for each. finish_dupe_trash then compares the stamp with the present state
 * before it removes nodes, clears ticks and words the notes. For folders, estimate_loss and
 * add_ignored_loss work out in between what the dialog has to warn about.
 */
#include "gui/app/dupes/trash.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_set>

#include "core/dupes/diff.h"
#include "core/dupes/same_file.h"
#include "core/dupes/verify.h"
#include "core/text.h"
#include "gui/app/dupes/compare.h"
#include "gui/app/dupes/mode_state.h"
#include "gui/app/dupes/texts.h"
#include "gui/app/i18n.h"
#include "gui/app/labels.h"
#include "gui/app/texts.h"
#include "gui/app/upkeep.h"

namespace qorv {
namespace {

// A folder left in place is named; beyond this many the rest are counted.
constexpr size_t NAMED_FOLDERS = 3;

// Looks at the parents only; whether the node itself is ticked is for the caller to test.
bool has_checked_ancestor(const Tree& tree, const std::unordered_set<NodeId>& checked, NodeId node) {
    for (NodeId p = tree.node(node).parent; p != NO_NODE; p = tree.node(p).parent)
        if (checked.count(p)) return true;
    return false;
}

// Moving the copy would leave it only in a trash or a cache, which is emptied for good.
ActionError last_live_copy(const std::string& path) {
    return ActionError{path, ErrorKind::Other, translate("dupes.only_disposable_left")};
}

}  // namespace

// The id and the tree version are taken together: node_current gets both later on, to tell whether
// a node number still means the path that was planned.
PlanStamp stamp_of(const Ready& ready) { return PlanStamp{ready.id, ready.scan.tree_version}; }

// ---- Files --------------------------------------------------------------------------------------

TrashDialog file_trash_dialog(const DupeResults& r) {
    // The numbers come from the ticks, not from the plans, and so include ticks in groups that are
    // not visible.
    std::string files = files_text(r.checked_files.size()), size = i18n::bytes(r.selected_bytes());
    return TrashDialog{translate("dupes.trash_title", {{"files", files}}),
                       translate("dupes.trash_text", {{"size", size}}), translate("trash.ok"),
                       translate("trash.cancel")};
}

// Makes one plan for each visible group, with the ticked copies as victims and one unticked copy
// as the reference they are verified against.
FileTrashPlans plan_file_trash(const Ready& ready, const DupeResults& r) {
    FileTrashPlans out;
    out.stamp = stamp_of(ready);
    const Tree& tree = *ready.scan.tree;
    for (uint32_t gi : DupeResults::visible_files(r)) {
        const FileGroup& g = r.report.files[gi];
        TrashPlan plan;
        const Member* kept = nullptr;
        for (const Member& m : g.members) {
            // Node 0 and numbers beyond the tree are skipped completely: they are neither moved
            // nor taken as the copy that stays.
            if (m.node == 0 || m.node >= tree.size()) continue;
            // The first unticked copy is kept, and gives way only to the first one outside the
            // disposable places. With an unticked cache copy followed by two ordinary ones, the
            // first ordinary copy ends up as `kept`.
            if (r.checked_files.count(m.node))
                plan.victims.push_back(TrashVictim{m.node, trash_item(tree, m.node), tree.node(m.node).disk_bytes, std::nullopt});
            else if (!kept || (!r.keepable(kept->node) && r.keepable(m.node)))
                kept = &m;
        }
        // With every copy ticked nothing would stay to verify against, so the whole group is left
        // out.
        if (plan.victims.empty() || !kept) continue;
        // When the copy that stays is itself disposable, victims outside such places are refused
        // but remain in the plan, so the run reports the reason. Victims that are disposable too
        // may still go.
        if (!r.keepable(kept->node))
            for (TrashVictim& v : plan.victims)
                if (r.keepable(v.node)) v.refused = last_live_copy(v.item.path);
        plan.kept = tree.path(kept->node);
        plan.size = g.size;
        plan.hash = g.hash;
        out.plans.push_back(std::move(plan));
    }
    return out;
}

namespace {

// What moving the file at path gives up: its blocks when this name is its last link, else nothing
// (the file stays on the disk under its other name). Taken right before the move.
uint64_t freed_by_moving(const std::string& path) {
    // A file whose identity cannot be read counts as 0, so the total claims nothing that was not
    // measured.
    std::optional<dupes::FileIdentity> id = dupes::identity_of(path);
    return id && id->links == 1 ? id->disk_bytes : 0;
}

}  // namespace

// Each victim passes through the steps until one fails; the rest are then skipped for it and the
// error becomes its outcome. The loop goes on with the next victim, so one failure does not stop
// the run.
TrashOutcomes run_file_plans(const FileTrashPlans& plans) {
    TrashOutcomes out;
    out.stamp = plans.stamp;
    TrashUse use;  // one look at what programs use serves the run while it is fresh
    for (const TrashPlan& plan : plans.plans)
        for (const TrashVictim& v : plan.victims) {
            Result<Ok, ActionError> result = Ok{};
            uint64_t freed = 0;
            if (v.refused) result = Err{*v.refused};
            // Checked for each victim right before its own move, not once for the group, as files
            // may change while earlier ones are being moved.
            if (result.ok()) result = verify_duplicate(plan.kept, v.item.path, plan.size, plan.hash);
            if (result.ok()) {
                // Has to be read before the move, because afterwards the path no longer leads to
                // the file.
                freed = freed_by_moving(v.item.path);
                result = move_to_trash({v.item}, use);
            }
            out.items.push_back(TrashOutcome{v.node, v.item.path, freed, std::move(result)});
        }
    return out;
}

// ---- Folders ------------------------------------------------------------------------------------

FolderTrashPlans plan_folder_trash(const Ready& ready, const DupeResults& r) {
    // Besides the plans, the result carries the tree and the search's start and `seen` data, which
    // run_folder_plans needs to verify the folders without the ready state.
    FolderTrashPlans out;
    out.stamp = stamp_of(ready);
    out.tree = ready.scan.tree;
    out.search_started = r.report.started;
    out.seen = r.report.seen;
    const Tree& tree = *ready.scan.tree;
    const std::vector<Finding> findings = DupeResults::visible_findings(r);
    // Only the topmost ticked folders are planned; ticked ones below them move along with them.
    for (NodeId root : r.selected_folder_roots(tree)) {
        if (root == 0 || root >= tree.size()) continue;
        std::optional<NodeId> partner;
        bool similar = false;
        for (const Finding& f : findings) {
            const std::vector<Member> members = r.members_of(f);
            if (std::none_of(members.begin(), members.end(), [&](const Member& m) { return m.node == root; }))
                continue;
            // A partner outside the trashes and caches is looked for in every finding before one in them.
            bool changed = false;
            // A partner may be neither ticked nor below a ticked folder, as it would leave in the
            // same run. This also rules out a partner inside the root itself.
            for (const Member& m : members) {
                if (m.node == root || m.node == 0 || m.node >= tree.size() || r.checked_folders.count(m.node) ||
                    has_checked_ancestor(tree, r.checked_folders, m.node))
                    continue;
                // The first candidate is taken, and replaced only if it is disposable and the new
                // one is not.
                if (!partner || (!r.keepable(*partner) && r.keepable(m.node))) partner = m.node, changed = true;
                if (r.keepable(*partner)) break;
            }
            // `similar` has to follow the finding that supplied the present partner. If a similar
            // pair gives a cache copy and a later identical group gives an ordinary one, the flag
            // goes back to false and no comparison is made.
            if (changed) similar = f.kind == Finding::Kind::Similar;
            if (partner && r.keepable(*partner)) break;
        }
        // Nothing would stay in its place, so the folder is not moved; unplanned_notes names it to
        // the user.
        if (!partner) {
            out.unplanned.push_back(root);
            continue;
        }
        // Only a partner from a similar pair can lack files of the folder, so identical ones are
        // spared the comparison.
        if (similar) out.comparisons.push_back(LossJob{root, *partner});
        const uint64_t bytes = tree.node(root).disk_bytes;
        out.plans.push_back(
            FolderPlan{tree.path(root), root, *partner, tree.path(*partner), trash_item(tree, root), bytes, std::nullopt});
        // The refused plan stays in the list, so that the run returns its reason as an outcome.
        if (!r.keepable(*partner) && r.keepable(root)) out.plans.back().refused = last_live_copy(out.plans.back().path);
        out.size += bytes;
    }
    return out;
}

// Compares each folder with its partner in parallel and adds up what exists only on the folder's
// side. Jobs that could not be compared are counted in `uncompared` instead of passing as without
// loss.
Loss estimate_loss(std::shared_ptr<const Tree> tree, std::shared_ptr<const DupeReport> report,
                   const DupeOptions& options, const std::vector<LossJob>& jobs, unsigned max_threads) {
    Loss loss;
    if (jobs.empty()) return loss;
    struct One {
        bool compared = false;
        SideLoss side;
        uint64_t unread = 0;
    };
    std::vector<One> results(jobs.size());
    // hardware_concurrency may return 0, hence the minimum of 1. A max_threads of 0 sets no limit.
    // With 8 cores, a limit of 4 and 3 jobs, 3 threads are used.
    unsigned limit = std::max(1u, std::thread::hardware_concurrency());
    if (max_threads != 0) limit = std::min(limit, max_threads);
    limit = unsigned(std::min<size_t>(limit, jobs.size()));
    // run() takes a cancel flag, but nothing here sets this one, so the comparisons go on to their
    // end.
    const CancelFlag never = std::make_shared<std::atomic<bool>>(false);
    tbb::task_arena arena(static_cast<int>(limit));
    arena.execute([&] {
        // Each task writes only to its own slot of `results`, which has its full size beforehand,
        // so no lock is needed. An early return leaves `compared` false.
        tbb::parallel_for(size_t(0), jobs.size(), [&](size_t i) {
            try {
                auto prepared = FolderCompare::prepare(tree, *report, jobs[i].folder, jobs[i].partner, options);
                if (!prepared) return;
                auto diff = std::move(prepared).value().run(never);
                if (!diff) return;
                results[i] = One{true, side_loss(*diff, jobs[i].folder), diff->unreadable};
            } catch (...) {
                // A comparison that fails counts as not compared; the others go on.
            }
        });
    });
    // Summed after the parallel loop has ended, so `loss` is touched by one thread only.
    for (const One& r : results) {
        if (!r.compared) {
            ++loss.uncompared;
            continue;
        }
        loss.files += r.side.files;
        loss.bytes += r.side.bytes;
        loss.unread += r.unread;
    }
    return loss;
}

// Adds to an existing Loss the files whose names match the ignore patterns and that have no
// counterpart in the partner. Without patterns, or when they cannot be built, the loss stays as it
// is.
void add_ignored_loss(Loss& loss, const Tree& tree, const DupeOptions& options, const std::vector<FolderPlan>& plans) {
    auto ignore = build_ignore(options.ignore_names);
    if (!ignore || !*ignore) return;
    const GlobSet& names = **ignore;
    // Nodes marked REMOVED are passed over, so a counterpart that is already gone does not count
    // as kept.
    auto child_named = [&](NodeId parent, std::string_view name) {
        NodeId found = NO_NODE;
        tree.for_each_child(parent, [&](NodeId c) {
            if (found == NO_NODE && !tree.node(c).has(REMOVED) && tree.name(c) == name) found = c;
        });
        return found;
    };
    for (const FolderPlan& p : plans) {
        if (p.folder >= tree.size() || p.partner >= tree.size()) continue;
        // (node in the folder, the partner's folder at the same place, or none)
        std::vector<std::pair<NodeId, NodeId>> stack{{p.folder, p.partner}};
        // Walks the folder with a stack of its own, so deep trees do not use up the call stack.
        // Each entry pairs a folder with its mirror in the partner; once the mirror is NO_NODE it
        // stays so for everything below, and each matching file there counts as lost.
        while (!stack.empty()) {
            auto [dir, mirror] = stack.back();
            stack.pop_back();
            tree.for_each_child(dir, [&](NodeId c) {
                const Node& n = tree.node(c);
                if (n.has(REMOVED)) return;
                const NodeId there = mirror == NO_NODE ? NO_NODE : child_named(mirror, tree.name(c));
                if (n.is_dir()) {
                    // A file of the same name in the partner is no mirror for a folder, so it is
                    // treated like a missing one.
                    stack.emplace_back(c, there != NO_NODE && tree.node(there).is_dir() ? there : NO_NODE);
                    return;
                }
                if (!names.matches(tree.name(c))) return;
                // Judged from the tree alone: same name, kind and size, without reading contents.
                // A file of 100 bytes facing one of 120 is lost and adds 1 file and 100 bytes.
                const bool kept = there != NO_NODE && tree.node(there).node_kind() == n.node_kind() &&
                                  tree.node(there).apparent_bytes == n.apparent_bytes;
                if (kept) return;
                ++loss.files;
                loss.bytes += n.apparent_bytes;
            });
        }
    }
}

// Each kind of loss adds a paragraph of its own, only when its count is not 0. If there is any,
// the confirm button says so instead of showing the usual label.
TrashDialog folder_trash_dialog(const FolderTrashPlans& p, const Loss& loss) {
    std::string folders = folders_text(p.plans.size()), size = i18n::bytes(p.size);
    std::string body = translate("dupes.trash_folders_text", {{"size", size}});
    if (loss.files > 0) {
        std::string files = files_text(loss.files), bytes = i18n::bytes(loss.bytes);
        body += "\n\n" + translate("dupes.trash_folders_lost", {{"files", files}, {"size", bytes}});
    }
    if (loss.unread > 0) {
        std::string files = files_text(loss.unread);
        body += "\n\n" + translate("dupes.trash_folders_unread", {{"files", files}});
    }
    if (loss.uncompared > 0) {
        std::string n = folders_text(loss.uncompared);
        body += "\n\n" + translate("dupes.trash_folders_uncompared", {{"folders", n}});
    }
    return TrashDialog{translate("dupes.trash_folders_title", {{"folders", folders}}), std::move(body),
                       translate(loss.any() ? "dupes.trash_anyway" : "trash.ok"), translate("trash.cancel")};
}

// As in the file run, the first failed step becomes the item's outcome and skips the later ones,
// with the move last. Both the folder and its partner are verified, since the partner is what
// remains.
TrashOutcomes run_folder_plans(const FolderTrashPlans& plans) {
    TrashOutcomes out;
    out.stamp = plans.stamp;
    out.folders = true;
    TrashUse use;  // one look at what programs use serves the run while it is fresh
    for (const FolderPlan& p : plans.plans) {
        Result<Ok, ActionError> result = Ok{};
        if (p.refused) result = Err{*p.refused};
        // Must come before the checks below, which use the tree and both node numbers.
        if (result.ok() && (!plans.tree || p.folder >= plans.tree->size() || p.partner >= plans.tree->size()))
            result = Err{ActionError{p.path, ErrorKind::Changed, "folder changed since scan"}};
        if (result.ok()) result = verify_folder(*plans.tree, p.folder, plans.search_started, plans.seen.get());
        if (result.ok()) result = verify_distinct(*plans.tree, p.folder, p.partner);
        if (result.ok()) result = verify_folder(*plans.tree, p.partner, plans.search_started, plans.seen.get());
        if (result.ok()) result = move_to_trash({p.item}, use);
        // The size is the one from the plan; it is not measured again as it is for files.
        out.items.push_back(TrashOutcome{p.folder, p.path, p.disk_bytes, std::move(result)});
    }
    return out;
}

// The partner is checked along with the folder, because a plan is of no use once the copy that
// should stay is no longer the one planned. With no plans at all the answer is true.
bool plans_current(const Ready& ready, const FolderTrashPlans& p) {
    return std::all_of(p.plans.begin(), p.plans.end(), [&](const FolderPlan& f) {
        return node_current(ready, p.stamp.ready_id, p.stamp.tree_version, f.folder, f.path) &&
               node_current(ready, p.stamp.ready_id, p.stamp.tree_version, f.partner, f.partner_path);
    });
}

// ---- The end of a run ---------------------------------------------------------------------------

std::vector<MoveNote> unplanned_notes(const Tree& tree, const std::vector<NodeId>& unplanned) {
    if (unplanned.empty()) return {};
    std::string names;
    // Five folders give three names and a count of 2 for the rest.
    for (size_t i = 0; i < unplanned.size() && i < NAMED_FOLDERS; ++i) {
        if (i) names += ", ";
        if (unplanned[i] < tree.size()) names += shown_name(tree.name(unplanned[i]));
    }
    if (unplanned.size() > NAMED_FOLDERS) {
        std::string count = i18n::count(unplanned.size() - NAMED_FOLDERS);
        names += " " + translate("list.more", {{"count", count}});
    }
    return {MoveNote{MoveNote::Kind::Warning, translate("dupes.trash_no_partner", {{"names", names}})}};
}

MoveNote stale_plan_note() { return MoveNote{MoveNote::Kind::Warning, translate("dupes.plan_stale")}; }

// Takes the last part that is neither empty nor ".", so "/a/b/" and "/a/b/." both give "b". A path
// ending in ".." gives an empty text, as that part does not name the folder meant.
std::string last_component(std::string_view path) {
    std::string_view last;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") last = part;
        i = end + 1;
    }
    return last == ".." ? std::string() : shown_name(last);
}

// `ready` may be null when there is no state left to update; the notes about the run are still
// made.
std::vector<MoveNote> finish_dupe_trash(Ready* ready, TrashOutcomes outcomes) {
    std::vector<NodeId> removed;
    uint64_t moved = 0, size = 0, failures = 0;
    bool stale = false;
    const ActionError* first_failure = nullptr;
    for (const TrashOutcome& o : outcomes.items) {
        if (!o.result.ok()) {
            // Points into `outcomes`, which this function owns, so it stays valid until the notes
            // are written.
            if (!first_failure) first_failure = &o.result.error();
            ++failures;
            continue;
        }
        ++moved;
        size += o.disk_bytes;
        // The file has been moved in any case and counts in the totals. Its node is removed only
        // if it still stands for that path; otherwise the tree is left alone and the user is told
        // that it is stale.
        if (ready && node_current(*ready, outcomes.stamp.ready_id, outcomes.stamp.tree_version, o.node, o.path))
            removed.push_back(o.node);
        else
            stale = true;
    }
    if (ready) {
        if (remove_nodes(*ready, removed).empty()) {
            ready->forget_findings({});
            ready->relayout();
        }
        // The mode may hold something other than results by now, so the state is looked up again.
        // Only removed nodes lose their ticks; failed ones stay ticked. Clearing `trashing` opens
        // the boxes that card() kept locked during the run.
        if (auto* r = std::get_if<DupeResults>(&ready->modes.state<DupeState>())) {
            for (NodeId n : removed) r->checked_files.erase(n), r->checked_folders.erase(n);
            r->trashing = false;
            ready->refresh_marks();
        }
    }
    std::vector<MoveNote> notes;
    const MoveWords& words = outcomes.folders ? FOLDER_RUN_WORDS : FILE_RUN_WORDS;
    if (moved > 0) notes.push_back(move_note(words, MoveOutcome::Moved, MoveFacts::run(moved, size)));
    // All failures share one note: it gives their number, but the reason and name of the first one
    // only.
    if (first_failure) {
        std::string reason = reason_at(action_reason(*first_failure), last_component(first_failure->path));
        notes.push_back(move_note(words, outcome_of(*first_failure), MoveFacts::run(failures, 0, std::move(reason))));
    }
    if (stale) notes.push_back({MoveNote::Kind::Warning, translate("dupes.trash_stale")});
    return notes;
}

}  // namespace qorv
