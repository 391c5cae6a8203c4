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
    r.roots = std::move(roots);
    r.elapsed = elapsed < std::chrono::nanoseconds::zero() ? std::chrono::nanoseconds::zero() : elapsed;
    r.tree = std::move(tree);
    r.marks = std::make_shared<const MarkMap>();
    r.root = chart_root_of(*r.tree);
    r.focus = r.root;
    r.id = take_identity();
    r.tree_version = take_identity();
    r.relayout();
    return r;
}

Tree& Ready::tree_mut(const Tree* graft) {
    // use_count is exact here: every other holder keeps a strong reference of its own, and new
    // references are only made on this thread.
    if (tree.use_count() != 1)
        tree = std::make_shared<const Tree>(graft ? tree->copy_for_graft(*graft) : Tree(*tree));
    tree_version = take_identity();
    // The tree was created non-const by make_shared and is owned by this state alone.
    return const_cast<Tree&>(*tree);
}

}  // namespace qorv
