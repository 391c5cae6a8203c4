// Ready states over hand-built trees, and node lookup by name path, for the view logic tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app/state.h"
#include "support/tree_builder.h"

namespace qorv::testing {

// The node reached from `from` by the slash-separated names in `rel` ("" is `from` itself).
inline NodeId id_of(const Tree& t, std::string_view rel, NodeId from = 1) {
    NodeId cur = from;
    while (!rel.empty()) {
        size_t slash = rel.find('/');
        std::string_view part = rel.substr(0, slash);
        NodeId next = NO_NODE;
        t.for_each_child(cur, [&](NodeId c) {
            if (t.name(c) == part) next = c;
        });
        if (next == NO_NODE) return NO_NODE;
        cur = next;
        rel = slash == std::string_view::npos ? std::string_view{} : rel.substr(slash + 1);
    }
    return cur;
}

inline Ready make_ready(Tree tree, std::vector<std::string> roots = {}) {
    if (roots.empty())
        tree.for_each_child(0, [&](NodeId c) { roots.emplace_back(tree.name(c)); });
    return Ready::from_scan(std::make_shared<const Tree>(std::move(tree)), std::move(roots),
                            std::chrono::milliseconds(1500));
}

// /data with nested folders, files of several categories and an empty folder.
inline Tree sample_tree() {
    return build_tree({dir("/data", {
                                        dir("a", {dir("a1", {file("deep.bin", 4000)}), file("x.mp4", 3000)}),
                                        dir("b", {file("y.txt", 2000)}),
                                        file("c.jpg", 1000),
                                        dir("empty"),
                                    })});
}

}  // namespace qorv::testing
