/*
 * Reads the sunburst's smallest angle from the environment with a strict float parser, and keeps
 * the ready state consistent when nodes leave the tree. A removal filters its list, moves the
 * focus while the parent links can still be followed, changes the tree, and only then lets the
 * modes drop their findings, rebuilds the marks and lays out again.
 */
#include "gui/app/upkeep.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "core/text.h"
#include "gui/app/mode_state.h"

namespace qorv {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional point (either side may be empty, not both), then an optional exponent.
bool is_decimal(std::string_view s) {
    size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    // "5." and ".5" pass; "." and the empty text have no digit on either side and fail here.
    if (int_digits + frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        // An exponent needs a digit of its own: "1e" and "1e+" are refused.
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::optional<float> parse_float(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off by hand because from_chars accepts no leading plus. Only one goes:
    // "+-1" leaves "-1", which is_decimal refuses.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    float value = 0;
    if (equals_ascii_nocase(body, "inf") || equals_ascii_nocase(body, "infinity")) {
        value = std::numeric_limits<float>::infinity();
    } else if (equals_ascii_nocase(body, "nan")) {
        value = std::numeric_limits<float>::quiet_NaN();
    } else {
        // from_chars alone would stop quietly at the "x" of "1.5x" and knows spellings such as
        // "nan(1)", so the syntax is checked first.
        if (!is_decimal(body)) return std::nullopt;
        auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
        // Out of range for a float but well formed: it rounds to infinity or to zero.
        if (res.ec == std::errc::result_out_of_range) {
            // A range error leaves value untouched, so the text is read again as a double: "1e-50"
            // fits one and becomes 0 in the cast. "1e-400" and "1e400" exceed a double as well,
            // and the exponent's sign then chooses between 0 and infinity.
            double wide = 0;
            auto w = std::from_chars(body.data(), body.data() + body.size(), wide, std::chars_format::general);
            if (w.ec == std::errc())
                value = static_cast<float>(wide);
            else
                value = body.find("e-") != std::string_view::npos || body.find("E-") != std::string_view::npos
                            ? 0.0f
                            : std::numeric_limits<float>::infinity();
        } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

SunburstParams sunburst_params(const char* env_value) {
    if (env_value == nullptr) return {};
    auto v = parse_float(env_value);
    if (!v) return {};
    // An override also changes the ring depth from 6 to 10; "0.25" gives about 0.00436 radians.
    return SunburstParams{*v * DEGREES_TO_RADIANS, OVERRIDE_RING_DEPTH};
}

SunburstParams sunburst_params_from_env() { return sunburst_params(std::getenv("QORV_MIN_ANGLE")); }

void Ready::relayout() { modes.follow(*scan.tree, place); }

void Ready::refresh_marks() {
    // Built from an empty map, so the marks of findings dropped since the last call do not linger.
    auto map = std::make_shared<MarkMap>();
    modes.add_marks(*map);
    marks = std::move(map);
}

void Ready::forget_findings(const std::vector<NodeId>& nodes) {
    modes.forget(*scan.tree, nodes);
    refresh_marks();
}

void Ready::show_in_chart(NodeId node) {
    modes.set_mode(Mode::Storage);
    NodeId parent = scan.tree->node(node).parent;
    // A node outside the charted subtree, or the tree's root, which has no parent, leaves the
    // focus on the chart root.
    bool inside = parent != NO_NODE && (parent == place.root || scan.tree->is_ancestor(place.root, parent));
    place.focus = inside ? parent : place.root;
    relayout();
    modes.show(*scan.tree, place, node);
}

// Needs the tree as it was before the removal. With the focus on /a/b/c and the list /a/b, /a it
// moves to /a and then to the root; the list /a, /a/b gets there in one step.
NodeId focus_after_removal(const Tree& tree, NodeId focus, std::span<const NodeId> nodes) {
    for (NodeId n : nodes) {
        NodeId parent = tree.node(n).parent;
        if (parent == NO_NODE) continue;
        if (focus == n || tree.is_ancestor(n, focus)) focus = parent;
    }
    return focus;
}

std::vector<NodeId> removable(const Tree& tree, std::span<const NodeId> nodes) {
    std::vector<NodeId> out;
    // The nodes taken are marked, so each node walks its own ancestors once instead of being tested
    // against every node taken before it (quadratic at the end of a large move).
    std::vector<bool> taken(tree.size(), false);
    // The walk begins at the node itself, so a duplicate is caught as well. Given /a before /a/b
    // only /a is taken; given /a/b first, both are.
    auto covered = [&](NodeId n) {
        for (NodeId a = n; a != NO_NODE; a = tree.node(a).parent)
            if (taken[a]) return true;
        return false;
    };
    for (NodeId n : nodes) {
        if (n == 0 || n >= tree.size() || !tree.is_live(n) || covered(n)) continue;
        taken[n] = true;
        out.push_back(n);
    }
    return out;
}

std::vector<NodeId> remove_nodes(Ready& ready, std::span<const NodeId> nodes) {
    std::vector<NodeId> gone = removable(*ready.scan.tree, nodes);
    if (gone.empty()) return gone;
    ready.place.focus = focus_after_removal(*ready.scan.tree, ready.place.focus, gone);
    // Asked for only once something is sure to go, since write access may copy the tree. The focus
    // was settled above from the tree before the removal.
    Tree& t = ready.tree_mut();
    t.remove(gone);
    ready.forget_findings(gone);
    ready.relayout();
    return gone;
}

}  // namespace qorv
