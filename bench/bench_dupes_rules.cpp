// The Duplicates mode's per-change work on a report of 100,000 file groups (two or three copies
// each, every tenth with an embedded copy): the visible list, the selection sum, pruning, the 300
// cards the Files tab shows, and one checkbox click as the controller handles it (toggle, footer
// text, tab counts and summary, the 300 cards, findings marks). Then one group of 10,001 and of
// 100,000 copies: its card and a click after "All but one".
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "gui/app/dupes/mode_state.h"
#include "gui/app/dupes/results.h"
#include "gui/app/dupes/texts.h"
#include "gui/app/state.h"
#include "support/tree_builder.h"

namespace {

using namespace qorv;

constexpr uint32_t GROUPS = 100'000;

struct Fixture {
    std::unique_ptr<Ready> ready;
    DupeResults* results = nullptr;
    NodeId click = 0;
};

// One folder per group holding its copies; ids are resolved after the tree is built.
Fixture& fixture() {
    static Fixture f = [] {
        std::vector<testing::Entry> folders;
        folders.reserve(GROUPS);
        for (uint32_t g = 0; g < GROUPS; ++g) {
            std::vector<testing::Entry> files;
            uint32_t copies = g % 3 == 0 ? 3 : 2;
            uint64_t size = 4096 + uint64_t(GROUPS - g) * 64;
            for (uint32_t c = 0; c < copies; ++c) files.push_back(testing::file("f" + std::to_string(c), size));
            folders.push_back(testing::dir("g" + std::to_string(g), std::move(files)));
        }
        Tree tree = testing::build_tree({testing::dir("/bench", std::move(folders))});
        DupeReport report;
        report.files.reserve(GROUPS);
        tree.for_each_child(1, [&](NodeId folder) {
            FileGroup g;
            tree.for_each_child(folder, [&](NodeId file) {
                bool embedded = folder % 10 == 0 && !g.members.empty();
                g.members.push_back({file, embedded ? CopyClass::Embedded : CopyClass::Standalone});
                g.size = g.disk_size = tree.node(file).disk_bytes;
            });
            report.files.push_back(std::move(g));
        });
        Fixture out;
        out.ready = std::make_unique<Ready>(
            Ready::from_scan(std::make_shared<const Tree>(std::move(tree)), {"/bench"}, std::chrono::seconds(1)));
        out.ready->modes.mode = Mode::Dupes;
        out.ready->modes.state<DupeState>() = DupeResults::from_report(std::move(report), {}, *out.ready->scan.tree, 0.9, 4096);
        out.results = &std::get<DupeResults>(out.ready->modes.state<DupeState>());
        // Half the groups have a checked copy.
        for (size_t i = 0; i < out.results->report.files.size(); i += 2)
            out.results->checked_files.insert(out.results->report.files[i].members.front().node);
        out.click = out.results->report.files[1].members.front().node;
        return out;
    }();
    return f;
}

void BM_VisibleFiles(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(DupeResults::visible_files(*f.results));
}
BENCHMARK(BM_VisibleFiles)->Unit(benchmark::kMillisecond);

void BM_SelectedBytes(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.results->selected_bytes());
}
BENCHMARK(BM_SelectedBytes)->Unit(benchmark::kMillisecond);

void BM_PruneSelection(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) DupeResults::prune_selection(*f.results);
}
BENCHMARK(BM_PruneSelection)->Unit(benchmark::kMillisecond);

void BM_FilesSummary(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<uint32_t> visible = DupeResults::visible_files(*f.results);
    for (auto _ : state) benchmark::DoNotOptimize(files_summary(*f.results, visible));
}
BENCHMARK(BM_FilesSummary)->Unit(benchmark::kMillisecond);

void BM_ShownCards(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<uint32_t> visible = DupeResults::visible_files(*f.results);
    for (auto _ : state)
        for (size_t i = 0; i < std::min(visible.size(), CARD_LIMIT); ++i)
            benchmark::DoNotOptimize(card(*f.results, *f.ready->scan.tree, visible[i]));
}
BENCHMARK(BM_ShownCards)->Unit(benchmark::kMillisecond);

