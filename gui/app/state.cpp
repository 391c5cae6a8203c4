#include "gui/app/state.h"

#include <atomic>

namespace qorv {
namespace {

// Ready states and tree versions are numbered from one counter, so an identity is never reused.
std::atomic<uint64_t> next_identity{1};

uint64_t take_identity() { return next_identity.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

NodeId chart_root_of(const Tree& tree) {
    NodeId only = 0;
    int live = 0;
    tree.for_each_child(0, [&](NodeId c) {
        ++live;
        only = c;
    });
    return live == 1 ? only : 0;
}

Ready Ready::from_scan(std::shared_ptr<const Tree> tree, std::vector<std::string> roots,
                       std::chrono::nanoseconds elapsed) {
    Ready r;
    r.scan.roots = std::move(roots);
    r.scan.elapsed = elapsed < std::chrono::nanoseconds::zero() ? std::chrono::nanoseconds::zero() : elapsed;
    r.scan.tree = std::move(tree);
    r.marks = std::make_shared<const MarkMap>();
    r.place.root = chart_root_of(*r.scan.tree);
    r.place.focus = r.place.root;
    r.id = take_identity();
    r.scan.tree_version = take_identity();
    r.relayout();
    return r;
}

Tree& Ready::tree_mut(const Tree* graft) {
    // use_count is exact here: every other holder keeps a strong reference of its own, and new
    // references are only made on this thread.
    modes.tree_changing();
    if (scan.tree.use_count() != 1)
        scan.tree = std::make_shared<const Tree>(graft ? scan.tree->copy_for_graft(*graft) : Tree(*scan.tree));
    scan.tree_version = take_identity();
    // The tree was created non-const by make_shared and is owned by this state alone.
    return const_cast<Tree&>(*scan.tree);
}

}  // namespace qorv
