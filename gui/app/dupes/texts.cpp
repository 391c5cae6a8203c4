/*
 * Words the searching screen and the Files tab, and builds the row data of its cards, from plain
 * values without changing them. The progress part maps a DupesProgress and the elapsed seconds to
 * a bar and a line of text. The results part takes a DupeResults: files_summary and card both get
 * their savings from keep_one_freed, so the total and the cards agree. card works out for each
 * copy why its box is locked, using the same rules as DupeResults::can_toggle.
 */
#include "gui/app/dupes/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "gui/app/i18n.h"

namespace qorv {

// Analyze leaves the switch and shares the final return, which also serves a value outside the
// enumerators.
std::string_view phase_key(DupePhase phase) {
    switch (phase) {
    case DupePhase::Sizes: return "dupes.phase_sizes";
    case DupePhase::Partial: return "dupes.phase_partial";
    case DupePhase::Full: return "dupes.phase_full";
    case DupePhase::Folders: return "dupes.phase_folders";
    case DupePhase::Similar: return "dupes.phase_similar";
    case DupePhase::Analyze: break;
    }
    return "dupes.phase_analyze";
}

// 65 gives "1:05", 3599 gives "59:59" and 3600 gives "1:00:00". The casts match the %llu format
// whatever type uint64_t is on the platform.
std::string elapsed_text(uint64_t t) {
    char buf[48];
    if (t < 3600)
        std::snprintf(buf, sizeof buf, "%llu:%02llu", (unsigned long long)(t / 60), (unsigned long long)(t % 60));
    else
        std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", (unsigned long long)(t / 3600),
                      (unsigned long long)(t / 60 % 60), (unsigned long long)(t % 60));
    return buf;
}

// Without the first test a negative difference would become a huge unsigned number. The cast cuts
// fractions: 1.9 seconds count as 1.
uint64_t elapsed_seconds(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now) {
    if (now <= started) return 0;
    return uint64_t(std::chrono::duration_cast<std::chrono::seconds>(now - started).count());
}

// The Similar phase is measured in pairs done, the others in bytes read. A phase without a byte
// total keeps the fraction at 0 instead of dividing by zero, and the max does the same for a total
// of no pairs.
SearchBar search_bar(const DupesProgress& p) {
    float f = 0;
    if (p.phase == DupePhase::Similar)
        f = float(p.done) / float(std::max<uint64_t>(p.total, 1));
    else if (p.bytes_total != 0)
        f = float(p.bytes_done) / float(p.bytes_total);
    SearchBar bar;
    bar.value = std::min(100.0f, f * 100.0f);
    // The bar has no set value while nothing can be measured, and again from 99.9 percent on,
    // where work may go on although the count is nearly full: 9995 of 10000 pairs already count as
    // that.
    bar.indeterminate = p.phase == DupePhase::Analyze || (p.total == 0 && p.bytes_total == 0) || f >= 0.999f;
    return bar;
}

// Uses the same test for unknown totals as search_bar, so the text names no amounts while the bar
// has none to show. Pairs have no bytes, so their text gives counts only.
std::string progress_text(const DupesProgress& p, uint64_t elapsed) {
    std::string time = elapsed_text(elapsed);
    if (p.phase == DupePhase::Analyze) return translate("dupes.progress_analyze", {{"time", time}});
    if (p.total == 0 && p.bytes_total == 0) return translate("dupes.progress_running", {{"time", time}});
    std::string done = i18n::count(p.done), total = i18n::count(p.total);
    if (p.phase == DupePhase::Similar) return translate("dupes.progress_pairs", {{"done", done}, {"total", total}});
    std::string bd = i18n::bytes(p.bytes_done), bt = i18n::bytes(p.bytes_total);
    return translate("dupes.progress",
                     {{"done", done}, {"total", total}, {"bytes_done", bd}, {"bytes_total", bt}});
}

// 0.99996 is shown as 99.9 percent, so folders that differ a little never read as 100. The tiny
// addition keeps a product that floating point puts just below a whole number from losing a tenth.
std::string similarity_percent(double x) { return i18n::percent(std::floor(x * 1000 + 1e-9) / 1000); }

std::string groups_text(uint64_t n) { return count_text(n, "dupes.group_one", "dupes.groups"); }
std::string findings_text(uint64_t n) { return count_text(n, "dupes.finding_one", "dupes.findings"); }

// The hidden count is left out once software is shown, as nothing is hidden for that reason then.
std::string summary_line(std::string text, uint64_t unreadable, bool show_software, uint64_t hidden) {
    if (hidden != 0 && !show_software) {
        std::string groups = findings_text(hidden);
        text += " · " + translate("dupes.hidden", {{"groups", groups}});
    }
    if (unreadable != 0) {
        std::string files = files_text(unreadable);
        text += " · " + translate("dupes.read_errors", {{"files", files}});
    }
    return text;
}

std::string files_summary(const DupeResults& r, const std::vector<uint32_t>& visible) {
    uint64_t savings = 0;
    // Sums what "All but one" would free in each visible group, not what is ticked now.
    for (uint32_t i : visible) savings += keep_one_freed(r, i);
    uint64_t software_only = 0;
    // Walks the whole report rather than `visible`, since groups made up of embedded copies are
    // just the ones missing there while software is hidden. The size filter still applies, so
    // groups too small to be shown anyway are not announced.
    for (const FileGroup& g : r.report.files)
        if (g.size >= r.min_size &&
            std::all_of(g.members.begin(), g.members.end(), [](const Member& m) { return is_embedded(m); }))
            ++software_only;
    std::string text;
    if (visible.empty()) {
        text = translate("dupes.none");
    } else {
        std::string groups = groups_text(visible.size()), bytes = i18n::bytes(savings);
        text = translate("dupes.summary", {{"groups", groups}, {"savings", bytes}});
    }
    if (r.hide_nested && r.view.nested != 0) {
        std::string groups = groups_text(r.view.nested);
        text += " · " + translate("dupes.nested_hidden", {{"groups", groups}});
    }
    return summary_line(std::move(text), r.report.unreadable, r.show_software, software_only);
}

