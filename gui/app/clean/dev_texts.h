// Texts and row data of the Development tab's results: the summary, the filter labels, the group cards
// with their finding rows, the "more" line and the footer. Translated, no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/tree.h"
#include "gui/app/clean/dev_results.h"

namespace qorv {

// Everything one change of the results shows, computed once per change.
struct DevRowView {
    NodeId node = 0;
    std::string badge;      // the rule's label, untranslated
    std::string path;       // below the card's base
    std::string full_path;  // raw bytes, for revealing
    std::string age;        // only in rule and global cards
    std::string size;
    std::string hint;    // how the folder comes back
    std::string labels;  // the reasons, joined; danger colour
    std::string why;     // what made the Git check fail (Git's message or exit status), for the reasons' tooltip
    std::string note;    // "active project": information, in a neutral colour
    bool selected = false;
    bool operator==(const DevRowView&) const = default;
};

struct DevCardView {
    GroupKey key;
    std::string title;
    std::string changed;  // "last changed …" of a project card, or empty
    std::string size;
    std::vector<DevRowView> rows;
    bool operator==(const DevCardView&) const = default;
};

struct DevScreenView {
    std::string summary;
    std::string unsafe_label;
    std::string global_label;
    std::string more;    // "list.more" beyond the row budget, or empty
    std::string footer;  // the selection's count and total, or "Checking …" during a run
    std::vector<DevCardView> cards;
    bool any_selected = false;
};

// The whole results screen for the tree and the chart root.
DevScreenView dev_screen(const DevResults& r, const Tree& tree, NodeId root);

// The age filter's choices (0 = all) and their labels.
inline constexpr uint64_t CLEAN_AGE_CHOICES[] = {0, 30, 90, 365};
std::string age_choice_label(uint64_t days);

}  // namespace qorv
