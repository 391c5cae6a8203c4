// The chart marks that the modes whose findings are nodes of the tree lay on it, in the findings
// legend's order: each with its legend text and its hue. The chart, the legend and the theme's badges
// take a mark's text and hue only from this table; a mode with findings on the tree adds its row here
// besides its Mark value (gui/app/state.h) and its marks in its ModeState (gui/app/mode_state.h).
#pragma once


#include "gui/app/state.h"

namespace qorv {

struct MarkEntry {
    Mark mark;
    const char* legend_key;
    float hue;
    float sat;
};

inline constexpr MarkEntry MARKS[] = {
    {Mark::Folder, "legend.folder", 0.00f, 0.72f},
    {Mark::Similar, "legend.similar", 0.07f, 0.85f},
    {Mark::File, "legend.file", 0.13f, 0.85f},
    {Mark::Clean, "legend.clean", 0.42f, 0.55f},
};

inline constexpr const MarkEntry& mark_entry(Mark m) {
    for (const MarkEntry& e : MARKS)
        if (e.mark == m) return e;
    return MARKS[0];
}

}  // namespace qorv
