// The System tab's stand-in states as the ready state holds them (the Development tab's are in
// gui/app/clean/).
#pragma once

#include <cstdint>
#include <optional>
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

// ---- System cleaner and the Clean up tab ---------------------------------------------------------

struct SysIdle {};
struct SysMeasuring {};
struct SysResults {};
using SysState = std::variant<SysIdle, SysMeasuring, SysResults>;

}  // namespace qorv
