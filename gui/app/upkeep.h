// Upkeep of the ready state beyond its member operations: the sunburst parameters, the focus rule
// applied before nodes are removed, and the removal itself as every move-to-trash flow performs it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/app/state.h"

namespace qorv {

inline constexpr float DEFAULT_MIN_ANGLE = 0.008726646f;  // 0.5 degrees
inline constexpr uint8_t DEFAULT_RING_DEPTH = 6;
inline constexpr uint8_t OVERRIDE_RING_DEPTH = 10;
inline constexpr float DEGREES_TO_RADIANS = 0.017453292f;

struct SunburstParams {
    float min_angle = DEFAULT_MIN_ANGLE;
    uint8_t depth = DEFAULT_RING_DEPTH;
    bool operator==(const SunburstParams&) const = default;
};

// A decimal float in the usual syntax (sign, digits with an optional point, exponent; "inf",
// "infinity", "nan" in any case), the whole text and nothing else. Independent of the C locale.
std::optional<float> parse_float(std::string_view text);
// From the value of QORV_MIN_ANGLE (degrees), or none when it is unset.
SunburstParams sunburst_params(const char* env_value);
// Reads QORV_MIN_ANGLE now.
SunburstParams sunburst_params_from_env();

// Focus after removing `nodes` in list order: whenever the focus is a node or lies inside it, it
// moves to that node's parent. Cost: O(nodes × depth).
NodeId focus_after_removal(const Tree& tree, NodeId focus, std::span<const NodeId> nodes);

// The nodes of the list that may still be removed, in order: live, not node 0, and not equal to or
// below an earlier one of the list (their ancestors' sizes must not be subtracted twice).
// Cost: O(nodes × depth) time and one bit per tree node.
std::vector<NodeId> removable(const Tree& tree, std::span<const NodeId> nodes);

// Removes the removable nodes the way every move to the trash ends: focus rule, copy-on-write,
// Tree::remove, forget_findings, relayout. Returns the nodes removed (possibly none).
std::vector<NodeId> remove_nodes(Ready& ready, std::span<const NodeId> nodes);

}  // namespace qorv
