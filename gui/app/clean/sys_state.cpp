/*
 * Carries the System tab's state from idle through a measurement to results, and decides which
 * measured items may be cleaned. sys_start_measure puts the running job and its targets into the
 * state; sys_poll_measure must then be called until it reports done. When the job ends,
 * sys_measure_end chooses the next state: results with a fresh preselection, or idle with an error
 * text.
 */
#include "gui/app/clean/sys_state.h"

#include <algorithm>

#include "gui/app/i18n.h"
#include "gui/app/mode_job.h"

namespace qorv {

namespace {
using SysJob = ModeJob<SysState, SysMeasure>;
}  // namespace

bool sys_eligible(const SysItem& item) {
    return !item.info_only && !item.running && !item.status && item.bytes > 0;
}

// Compares categories by their order in SysCategory, so a category placed before Logs in that enum
// is preselected too.
std::set<std::string> sys_preselection(const std::vector<SysItem>& items) {
    std::set<std::string> out;
    for (const SysItem& i : items)
        if (sys_eligible(i) && i.category <= SysCategory::Logs) out.insert(i.id);
    return out;
}

SysResults SysResults::from_report(SysReport report, std::vector<SysTarget> targets) {
    SysResults r;
    r.all_items = std::move(report.items);
    r.targets = std::move(targets);
    r.selected = sys_preselection(r.all_items);
    return r;
}

std::vector<const SysItem*> SysResults::items(bool developer) const {
    std::vector<const SysItem*> out;
    out.reserve(all_items.size());
    for (const SysItem& i : all_items)
        if (developer || i.category != SysCategory::DevCache) out.push_back(&i);
    return out;
}

// toggle stores ids without checking them, so eligibility is tested again here. An id ticked while
// developer caches were shown stays in selected but is left out while they are hidden. The
// pointers lead into all_items and must not outlive it.
std::vector<const SysItem*> SysResults::chosen(bool developer) const {
    std::vector<const SysItem*> out;
    if (selected.empty()) return out;
    for (const SysItem* i : items(developer))
        if (sys_eligible(*i) && selected.contains(i->id)) out.push_back(i);
    return out;
}

void SysResults::toggle(const std::vector<std::string>& ids, bool on) {
    for (const std::string& id : ids) {
        if (on)
            selected.insert(id);
        else
            selected.erase(id);
    }
}

float sys_bar_value(SystemProgress progress) {
    const float done = float(progress.done);
    // A total of 0 is raised to 1 to avoid dividing by zero. 3 of 4 gives 75; 5 of 0 would give
    // 500 and is capped at 100.
    const float total = std::max(float(progress.total), 1.0f);
    return std::min(100.0f, done * 100.0f / total);
}

SysMeasureEnd sys_measure_end(JobResult<SysReport> result, std::vector<SysTarget> targets) {
    if (!result.ok()) return {SysIdle{}, translate("sys.measure_failed")};
    return {SysResults::from_report(std::move(result).value(), std::move(targets)), std::nullopt};
}

bool sys_start_measure(SysState& state, std::optional<SysOptions> options) {
    if (!options) return false;
    SysMeasure m;
    // Copied before the next statement moves the options into the job.
    m.targets = options->targets;
    SysJob::start(state, start_system_measure(std::move(*options)), std::move(m));
    return true;
}

SysPoll sys_poll_measure(SysState& state) {
    std::optional<std::string> error;
    const JobPoll p = SysJob::poll<SystemProgress>(
        state, [](SysMeasure& m, SystemProgress latest) { m.progress = latest; },
        [&](SysMeasure& m, JobResult<SysReport> result) {
            SysMeasureEnd end = sys_measure_end(std::move(result), std::move(m.targets));
            // The callback can return only the next state, so the error text leaves through the
            // captured variable.
            error = std::move(end.error);
            return std::move(end.next);
        });
    return {p != JobPoll::Running, std::move(error)};
}

}  // namespace qorv
