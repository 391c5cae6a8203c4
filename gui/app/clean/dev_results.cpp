#include "gui/app/clean/dev_results.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

namespace qorv {
namespace {

std::atomic<uint64_t> NEXT_ID{1};

}  // namespace

CleanResults CleanResults::from_report(CleanReport report, uint64_t recent_days, uint64_t now) {
    CleanResults r;
    r.report = std::move(report);
    r.recent_days = recent_days;
    r.now = now;
    r.id = NEXT_ID.fetch_add(1, std::memory_order_relaxed);
    return r;
}

uint64_t CleanResults::age_days(const CleanFinding& f) const {
    if (!f.mtime || *f.mtime >= now) return 0;
    return (now - *f.mtime) / SECONDS_PER_DAY;
}

bool CleanResults::is_visible(const CleanFinding& f) const {
    if (!show_unsafe && !f.safe) return false;
    if (!show_global && f.kind == CleanKind::GlobalCache) return false;
    return !f.mtime || age_days(f) >= min_age_days;
}

void CleanResults::prune_selection() {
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

std::vector<const CleanFinding*> CleanResults::selected_findings() const {
    std::vector<const CleanFinding*> out;
    if (selected.empty()) return out;
    out.reserve(selected.size());
    for (const CleanFinding& f : report.findings)
        if (selected.count(f.node)) out.push_back(&f);
    return out;
}

uint64_t CleanResults::selected_bytes() const {
    uint64_t sum = 0;
    for (const CleanFinding* f : selected_findings()) sum += f->size;
    return sum;
}

void CleanResults::select_safe() {
    const uint64_t days = std::max(min_age_days, recent_days);
    for (const CleanFinding& f : report.findings) {
        if (!f.safe || f.kind == CleanKind::GlobalCache) continue;
        if (f.mtime && age_days(f) < days) continue;
        selected.insert(f.node);
    }
}

void CleanResults::toggle(NodeId node) {
    if (selected.erase(node) == 0) selected.insert(node);
}

std::vector<CleanGroup> CleanResults::groups(const Tree& tree) const {
    std::map<GroupKey, CleanGroup> by_key;
    size_t taken = 0;
    for (const CleanFinding& f : report.findings) {
        if (taken == CLEAN_ROW_LIMIT) break;
        if (!is_visible(f)) continue;
        ++taken;
        GroupKey key;
        if (f.kind == CleanKind::GlobalCache) {
            key.kind = GroupKey::Kind::Global;
        } else if (grouping == Grouping::ByKind) {
            key = {GroupKey::Kind::Rule, f.info};
        } else {
            NodeId parent = f.node < tree.size() ? tree.node(f.node).parent : NO_NODE;
            key = {GroupKey::Kind::Project, parent == NO_NODE ? f.node : parent};
        }
        CleanGroup& g = by_key[key];
        g.key = key;
        g.findings.push_back(&f);
        g.total += f.size;
    }
    std::vector<CleanGroup> out;
    out.reserve(by_key.size());
    for (auto& [key, g] : by_key) out.push_back(std::move(g));
    std::stable_sort(out.begin(), out.end(), [](const CleanGroup& a, const CleanGroup& b) { return a.total > b.total; });
    return out;
}

CleanTotals CleanResults::totals() const {
    CleanTotals t;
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

CleanState clean_state_after(Result<CleanReport, JobError> outcome, const Tree& tree, uint64_t recent_days,
                             uint64_t now) {
    if (outcome.ok()) {
        CleanReport report = std::move(outcome).value();
        std::erase_if(report.findings, [&](const CleanFinding& f) { return f.node >= tree.size() || !tree.is_live(f.node); });
        return CleanResults::from_report(std::move(report), recent_days, now);
    }
    if (outcome.error() == JobError::Cancelled) return CleanIdle{};
    return CleanFailed{to_string(JobError::Panicked)};
}

}  // namespace qorv
