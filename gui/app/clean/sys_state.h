// The System tab's state: idle, a running measurement, or the measured items with the user's
// selection and a cleaning run in progress; and the rules of the measuring screen and of the end of
// a measurement. Plain values on the UI thread; the controller keeps the polling timers beside them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/clean/sys_measure.h"
#include "core/clean/sys_run.h"
#include "core/clean/sys_targets.h"
#include "core/job.h"

namespace qorv {

struct SysIdle {};

struct SysMeasure {
    std::optional<Job<SysReport>> job;  // taken out by the poll step once the worker has ended
    std::vector<SysTarget> targets;     // of the options the measurement was started with
    SystemProgress progress;
};

struct SysCleaning {
    std::optional<Job<SysCleanResult>> job;
    SystemProgress progress;
    bool inside = false;  // some item of the run lies inside a scan root
};

struct SysResults {
    std::vector<SysItem> all_items;  // the report's order; never changed afterwards
    std::vector<SysTarget> targets;  // a cleaning run gets a copy
    std::set<std::string> selected;  // item ids
    std::optional<SysCleaning> cleaning;

    // Fresh results with the preselection and no run.
    static SysResults from_report(SysReport report, std::vector<SysTarget> targets);

    // The items the developer preference shows, in order: all, or all but developer caches.
    std::vector<const SysItem*> items(bool developer) const;
    // Of those, the eligible ones whose id is selected: what a cleaning run would get.
    std::vector<const SysItem*> chosen(bool developer) const;
    // Inserts (on) or removes every id.
    void toggle(const std::vector<std::string>& ids, bool on);
};

using SysState = std::variant<SysIdle, SysMeasure, SysResults>;

// What the cleaning run would touch: not info-only, no running program, readable and not empty.
bool sys_eligible(const SysItem& item);

// The eligible items of the categories up to Logs; trash, installers, developer caches and
// information items are never preselected.
std::set<std::string> sys_preselection(const std::vector<SysItem>& items);

// The measuring bar, 0 to 100.
float sys_bar_value(SystemProgress progress);

// Where an ended measurement leads: results, or idle with the error notification's text.
struct SysMeasureEnd {
    SysState next;
    std::optional<std::string> error;
};
SysMeasureEnd sys_measure_end(JobResult<SysReport> result, std::vector<SysTarget> targets);

// Starts a measurement and replaces whatever the state held; without options (no home folder)
// nothing starts and false is returned.
bool sys_start_measure(SysState& state, std::optional<SysOptions> options);

// One poll of a running measurement: the newest progress, and once the worker has ended the
// results or idle. done: the polling is over (also when nothing is measured any more).
struct SysPoll {
    bool done = false;
    std::optional<std::string> error;  // the measurement failed: notify
};
SysPoll sys_poll_measure(SysState& state);

}  // namespace qorv
