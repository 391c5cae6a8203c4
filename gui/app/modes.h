// The folder comparison's stand-in; the Clean up mode's states are in gui/app/clean/ (the
// Development tab's in results.h, the System tab's in sys_state.h).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/dupes/report.h"
#include "core/dupes/view.h"
#include "core/job.h"
#include "core/tree.h"
#include "gui/app/clean/results.h"
#include "gui/app/clean/sys_state.h"

namespace qorv {

// ---- Duplicate finder results -------------------------------------------------------------------

struct FolderDiff {};

struct Comparison {
    NodeId a = 0;
    NodeId b = 0;
    std::optional<Job<FolderDiff>> job;
    std::set<uint32_t> open_sections;
};

}  // namespace qorv
