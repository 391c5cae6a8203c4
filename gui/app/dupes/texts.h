// Texts and row data of the Duplicates mode: the searching screen's progress, the Files tab's summary,
// cards and footer.
// Translated, no Qt.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/job.h"
#include "core/tree.h"
#include "gui/app/dupes/results.h"
#include "gui/app/texts.h"

namespace qorv {

// Lists stop after this many cards and say how many more there are.
inline constexpr size_t CARD_LIMIT = 300;

std::string_view phase_key(DupePhase phase);
// "m:ss" below an hour, "h:mm:ss" from then on.
std::string elapsed_text(uint64_t seconds);
// Whole seconds since started; 0 when the clock reads earlier.
uint64_t elapsed_seconds(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now);

struct SearchBar {
    float value = 0;  // 0 to 100
    bool indeterminate = true;
    bool operator==(const SearchBar&) const = default;
};
SearchBar search_bar(const DupesProgress& p);
std::string progress_text(const DupesProgress& p, uint64_t elapsed);

// A similarity as the user sees it: cut, never rounded up, to a tenth of a percent.
std::string similarity_percent(double x);

std::string groups_text(uint64_t n);
std::string findings_text(uint64_t n);

// Appends the hidden-software and unreadable parts to a tab's summary.
std::string summary_line(std::string text, uint64_t unreadable, bool show_software, uint64_t hidden);
// The Files tab's summary for its visible groups.
std::string files_summary(const DupeResults& r, const std::vector<uint32_t>& visible);
// The footer text of the Files tab.
std::string files_selection_text(const DupeResults& r);
// "dupes.more" for what lies beyond the card limit, or empty; the Folders tab counts findings.
std::string more_text(size_t visible, bool findings = false);

// One copy as its row shows it. Its path is made only when the row is drawn (member_path), so a
// group of many copies costs no strings for the rows nobody scrolls to.
// Why a copy's box cannot be used; None while it can.
enum class MemberLock : uint8_t {
    None,
    Trashing,      // a trash run is going on
    Embedded,      // part of software, and embedded copies are locked
    LastCopy,      // no other copy would stay unticked
    LastOutside,   // no other copy outside the trashes and caches would stay unticked
};

struct MemberRow {
    NodeId node = 0;
    bool embedded = false;
    bool checked = false;
    bool enabled = false;
    MemberLock lock = MemberLock::None;
    std::string size;  // shown after the path when not empty (similar pairs)
    // The same file under other names in the scan: the first of them and how many there are.
    NodeId other_name = NO_NODE;
    size_t other_names = 0;
    bool operator==(const MemberRow&) const = default;
};

MemberRow member_row(const Member& m, bool checked, MemberLock lock);
// What a screen reader tells of a disabled box; empty for None.
std::string lock_text(MemberLock lock);

// Fills the row's other names from the group: a hard link, or the same file through a mount.
void add_other_names(MemberRow& row, const FileGroup& g);
// "dupes.other_name(s)" for a copy whose first other name is shown as `path`, else (none) empty.
std::string other_names_text(const std::string& path, size_t count);

// A copy's path as its row shows it: relative to the chart root, whose path is base_path.
struct MemberPath {
    std::string shown;
    std::string full;  // raw bytes, for revealing
};
MemberPath member_path(const Tree& tree, const std::string& base_path, NodeId node);

// One file group's card.
struct GroupCard {
    uint32_t group = 0;
    std::string title;
    std::string copies;
    std::string saves;
    bool keep_enabled = false;
    std::vector<MemberRow> rows;
    bool operator==(const GroupCard&) const = default;
};

// The card of group g of the report.
GroupCard card(const DupeResults& r, const Tree& tree, uint32_t g);

}  // namespace qorv
