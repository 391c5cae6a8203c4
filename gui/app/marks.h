// The chart marks that the modes whose findings are nodes of the tree lay on it, in the findings
// legend's order: each with its legend text, its hue and its badge. The chart, the legend and the
// theme's badges take a mark's text and colours only from this table; a mode with findings on the tree
// adds its row here besides its Mark value (gui/app/state.h) and its marks in its ModeState
// (gui/app/mode_state.h).
#pragma once


#include "gui/app/state.h"

namespace qorv {

// A badge's colour: the hue and saturation, with its lightness on the light and on the dark theme,
// readable as small text in that colour alone (4.5:1).
struct BadgeTone {
    float hue;
    float sat;
    float light;
    float dark;
};

struct MarkEntry {
    Mark mark;
    // The mark's name in the theme's badges (Theme.badges.<name>).
    const char* name;
    const char* legend_key;
    float hue;
    float sat;
    // The badge's lightness on the light and the dark theme, in the mark's hue and saturation.
    float badge_light;
    float badge_dark;

    constexpr BadgeTone badge() const { return {hue, sat, badge_light, badge_dark}; }
};

inline constexpr MarkEntry MARKS[] = {
    {Mark::Folder, "folder", "legend.folder", 0.00f, 0.72f, 0.46f, 0.66f},
    {Mark::Similar, "similar", "legend.similar", 0.07f, 0.85f, 0.37f, 0.55f},
    {Mark::File, "file", "legend.file", 0.13f, 0.85f, 0.28f, 0.55f},
    {Mark::Clean, "clean", "legend.clean", 0.42f, 0.55f, 0.30f, 0.55f},
};

// Badges of a finding's parts that lay no mark on the chart: the class of a copy.
struct MarkerEntry {
    const char* name;
    BadgeTone tone;
};

inline constexpr MarkerEntry MARKERS[] = {
    {"embedded", {0.00f, 0.70f, 0.45f, 0.65f}},
    {"standalone", {0.36f, 0.60f, 0.30f, 0.55f}},
};

inline constexpr const MarkEntry& mark_entry(Mark m) {
    for (const MarkEntry& e : MARKS)
        if (e.mark == m) return e;
    return MARKS[0];
}

}  // namespace qorv
