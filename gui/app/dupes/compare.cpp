/*
 * Runs the comparison of two folders and turns its result into the texts and rows the view draws.
 * start_comparison creates the state, poll_comparison moves it from running to done or failed, and
 * compare_screen rebuilds the whole screen from it without changing anything. toggle_section only
 * changes which sections are expanded, so the next compare_screen call shows the effect.
 * close_comparison ends it at any stage.
 */
#include "gui/app/dupes/compare.h"

#include <algorithm>

#include "gui/app/dupes/texts.h"
#include "gui/app/i18n.h"
#include "gui/app/mode_job.h"

namespace qorv {
namespace {

// Moved leaves the switch and is answered by the final return, so every path returns a list. With
// no default label, compilers can warn when a new section is not handled. The reference is valid
// only as long as the diff.
const std::vector<DiffEntry>& entries_of(const FolderDiff& d, Section s) {
    switch (s) {
    case Section::Different: return d.different;
    case Section::OnlyA: return d.only_a;
    case Section::OnlyB: return d.only_b;
    case Section::Moved: break;
    }
    return d.moved;
}

const char* icon_of(Section s) {
    switch (s) {
    case Section::Different: return "\u2260";
    case Section::OnlyA: return "\u25C0";
    case Section::OnlyB: return "\u25B6";
    case Section::Moved: break;
    }
    return "\u2194";
}

std::string title_of(Section s, size_t n) {
    std::string files = files_text(n);
    switch (s) {
    case Section::Different: return translate("dupes.diff_different", {{"files", files}});
    case Section::OnlyA: return translate("dupes.diff_only", {{"files", files}, {"name", "A"}});
    case Section::OnlyB: return translate("dupes.diff_only", {{"files", files}, {"name", "B"}});
    case Section::Moved: break;
    }
    return translate("dupes.diff_moved", {{"files", files}});
}

// Paths are shown relative to the compared folder, so the same file reads alike on both sides.
std::string row_text(const Tree& tree, NodeId node, const std::string& folder_path) {
    return relative_to(tree.path(node), folder_path);
}

}  // namespace

// Not translated, unlike title_of, so element ids stay the same in every language.
const char* section_name(Section s) {
    switch (s) {
    case Section::Different: return "Different";
    case Section::OnlyA: return "OnlyA";
    case Section::OnlyB: return "OnlyB";
    case Section::Moved: break;
    }
    return "Moved";
}

Comparison start_comparison(std::shared_ptr<const Tree> tree, const DupeReport& report, const DupeOptions& options,
                            NodeId a, NodeId b, double similarity) {
    Comparison c;
    c.similarity = similarity;
    c.a = a;
    c.b = b;
    auto job = compare_folders(std::move(tree), report, a, b, options);
    if (job.ok())
        c.state = CompareRunning{std::move(job).value()};
    else
        c.state = CompareFailed{job.error().text()};
    return c;
}

bool poll_comparison(std::optional<Comparison>& compare) {
    if (!compare) return true;
    auto* running = std::get_if<CompareRunning>(&compare->state);
    // A running state without a job has nothing left to wait for; it counts as finished, or the
    // polling would never stop.
    if (!running || !running->job) return true;
    auto result = take_finished(*running);
    if (!result) return false;
    if (result->ok())
        compare->state = CompareDone{std::make_unique<FolderDiff>(std::move(*result).value())};
    else
        compare->state = CompareFailed{to_string(result->error())};
    return true;
}

void close_comparison(std::optional<Comparison>& compare) {
    if (!compare) return;
    // The request must come before the reset, which destroys the handle through which the job can
    // be told to stop.
    if (auto* running = std::get_if<CompareRunning>(&compare->state); running && running->job)
        running->job->request_cancel();
    compare.reset();
}

void toggle_section(Comparison& c, Section s) {
    // erase returns how many entries it removed, so 0 means the section was collapsed and is now
    // expanded.
    if (!c.expanded.erase(s)) c.expanded.insert(s);
}

// Any node other than d.a is taken as side B. Moved and identical files are not counted. With one
// differing file of 10 bytes in A and 30 in B, and one file of 5 bytes only in A, side A loses 2
// files and 15 bytes, side B 1 file and 30 bytes.
SideLoss side_loss(const FolderDiff& d, NodeId side) {
    const bool a = side == d.a;
    SideLoss out;
    for (const auto* list : {&d.different, a ? &d.only_a : &d.only_b})
        for (const DiffEntry& e : *list) {
            ++out.files;
            out.bytes += a ? e.size_a : e.size_b;
        }
    return out;
}

CompareScreen compare_screen(const Tree& tree, NodeId root, const Comparison& c) {
    CompareScreen s;
    std::string percent = similarity_percent(c.similarity);
    s.badge = translate("dupes.similar_badge", {{"percent", percent}});
    const std::string base = tree.path(root);
    auto side = [&](const char* letter, NodeId n) {
        return CompareSide{letter, relative_to(tree.path(n), base), i18n::bytes(tree.node(n).disk_bytes)};
    };
    s.a = side("A", c.a);
    s.b = side("B", c.b);
    if (auto* f = std::get_if<CompareFailed>(&c.state)) {
        s.body = CompareScreen::Body::Failed;
        s.failed = f->error;
        return s;
    }
    auto* done = std::get_if<CompareDone>(&c.state);
    // While the job runs, the screen keeps its default body, Running, with just the badge and the
    // two sides filled in.
    if (!done || !done->diff) return s;
    const FolderDiff& d = *done->diff;
    s.body = CompareScreen::Body::Done;
    std::string same = files_text(d.same_files);
    s.same = translate("dupes.diff_same", {{"files", same}});
    s.same_size = i18n::bytes(d.same_bytes);
    const std::string path_a = tree.path(d.a), path_b = tree.path(d.b);
    for (Section sec : SECTIONS) {
        const std::vector<DiffEntry>& list = entries_of(d, sec);
        // Empty sections are dropped here, so the view needs no test of its own.
        if (list.empty()) continue;
        DiffSection out;
        out.section = sec;
        out.id = std::string("sec-") + section_name(sec);
        out.icon = icon_of(sec);
        out.expanded = c.expanded.count(sec) > 0;
        out.arrow = out.expanded ? "\u25BE" : "\u25B8";
        out.title = title_of(sec, list.size());
        uint64_t sum_a = 0, sum_b = 0;
        // Each side is summed on its own and the larger sum is shown. Entries of 10 and 30 bytes,
        // then 50 and 5, give 60 for A and 35 for B, so the section shows 60, not the 80 that the
        // larger size of each entry would add up to.
        for (const DiffEntry& e : list) sum_a += e.size_a, sum_b += e.size_b;
        out.size = i18n::bytes(std::max(sum_a, sum_b));
        if (out.expanded) {
            // The limit bounds the rows built for a huge folder: 250 entries give 200 rows and a
            // line counting the other 50. The title and size still cover all 250.
            const size_t n = std::min(list.size(), SECTION_ROW_LIMIT);
            out.rows.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                const DiffEntry& e = list[i];
                std::string text;
                // Only a moved entry shows both places. Elsewhere the A path is preferred, so a
                // differing file is listed once, under its path in A. An entry with neither node
                // gets no row.
                if (sec == Section::Moved && e.a && e.b)
                    text = row_text(tree, *e.a, path_a) + " \u2192 " + row_text(tree, *e.b, path_b);
                else if (e.a)
                    text = row_text(tree, *e.a, path_a);
                else if (e.b)
                    text = row_text(tree, *e.b, path_b);
                else
                    continue;
                out.rows.push_back(DiffRow{std::move(text), i18n::bytes(std::max(e.size_a, e.size_b))});
            }
            if (list.size() > SECTION_ROW_LIMIT) {
                std::string count = i18n::count(list.size() - SECTION_ROW_LIMIT);
                out.more = translate("list.more", {{"count", count}});
            }
        }
        s.sections.push_back(std::move(out));
    }
    if (d.unreadable != 0) {
        std::string files = files_text(d.unreadable);
        s.errors = translate("dupes.diff_errors", {{"files", files}});
    }
    // side_loss recognises side A by comparing with d.a, so c.a must be the node the diff was made
    // with; otherwise both lines would describe B.
    for (auto [letter, node] : {std::pair{"A", c.a}, std::pair{"B", c.b}}) {
        const SideLoss l = side_loss(d, node);
        if (l.files > 0) {
            std::string files = files_text(l.files), size = i18n::bytes(l.bytes);
            s.loss.push_back(LossLine{
                translate("dupes.lost_if_removed", {{"name", letter}, {"files", files}, {"size", size}}), true});
        } else {
            s.loss.push_back(LossLine{translate("dupes.lost_none", {{"name", letter}}), false});
        }
    }
    return s;
}

}  // namespace qorv
