// Records of the main window: the phase, and the ready state with what it offers every mode (the
// scanned tree, the place, the findings marks) and each mode's own state; Storage's chart is its own
// (gui/app/storage/mode_state.h). Plain values on the UI thread; the Qt shell holds them and drives
// the operations.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/job.h"
#include "core/tree.h"
#include "gui/app/kind_of.h"
#include "gui/app/mode.h"

namespace qorv {

// Rising precedence: a node that qualifies for several keeps the largest.
enum class Mark : uint8_t { Clean = 0, File = 1, Similar = 2, Folder = 3 };

using MarkMap = std::unordered_map<NodeId, Mark>;
// Published once and never edited: painters may keep an old map while a new one replaces it.
using Marks = std::shared_ptr<const MarkMap>;

// The running rescan of one folder. The shell keeps the polling timer beside it.
struct SubScan {
    std::optional<Job<Tree>> job;
    NodeId node = 0;
};

// The scanned tree and what it came from.
struct ScanData {
    std::shared_ptr<const Tree> tree;
    std::vector<std::string> roots;  // raw path bytes as passed to the scan
    std::chrono::nanoseconds elapsed{0};
    std::optional<SubScan> subscan;
    // Bumped by every change of the tree (Ready::tree_mut).
    uint64_t tree_version = 0;
};

// Where the window stands in the tree, which every mode reads: the chart's root (the folder the scan
// shows; node 0 over several roots) and the chart's current folder, the focus. Storage's navigation
// moves the focus; show in chart, a removal and a rescan move it too.
struct Place {
    NodeId root = 0;
    NodeId focus = 0;
};

// A distinct address per type, which names an alternative across the modes' states.
template <class T>
inline constexpr char type_key = 0;

class ModeState;
template <class V>
class ModeStateOf;

// The active mode and each mode's own state (gui/app/mode_state.h), made idle by
// gui/app/modes/mode_states.cpp. Their order is of no account: a node's mark is the highest any state
// gives it, and each state forgets, resets and tells of its own findings alone.
struct ModeStates {
    // The mode a new tree opens in.
    static constexpr Mode FIRST = Mode::Storage;
    Mode mode = FIRST;

    ModeStates();
    ~ModeStates();
    ModeStates(ModeStates&&) noexcept;
    ModeStates& operator=(ModeStates&&) noexcept;

    // Each state's answer in turn (ModeState's calls of the same names).
    void add_marks(MarkMap& marks) const;
    void forget(const Tree& tree, const std::vector<NodeId>& nodes);
    void reset();
    // Some state holds findings: results, not a running or failed search.
    bool holds_findings() const;
    // The notices of the states a rescan makes stale, taken before their reset.
    std::vector<std::string> stale_after_rescan() const;
    void tree_changing();
    void follow(const Tree& tree, const Place& place);
    void show(const Tree& tree, const Place& place, NodeId node);
    // The window's mode becomes `next`; each state hears of it.
    void set_mode(Mode next);

    // The mode's state of class S, and the variant V of the mode that keeps one: a few pointer tests.
    // Every state exists from construction on. A state that gui/app/modes/mode_states.cpp does not
    // make does not link: "undefined reference to qorv::ModeStates::made<V>", V naming the mode's
    // variant.
    template <class S>
    S& get() {
        return dynamic_cast<S&>(of(&made<typename S::Variant>));
    }
    template <class S>
    const S& get() const {
        return const_cast<ModeStates*>(this)->get<S>();
    }
    template <class V>
    V& state() {
        return get<ModeStateOf<V>>().state;
    }
    template <class V>
    const V& state() const {
        return get<ModeStateOf<V>>().state;
    }

    // The alternative T of whichever mode's state can hold it, when it holds it now; else null.
    template <class T>
    T* find() {
        return static_cast<T*>(find_alternative(&type_key<T>));
    }

    // Defined for each variant whose state is made, by that state's line in
    // gui/app/modes/mode_states.cpp alone; its address names the state.
    template <class V>
    static const char made;

private:
    void* find_alternative(const void* key);
    // The state made under the key.
    ModeState& of(const void* key) const;

    std::vector<std::unique_ptr<ModeState>> states_;
};

// The state shown once a tree exists. Created whole when a full scan ends, dropped whole by the next.
struct Ready {
    // What the root offers every mode: the scanned tree, where the window stands in it, and the marks
    // of all modes' findings as refresh_marks() published them last.
    ScanData scan;
    Place place;
    Marks marks;
    // Each mode's own part, Storage's chart among them.
    ModeStates modes;

    // Process-unique identity of this ready state; with scan.tree_version it guards node ids
    // captured earlier: they may only be applied while both still match (see gui/app/trash.h).
    uint64_t id = 0;

    // A fresh ready state for a finished scan: root chosen, focus = root, laid out once.
    static Ready from_scan(std::shared_ptr<const Tree> tree, std::vector<std::string> roots,
                           std::chrono::nanoseconds elapsed);

    // Makes the tree unique (a deep copy when others still hold it) and starts a new tree version.
    // Every change of the tree goes through here.
    // With the fresh tree of a coming graft, a copy reserves room for it so the graft does not regrow it.
    Tree& tree_mut(const Tree* graft = nullptr);

    // Display names (gui/app/labels.cpp). Read only the place's root and the scan.
    std::string label(NodeId node) const;
    std::string short_label(NodeId node) const;
    std::string crumb_label(NodeId node) const;

    // Upkeep of the derived fields (gui/app/upkeep.cpp). None of them repaints.
    // After a change of the tree or the place: each mode's state follows (ModeState::follow).
    void relayout();
    void refresh_marks();
    // `nodes` were just removed from the tree with Tree::remove.
    void forget_findings(const std::vector<NodeId>& nodes);
    // The Storage mode with the node's parent as the focus (the chart root when the parent lies
    // outside it), then each state shows the node (ModeState::show).
    void show_in_chart(NodeId node);

};

struct PhaseStart {};
struct PhaseScanning {
    std::optional<Job<Tree>> job;
    std::vector<std::string> roots;
    ScanProgress progress;
};
struct PhaseFailed {
    std::string error;
};
using Phase = std::variant<PhaseStart, PhaseScanning, std::unique_ptr<Ready>, PhaseFailed>;

// The ready state when the phase is ready, else null.
inline Ready* ready_of(Phase& p) {
    auto* r = std::get_if<std::unique_ptr<Ready>>(&p);
    return r ? r->get() : nullptr;
}
inline const Ready* ready_of(const Phase& p) {
    auto* r = std::get_if<std::unique_ptr<Ready>>(&p);
    return r ? r->get() : nullptr;
}

// The chart root of a fresh tree: its only live scan root, else node 0.
NodeId chart_root_of(const Tree& tree);

}  // namespace qorv
