// Display texts of nodes (names and paths decoded from raw bytes with utf8_lossy, on one line), and the
// breadcrumb.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "gui/app/state.h"

namespace qorv {

// Unicode scalar values in valid UTF-8 text.
size_t char_count(std::string_view text);

inline constexpr size_t CRUMB_MAX_CHARS = 40;
inline constexpr size_t MAX_CRUMBS = 4;

// One breadcrumb entry: a node, or the ellipsis standing for the levels left out.
struct Crumb {
    bool ellipsis = false;
    NodeId node = 0;
    bool operator==(const Crumb&) const = default;
};
// From the chart root to the focus; more than four levels become root, ellipsis, parent, focus.
std::vector<Crumb> crumbs(const Ready& ready);

}  // namespace qorv