std::string files_selection_text(const DupeResults& r) {
    std::string files = files_text(r.checked_files.size()), size = i18n::bytes(r.selected_bytes());
    return translate("dupes.selected", {{"files", files}, {"size", size}});
}

// 300 cards give an empty text, 312 give one for the remaining 12.
std::string more_text(size_t visible, bool findings) {
    if (visible <= CARD_LIMIT) return {};
    std::string groups = findings ? findings_text(visible - CARD_LIMIT) : groups_text(visible - CARD_LIMIT);
    return translate("dupes.more", {{"groups", groups}});
}

// Relies on other_names being sorted by node and then by name. Searching for the node with 0 lands
// on its first pair: from (5,9), (5,12), (8,3) a row for node 5 gets other_name 9 and a count of
// 2. The count is added to, so the row must start at 0.
void add_other_names(MemberRow& row, const FileGroup& g) {
    auto it = std::lower_bound(g.other_names.begin(), g.other_names.end(), std::make_pair(row.node, NodeId{0}));
    if (it == g.other_names.end() || it->first != row.node) return;
    row.other_name = it->second;
    for (; it != g.other_names.end() && it->first == row.node; ++it) ++row.other_names;
}

// `count` includes the name given in `path`, so a count of 5 names the path and 4 more. One more
// has its own wording.
std::string other_names_text(const std::string& path, size_t count) {
    if (count == 0) return {};
    if (count == 1) return translate("dupes.other_name", {{"path", path}});
    if (count == 2) return translate("dupes.other_names_one", {{"path", path}});
    std::string more = i18n::count(count - 1);
    return translate("dupes.other_names", {{"path", path}, {"count", more}});
}

// `enabled` is derived from the lock, so a row cannot be open and give a reason for being closed.
MemberRow member_row(const Member& m, bool checked, MemberLock lock) {
    MemberRow row;
    row.node = m.node;
    row.embedded = is_embedded(m);
    row.checked = checked;
    row.enabled = lock == MemberLock::None;
    row.lock = lock;
    return row;
}

std::string lock_text(MemberLock lock) {
    switch (lock) {
    case MemberLock::None: break;
    case MemberLock::Trashing: return translate("dupes.lock_trashing");
    case MemberLock::Embedded: return translate("dupes.lock_embedded");
    case MemberLock::LastCopy: return translate("dupes.lock_last");
    case MemberLock::LastOutside: return translate("dupes.lock_last_outside");
    }
    return {};
}

MemberPath member_path(const Tree& tree, const std::string& base_path, NodeId node) {
    MemberPath p;
    p.full = tree.path(node);
    p.shown = relative_to(p.full, base_path);
    return p;
}

// `g` is used unchecked and must be a valid report index. The title is the name of the first copy,
// though the others may be called differently.
GroupCard card(const DupeResults& r, const Tree& tree, uint32_t g) {
    const FileGroup& group = r.report.files[g];
    GroupCard c;
    c.group = g;
    if (!group.members.empty()) c.title = shown_name(tree.name(group.members.front().node));
    std::string count = std::to_string(group.members.size()), each = i18n::bytes(group.size);
    c.copies = translate("dupes.copies", {{"count", count}, {"size", each}});
    std::string saved = i18n::bytes(keep_one_freed(r, g));
    c.saves = translate("dupes.saves", {{"size", saved}});
    c.keep_enabled = !r.trashing;
    // DupeResults::can_toggle for every copy at once: asked copy by copy it would count the unticked
    // copies anew for each, quadratic in a big group.
    size_t unticked = 0, unticked_keepable = 0;
    // Counts each unticked copy, and separately those outside the disposable places, so that every
    // row below is decided from two numbers.
    for (const Member& m : group.members) {
        const bool open = r.checked_files.count(m.node) == 0;
        unticked += open;
        unticked_keepable += open && r.keepable(m.node);
    }
    c.rows.reserve(group.members.size());
    for (const Member& m : group.members) {
        const bool checked = r.checked_files.count(m.node) > 0;
        // A copy outside the trashes and caches may go only while another one outside stays.
        MemberLock lock = MemberLock::None;
        // The order sets which reason wins. A run in progress closes every box; after that a
        // ticked one is always open, so it can be unticked. An unticked copy is in the counts
        // itself, so below 2 means no other one is left. With one outside and one disposable copy
        // unticked, the outside one gets LastOutside and the other stays open.
        if (r.trashing)
            lock = MemberLock::Trashing;
        else if (checked)
            lock = MemberLock::None;
        else if (r.locked(m.cls))
            lock = MemberLock::Embedded;
        else if (unticked < 2)
            lock = MemberLock::LastCopy;
        else if (r.keepable(m.node) && unticked_keepable < 2)
            lock = MemberLock::LastOutside;
        c.rows.push_back(member_row(m, checked, lock));
        add_other_names(c.rows.back(), group);
    }
    return c;
}

}  // namespace qorv
