/*
 * Keeps what a finished search found and answers the screen's questions about it. dev_state_after
 * turns the job's outcome into the next state, from_report stamps the results with a fresh id and
 * the time ages count from, and is_visible is the one filter that prune_selection, groups and
 * totals share. The selection is a separate set of nodes, so a changed filter leaves it alone
 * until prune_selection runs. Groups and selected findings point into report.findings and hold
 * only while that vector is unchanged.
 */
#include "gui/app/clean/dev_results.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

namespace qorv {
namespace {

std::atomic<uint64_t> NEXT_ID{1};

}  // namespace

DevResults DevResults::from_report(CleanReport report, uint64_t recent_days, uint64_t now) {
    DevResults r;
    r.report = std::move(report);
    r.recent_days = recent_days;
    r.now = now;
    // Relaxed is enough: the atomic add alone makes ids distinct, and no other data is published
    // through it.
    r.id = NEXT_ID.fetch_add(1, std::memory_order_relaxed);
    return r;
}

uint64_t DevResults::age_days(const CleanFinding& f) const {
    // The unsigned subtraction below would wrap for a later time. A finding 200000 seconds old
    // gives 2 days, the rest cut off.
    if (!f.mtime || *f.mtime >= now) return 0;
    return (now - *f.mtime) / SECONDS_PER_DAY;
}

bool DevResults::is_visible(const CleanFinding& f) const {
    if (!show_unsafe && !f.safe) return false;
    if (!show_global && f.kind == CleanKind::GlobalCache) return false;
    // A finding without a time passes any age filter, though age_days gives 0 for it.
    return !f.mtime || age_days(f) >= min_age_days;
}

void DevResults::prune_selection() {
    if (selected.empty()) return;
    std::unordered_set<NodeId> visible;
    visible.reserve(report.findings.size());
    for (const CleanFinding& f : report.findings)
        if (is_visible(f)) visible.insert(f.node);
    if (visible.empty()) {
        selected.clear();
        return;
    }
    std::erase_if(selected, [&](NodeId n) { return !visible.count(n); });
}

std::vector<const CleanFinding*> DevResults::selected_findings() const {
    std::vector<const CleanFinding*> out;
    if (selected.empty()) return out;
    out.reserve(selected.size());
    for (const CleanFinding& f : report.findings)
        if (selected.count(f.node)) out.push_back(&f);
    return out;
}

uint64_t DevResults::selected_bytes() const {
    uint64_t sum = 0;
    for (const CleanFinding* f : selected_findings()) sum += f->size;
    return sum;
}

void DevResults::select_safe() {
    // With a filter of 30 days and recent_days 7, 30 applies. As this is never below the filter,
    // whatever is added here is also visible.
    const uint64_t days = std::max(min_age_days, recent_days);
    for (const CleanFinding& f : report.findings) {
        if (!f.safe || f.kind == CleanKind::GlobalCache) continue;
        if (f.mtime && age_days(f) < days) continue;
        selected.insert(f.node);
    }
}

void DevResults::toggle(NodeId node) {
    if (selected.erase(node) == 0) selected.insert(node);
}

std::vector<DevGroup> DevResults::groups(const Tree& tree) const {
    std::map<GroupKey, DevGroup> by_key;
    size_t taken = 0;
    for (const CleanFinding& f : report.findings) {
        // Counts visible findings only, so a group's total covers just the rows taken before the
        // limit.
        if (taken == DEV_ROW_LIMIT) break;
        if (!is_visible(f)) continue;
        ++taken;
        GroupKey key;
        if (f.kind == CleanKind::GlobalCache) {
            key.kind = GroupKey::Kind::Global;
        } else if (grouping == Grouping::ByKind) {
            key = {GroupKey::Kind::Rule, f.info};
        } else {
            // A node outside the tree or without a parent becomes a group of its own.
            NodeId parent = f.node < tree.size() ? tree.node(f.node).parent : NO_NODE;
            key = {GroupKey::Kind::Project, parent == NO_NODE ? f.node : parent};
        }
        DevGroup& g = by_key[key];
        g.key = key;
        g.findings.push_back(&f);
        g.total += f.size;
    }
    std::vector<DevGroup> out;
    out.reserve(by_key.size());
    for (auto& [key, g] : by_key) out.push_back(std::move(g));
    // Groups come out of the map in key order, and the stable sort keeps that order between equal
    // totals.
    std::stable_sort(out.begin(), out.end(), [](const DevGroup& a, const DevGroup& b) { return a.total > b.total; });
    return out;
}

DevTotals DevResults::totals() const {
    DevTotals t;
    for (const CleanFinding& f : report.findings) {
        if (!f.safe) ++t.unsafe;
        if (f.kind == CleanKind::GlobalCache) ++t.global;
        if (is_visible(f)) {
            ++t.visible;
            t.visible_bytes += f.size;
        }
    }
    return t;
}

DevState dev_state_after(Result<CleanReport, JobError> outcome, const Tree& tree, uint64_t recent_days,
                         uint64_t now) {
    if (outcome.ok()) {
        CleanReport report = std::move(outcome).value();
        // The bounds test must come first: is_live is asked only about nodes the tree has.
        std::erase_if(report.findings, [&](const CleanFinding& f) { return f.node >= tree.size() || !tree.is_live(f.node); });
        return DevResults::from_report(std::move(report), recent_days, now);
    }
    if (outcome.error() == JobError::Cancelled) return DevIdle{};
    return DevFailed{to_string(JobError::Panicked)};
}

}  // namespace qorv
