// The Folders tab: its summary, cards of identical groups and similar pairs, the footer text, and
// the handlers of the similarity slider, "All but one" and the folder checkboxes. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/tree.h"
#include "gui/app/dupes/results.h"
#include "gui/app/dupes/texts.h"

namespace qorv {

// Savings of a finding: (members - 1) x the group's size, or the pair's smaller folder.
uint64_t finding_savings(const DupeResults& r, const Finding& f);

// "dupes.folders_summary" (or "dupes.folders_none") with the hidden and unreadable parts.
std::string folders_summary(const DupeResults& r, const std::vector<Finding>& visible);
// "dupes.similarity" for the threshold in force.
std::string similarity_label(double threshold);
// The Folders tab's footer: the selected roots and their allocated bytes.
std::string folders_selection_text(const DupeResults& r, const Tree& tree);

struct FolderCard {
    Finding finding;
    std::string title;
    std::string badge;
    std::string copies;  // groups only
    std::string saves;
    NodeId compare_a = 0;
    NodeId compare_b = 0;
    double similarity = 1.0;
    bool keep_enabled = false;  // groups only: "All but one"
    std::vector<MemberRow> rows;
    bool operator==(const FolderCard&) const = default;
};
// DupeResults::can_toggle_folder for every folder of the visible findings, in one pass over them:
// asked row by row it sorts the findings again for each, quadratic in a big group. A folder that is
// not in it may not be ticked.
using FolderToggles = std::unordered_map<NodeId, bool>;
FolderToggles folder_toggles(const DupeResults& r, const std::vector<Finding>& visible);

FolderCard folder_card(const DupeResults& r, const Tree& tree, const Finding& f, const FolderToggles& toggles);

// The slider moved to `value` (percent): a real change of the threshold recomputes the view and
// prunes the selection. True when the threshold changed.
bool set_similarity(DupeResults& r, const Tree& tree, float value);
// The similarity slider (percent). It belongs to the mode, not to one scan's results: it keeps its
// value from one scan to the next, and the results of each follow it.
struct SimilaritySlider {
    static constexpr float MIN = 50;
    static constexpr float MAX = 100;
    float value = 90;

    // Keeps `to` within MIN to MAX; true when the kept value moved.
    bool set(double to);
    // The state's results follow the kept value: none when it holds no results, else whether the
    // threshold changed (set_similarity).
    std::optional<bool> apply(DupeState& state, const Tree& tree) const;
};
// A folder row's checkbox: untick, or tick when the rules allow it.
void toggle_folder(DupeResults& r, NodeId node);
// "All but one" on identical group g: the group's ticks are replaced by the picks the rules allow.
void keep_one_folders(DupeResults& r, uint32_t g);

}  // namespace qorv
