// The Development tab's work per filter or check-box change on a report of 20,000 findings: the
// visibility pass, pruning, "Select all safe", the groups, the whole screen's texts and the chart's
// marks. One change must fit in a frame (16 ms) together with the repaint.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/app/clean/dev_mode_state.h"
#include "gui/app/clean/dev_texts.h"
#include "gui/app/state.h"
#include "support/tree_builder.h"

namespace {

using namespace qorv;
using namespace qorv::testing;

constexpr size_t FINDINGS = 20000;
constexpr uint64_t DAY = 86400;
// A fixed clock instead of the real one, so ages come out the same on each run. At 20,000 days it
// also leaves room to subtract the oldest age, 729 days, without the unsigned value wrapping.
constexpr uint64_t NOW = 20000 * DAY;

// 2,000 projects of ten dependency folders each below one root, and a report over them: a tenth
// unsafe, one in fifty a global cache, ages spread over two years, a third selected.
struct Fixture {
    Ready ready;
    Fixture() {
        std::vector<Entry> projects;
        for (size_t p = 0; p < FINDINGS / 10; ++p) {
            std::vector<Entry> deps;
            // The factor 37 shares no divisor with 100000, so the 20,000 blobs all differ in size,
            // between 1,000 and 100,999 bytes. Project 0, dep3 gets 1000 + 3 * 37 = 1111.
            for (size_t d = 0; d < 10; ++d)
                deps.push_back(dir("dep" + std::to_string(d), {file("blob", 1000 + (p * 10 + d) * 37 % 100000)}));
            projects.push_back(dir("project-" + std::to_string(p), std::move(deps)));
        }
        Tree tree = build_tree({dir("/home/dev/src", std::move(projects))});
        ready = Ready::from_scan(std::make_shared<const Tree>(std::move(tree)), {"/home/dev/src"}, {});
        CleanReport report;
        report.infos = {CleanRuleInfo{"node-modules", "Node.js", std::string("npm install"), CleanKind::Rule},
                        CleanRuleInfo{"rust-target", "Rust", std::string("cargo build"), CleanKind::Rule},
                        CleanRuleInfo{"cargo-home", "Cargo registry", std::nullopt, CleanKind::GlobalCache}};
        size_t i = 0;
        for (NodeId n = 1; n < ready.scan.tree->size(); ++n) {
            // A prefix test: rfind with position 0 can only match at the start. Project folders
            // and blobs fail it, so only dependency folders become findings.
            if (ready.scan.tree->name(n).rfind("dep", 0) != 0) continue;
            CleanFinding f;
            f.node = n;
            f.size = ready.scan.tree->node(n).disk_bytes;
            // 7919 and 730 have no common factor, so 730 findings in a row take each age from 0 to
            // 729 days once. Finding 1 is 619 days old, finding 2 is 508.
            f.mtime = NOW - (i * 7919 % 730) * DAY;
            // Multiples of 50 are multiples of 10 as well, so each global cache below is also
            // unsafe.
            f.safe = i % 10 != 0;
            if (!f.safe) f.reasons = {CleanReason::NoMarker};
            f.kind = i % 50 == 0 ? CleanKind::GlobalCache : CleanKind::Rule;
            // An index into report.infos, so it must follow the order of that list: caches take 2,
            // the rest alternate between 0 and 1.
            f.info = f.kind == CleanKind::GlobalCache ? 2 : i % 2;
            report.findings.push_back(f);
            ++i;
        }
        // Largest first, with the node id breaking ties. That makes the order total, so the
        // selection by position below picks the same findings each time.
        std::sort(report.findings.begin(), report.findings.end(), [](const CleanFinding& a, const CleanFinding& b) {
            return a.size != b.size ? a.size > b.size : a.node < b.node;
        });
        DevResults r = DevResults::from_report(std::move(report), 14, NOW);
        // Goes by position after the sort, whatever the finding's safety or kind, so unsafe
        // folders and caches are selected too.
        for (size_t k = 0; k < r.report.findings.size(); k += 3) r.selected.insert(r.report.findings[k].node);
        r.show_unsafe = true;
        ready.modes.state<DevState>() = std::move(r);
    }
    // std::get throws if the state holds another alternative; the constructor has put a DevResults
    // there.
    DevResults& results() { return std::get<DevResults>(ready.modes.state<DevState>()); }
};

// Built on first use, outside the timed loops, and shared by all benchmarks here. A change one of
// them makes is seen by the next, which is why several put back what they alter.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Totals(benchmark::State& state) {
    DevResults& r = fixture().results();
    for (auto _ : state) benchmark::DoNotOptimize(r.totals());
}
BENCHMARK(BM_Totals)->Unit(benchmark::kMicrosecond);

void BM_Groups(benchmark::State& state) {
    Fixture& f = fixture();
    // Argument 0 measures grouping by project, 1 by kind.
    f.results().grouping = state.range(0) ? Grouping::ByKind : Grouping::ByProject;
    for (auto _ : state) benchmark::DoNotOptimize(f.results().groups(*f.ready.scan.tree));
    f.results().grouping = Grouping::ByProject;
}
BENCHMARK(BM_Groups)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SelectedFindings(benchmark::State& state) {
    DevResults& r = fixture().results();
    for (auto _ : state) benchmark::DoNotOptimize(r.selected_findings());
}
BENCHMARK(BM_SelectedFindings)->Unit(benchmark::kMicrosecond);

void BM_PruneSelection(benchmark::State& state) {
    DevResults& r = fixture().results();
    const auto kept = r.selected;
    // Ages run from 0 to 729 days, so about one finding in eight is younger than this.
    r.min_age_days = 90;
    for (auto _ : state) {
        state.PauseTiming();
        // Pruning works on the selection in place, so each iteration needs the full one back. The
        // copy is made with the clock paused to keep it out of the figure.
        r.selected = kept;
        state.ResumeTiming();
        r.prune_selection();
    }
    r.min_age_days = 0;
    r.selected = kept;
}
BENCHMARK(BM_PruneSelection)->Unit(benchmark::kMicrosecond);

void BM_SelectSafe(benchmark::State& state) {
    DevResults& r = fixture().results();
    const auto kept = r.selected;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, later iterations would start from the selection the first one left.
        r.selected = kept;
        state.ResumeTiming();
        r.select_safe();
    }
    r.selected = kept;
}
BENCHMARK(BM_SelectSafe)->Unit(benchmark::kMicrosecond);

void BM_RefreshMarks(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.ready.refresh_marks();
}
BENCHMARK(BM_RefreshMarks)->Unit(benchmark::kMicrosecond);

void BM_ScreenTexts(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(dev_screen(f.results(), *f.ready.scan.tree, f.ready.place.root));
}
BENCHMARK(BM_ScreenTexts)->Unit(benchmark::kMicrosecond);

// One check-box or filter change as the controller handles it: the change and pruning, the chart's
// marks, then everything the screen shows.
void BM_OneChange(benchmark::State& state) {
    Fixture& f = fixture();
    DevResults& r = f.results();
    bool on = false;
    for (auto _ : state) {
        // Flipping the flag makes each iteration a real change, on and off in turn.
        on = !on;
        r.show_global = on;
        // Pruning comes after the filter is set and before marks and texts, so both are made from
        // the selection that remains.
        r.prune_selection();
        f.ready.refresh_marks();
        benchmark::DoNotOptimize(dev_screen(r, *f.ready.scan.tree, f.ready.place.root));
    }
}
// In this unit the 16 ms frame reads as 16,000.
BENCHMARK(BM_OneChange)->Unit(benchmark::kMicrosecond);

}  // namespace
