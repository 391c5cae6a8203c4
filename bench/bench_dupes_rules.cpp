// The Duplicates mode's per-change work on a report of 100,000 file groups (two or three copies
// each, every tenth with an embedded copy): the visible list, the selection sum, pruning, the 300
// cards the Files tab shows, and one checkbox click as the controller handles it (toggle, footer
// text, tab counts and summary, the 300 cards, findings marks).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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
        out.ready->modes.dupes = DupeResults::from_report(std::move(report), {}, *out.ready->scan.tree, 0.9, 4096);
        out.results = &std::get<DupeResults>(out.ready->modes.dupes);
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
            benchmark::DoNotOptimize(card(*f.results, *f.ready->scan.tree, f.ready->chart.root, visible[i]));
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
            benchmark::DoNotOptimize(card(r, *f.ready->scan.tree, f.ready->chart.root, visible[i]));
        f.ready->refresh_marks();
    }
}
BENCHMARK(BM_CheckboxClick)->Unit(benchmark::kMillisecond);

}  // namespace
