// The System tab's stand-in states as the ready state holds them (the Development tab's are in
// gui/app/clean/), and the folder comparison's stand-in.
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

namespace qorv {

// ---- Duplicate finder results -------------------------------------------------------------------

struct FolderDiff {};

struct Comparison {
    NodeId a = 0;
    NodeId b = 0;
    std::optional<Job<FolderDiff>> job;
    std::set<uint32_t> open_sections;
};

// ---- System cleaner and the Clean up tab ---------------------------------------------------------

struct SysIdle {};
struct SysMeasuring {};
struct SysResults {};
using SysState = std::variant<SysIdle, SysMeasuring, SysResults>;

}  // namespace qorv
