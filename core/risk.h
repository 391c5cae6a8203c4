// Protection rules: whether a copy lies inside installed software or a protected location
// ("embedded") or stands alone. Embedded copies are locked in the duplicate views.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tree.h"

namespace qorv {

inline constexpr uint8_t DEFAULT_MAX_UP = 3;

struct RiskRules {
    std::vector<std::string> paths;         // a node whose path begins with one (by components) is embedded
    std::vector<std::string> names;         // folder names on the path that make a node embedded (ASCII case-insensitive)
    std::vector<std::string> program_dirs;  // ancestor folder names that indicate programs (ASCII case-insensitive)
    uint8_t max_up = DEFAULT_MAX_UP;        // ancestor levels the program tests inspect, parent first

    // The built-in rules. Reads HOME at each call: when set, HOME/.local/share/Steam is the
    // eleventh protected path (HOME taken as raw bytes).
    static RiskRules defaults();

    bool operator==(const RiskRules&) const = default;
};

// The name's extension (as category_of takes it) is exe, dll, so, dylib, sys or node in any ASCII case.
bool is_program(std::string_view name);

// Classifies nodes of one tree under one rule set. The scan roots and the protected paths are
// resolved (absolute, symbolic links followed) once, at construction, so that a root typed as
// "." or reached through a link still meets the protected locations; a path matches in its
// form as scanned or in its resolved form. Immutable afterwards: share it between threads.
// The tree must outlive the classifier and must not change while it is used.
class Classifier {
public:
    Classifier(const Tree& tree, RiskRules rules);

    // True when the node is embedded. leave_out: nodes that do not count as program-file neighbours
    // (the copies being classified together). Cost: O(depth + children of max_up ancestors).
    bool embedded(NodeId node, std::span<const NodeId> leave_out = {}) const;

private:
    struct Root {
        NodeId id;
        std::string resolved;  // empty when the root could not be resolved or resolves to its own name
    };
    bool path_protected(std::string_view path) const;
    bool name_protected(std::string_view path, bool is_dir) const;
    const std::string* resolved_root(NodeId root) const;

    const Tree& tree_;
    RiskRules rules_;
    std::vector<std::vector<std::string>> protected_;  // components of each entry, and of its resolved form when it differs
    std::vector<Root> roots_;
};

// One-off classification; resolves the tree's roots and the protected paths on every call, so
// callers that classify many nodes keep a Classifier instead.
bool classify(const Tree& tree, NodeId node, std::span<const NodeId> leave_out, const RiskRules& rules);

}  // namespace qorv
