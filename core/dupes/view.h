// The part of a report shown at one similarity threshold, as indices into the report.
#pragma once

#include <cstdint>
#include <vector>

#include "core/dupes/report.h"

namespace qorv {

// Valid for the report it was computed from until that report is forgotten into.
struct DupeSlice {
    std::vector<uint32_t> files;    // into DupeReport::files, ascending
    std::vector<uint32_t> folders;  // into DupeReport::folders, ascending
    std::vector<uint32_t> pairs;    // into DupeReport::similar, ascending
    uint32_t nested = 0;            // file groups left out of files as nested
    bool operator==(const DupeSlice&) const = default;
};

}  // namespace qorv