// What one checkbox click costs before the frame: the toggle with its rule, the footer's sum and
// text, the visible list for the tab counts and summary, the shown cards, and the new findings marks.
void BM_CheckboxClick(benchmark::State& state) {
    Fixture& f = fixture();
    DupeResults& r = *f.results;
    const FileGroup& g = r.report.files[1];
    for (auto _ : state) {
        if (r.checked_files.count(f.click))
            r.checked_files.erase(f.click);
        else if (r.can_toggle(g.members, f.click, g.members.front().cls))
            r.checked_files.insert(f.click);
        benchmark::DoNotOptimize(files_selection_text(r));
        std::vector<uint32_t> visible = DupeResults::visible_files(r);
        benchmark::DoNotOptimize(files_summary(r, visible));
        for (size_t i = 0; i < std::min(visible.size(), CARD_LIMIT); ++i)
            benchmark::DoNotOptimize(card(r, *f.ready->scan.tree, visible[i]));
        f.ready->refresh_marks();
    }
}
BENCHMARK(BM_CheckboxClick)->Unit(benchmark::kMillisecond);

// One group of `copies` copies in 20 folders, all but the first ticked (as after "All but one").
struct HugeGroup {
    std::unique_ptr<Ready> ready;
    DupeResults* results = nullptr;
};

HugeGroup make_huge(uint32_t copies) {
    std::vector<testing::Entry> folders;
    for (uint32_t d = 0; d < 20; ++d) {
        std::vector<testing::Entry> files;
        for (uint32_t c = d; c < copies; c += 20) files.push_back(testing::file("copy" + std::to_string(c), 4800));
        folders.push_back(testing::dir("d" + std::to_string(d), std::move(files)));
    }
    Tree tree = testing::build_tree({testing::dir("/bench", std::move(folders))});
    FileGroup g;
    g.size = 4800;
    g.disk_size = 8192;
    for (NodeId n = 0; n < tree.size(); ++n)
        if (tree.node(n).node_kind() == Kind::File) g.members.push_back({n, CopyClass::Standalone});
    DupeReport report;
    report.files.push_back(std::move(g));
    HugeGroup out;
    out.ready = std::make_unique<Ready>(
        Ready::from_scan(std::make_shared<const Tree>(std::move(tree)), {"/bench"}, std::chrono::seconds(1)));
    out.ready->modes.mode = Mode::Dupes;
    out.ready->modes.state<DupeState>() = DupeResults::from_report(std::move(report), {}, *out.ready->scan.tree, 0.9, 0);
    out.results = &std::get<DupeResults>(out.ready->modes.state<DupeState>());
    keep_one_files(*out.results, 0);
    return out;
}

HugeGroup& huge(uint32_t copies) {
    static std::map<uint32_t, HugeGroup> made;
    auto at = made.find(copies);
    if (at == made.end()) at = made.emplace(copies, make_huge(copies)).first;
    return at->second;
}

void BM_HugeGroupCard(benchmark::State& state) {
    HugeGroup& h = huge(uint32_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(card(*h.results, *h.ready->scan.tree, 0));
}
BENCHMARK(BM_HugeGroupCard)->Arg(10'001)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Unticking and ticking one copy again, with what the controller computes for the frame.
void BM_HugeGroupClick(benchmark::State& state) {
    HugeGroup& h = huge(uint32_t(state.range(0)));
    DupeResults& r = *h.results;
    const NodeId last = r.report.files[0].members.back().node;
    for (auto _ : state) {
        toggle_file(r, last);
        benchmark::DoNotOptimize(files_selection_text(r));
        std::vector<uint32_t> visible = DupeResults::visible_files(r);
        benchmark::DoNotOptimize(files_summary(r, visible));
        benchmark::DoNotOptimize(card(r, *h.ready->scan.tree, 0));
        h.ready->refresh_marks();
    }
}
BENCHMARK(BM_HugeGroupClick)->Arg(10'001)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
