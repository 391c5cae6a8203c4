// The side-by-side comparison of two folders in the Folders tab: its state while the engine's
// comparison runs, and what the view shows of the result (sections, rows, what deleting a side loses).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/dupes/diff.h"
#include "core/dupes/options.h"
#include "core/job.h"
#include "core/tree.h"

namespace qorv {

// In display order; the names are part of element ids ("sec-Different").
enum class Section : uint8_t { Different = 0, OnlyA = 1, OnlyB = 2, Moved = 3 };
inline constexpr Section SECTIONS[] = {Section::Different, Section::OnlyA, Section::OnlyB, Section::Moved};
const char* section_name(Section s);

// Rows drawn per expanded section; the rest is counted.
inline constexpr size_t SECTION_ROW_LIMIT = 200;

struct CompareRunning {
    std::optional<Job<FolderDiff>> job;  // until the poll step joins it
};
struct CompareDone {
    std::unique_ptr<FolderDiff> diff;
};
struct CompareFailed {
    std::string error;
};
using CompareState = std::variant<CompareRunning, CompareDone, CompareFailed>;

struct Comparison {
    double similarity = 1.0;
    CompareState state;
    std::set<Section> expanded;  // every section starts collapsed
    NodeId a = 0;
    NodeId b = 0;
};

// Starts comparing a with b: Running with the job, or Failed with the start error. A comparison
// already open is replaced; its job is detached, not cancelled.
Comparison start_comparison(std::shared_ptr<const Tree> tree, const DupeReport& report, const DupeOptions& options,
                            NodeId a, NodeId b, double similarity);
// The poll step: true when there is nothing more to poll (no comparison, not running, or the job
// just ended and its result was taken); false while the worker still runs.
bool poll_comparison(std::optional<Comparison>& compare);
// Back: a running job is told to stop, then the comparison goes.
void close_comparison(std::optional<Comparison>& compare);
void toggle_section(Comparison& c, Section s);

// What deleting one side of a comparison would lose: its entries that differ and those only on it.
struct SideLoss {
    uint64_t files = 0;
    uint64_t bytes = 0;
};
SideLoss side_loss(const FolderDiff& d, NodeId side);

// The comparison view as drawn, texts translated.
struct CompareSide {
    std::string letter;  // "A" or "B"
    std::string path;    // relative to the chart root
    std::string size;
};
struct DiffRow {
    std::string text;
    std::string size;
};
struct DiffSection {
    Section section = Section::Different;
    std::string id;     // "sec-" + name
    std::string icon;
    std::string arrow;  // open or closed; the title leaves it out, as a screen reader hears the title
    std::string title;
    std::string size;
    bool expanded = false;
    std::vector<DiffRow> rows;  // at most SECTION_ROW_LIMIT, only when expanded
    std::string more;           // "list.more" beyond the limit, else empty
};
struct LossLine {
    std::string text;
    bool danger = false;
};
struct CompareScreen {
    enum class Body : uint8_t { Running = 0, Done = 1, Failed = 2 };
    std::string badge;
    CompareSide a, b;
    Body body = Body::Running;
    std::string failed;
    std::string same, same_size;
    std::vector<DiffSection> sections;  // non-empty ones only
    std::string errors;                 // empty when nothing was unreadable
    std::vector<LossLine> loss;         // A, then B
};
CompareScreen compare_screen(const Tree& tree, NodeId root, const Comparison& c);

}  // namespace qorv
