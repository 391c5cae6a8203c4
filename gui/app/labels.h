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

// Why a node's view shows nothing: a folder that could not be listed (and nothing of it was read), no
// folder at all (a file or a FIFO given as the scan root), or a folder that is empty. `failed` for the
// first two, which the window announces as it does a failed scan. An empty text: there is something.
struct NothingShown {
    std::string text;
    bool failed = false;
    bool operator==(const NothingShown&) const = default;
};
NothingShown nothing_shown(const Ready& ready, NodeId node);

}  // namespace qorv
