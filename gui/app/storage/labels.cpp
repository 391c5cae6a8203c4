/*
 * Makes the display texts of tree nodes and the trail of crumbs. label picks a name, a full path
 * or the list of scan roots, then decodes and escapes it; short_label and crumb_label cut down
 * that finished text, so they never see raw bytes. crumbs climbs from the focus to the chart root
 * and leaves out the middle of a long trail.
 */
#include "gui/app/storage/labels.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"

namespace qorv {
namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

}  // namespace

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte "é" counts
// once.
size_t char_count(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Escapes control characters and the Unicode line and paragraph separators, and copies other bytes
// unchanged. Expects valid UTF-8, which the callers here get from utf8_lossy.
std::string one_line(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t len = 1;
        if (c < 0x20 || c == 0x7F) {
            cp = c;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            cp = static_cast<unsigned char>(text[i + 1]);  // C1 controls, U+0080..U+009F
            len = 2;
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            cp = text[i + 2] == '\xA8' ? 0x2028 : 0x2029;
            len = 3;
        } else {
            out += text[i];
            continue;
        }
        switch (cp) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default: {
                std::string digits;
                for (uint32_t v = cp; v || digits.empty(); v >>= 4) digits.insert(digits.begin(), HEX[v & 0xF]);
                out += "\\u{" + digits + "}";
            }
        }
        // The loop adds the remaining 1.
        i += len - 1;
    }
    return out;
}

// Only the chart root shows a path. When that root is node 0, the scan roots are listed instead,
// separated by commas.
std::string Ready::label(NodeId node) const {
    if (node != chart.root) return one_line(utf8_lossy(scan.tree->name(node)));
    if (node != 0) return one_line(utf8_lossy(scan.tree->path(node)));
    std::string out;
    for (size_t i = 0; i < scan.roots.size(); ++i) {
        if (i) out += ", ";
        out += one_line(utf8_lossy(scan.roots[i]));
    }
    return out;
}

// "/home/docs/" gives "docs", while "/" has no usable component and comes back whole, as does a
// label ending in "..".
std::string Ready::short_label(NodeId node) const {
    std::string l = label(node);
    // The last path component as the system splits paths: empty and "." pieces do not count.
    std::string_view last;
    std::string_view rest = l;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        if (!piece.empty() && piece != ".") last = piece;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (last.empty() || last == "..") return l;
    // last points into l, so it is copied before l goes away.
    return std::string(last);
}

// Shortens only the chart root's label, and only when it is too long, to its last two components:
// "/srv/data/media/photos" becomes "…/media/photos".
std::string Ready::crumb_label(NodeId node) const {
    std::string l = label(node);
    if (node != chart.root || char_count(l) <= CRUMB_MAX_CHARS) return l;
    size_t last = l.rfind('/');
    if (last == std::string::npos) return l;
    // With the slash at index 0 there is nothing before it to search, and last - 1 would wrap
    // around.
    size_t before = last == 0 ? std::string::npos : l.rfind('/', last - 1);
    size_t p_start = before == std::string::npos ? 0 : before + 1;
    std::string out(ELLIPSIS);
    out += '/';
    out.append(l, p_start, last - p_start);
    out += '/';
    out.append(l, last + 1, std::string::npos);
    return out;
}

std::vector<Crumb> crumbs(const Ready& ready) {
    std::vector<NodeId> path{ready.chart.focus};
    if (ready.chart.focus != ready.chart.root) {
        for (;;) {
            // The climb ends at the chart root, or at a node without a parent if the root is not
            // met. The path is built focus first, hence the reversal below.
            NodeId p = ready.scan.tree->node(path.back()).parent;
            if (p == NO_NODE) break;
            path.push_back(p);
            if (p == ready.chart.root) break;
        }
    }
    std::reverse(path.begin(), path.end());
    std::vector<Crumb> out;
    if (path.size() <= MAX_CRUMBS) {
        for (NodeId n : path) out.push_back({false, n});
    } else {
        // Keeps the first node and the last two; the entry flagged true stands for those between.
        // A trail a, b, c, d, e that is too long becomes a, gap, d, e.
        out = {{false, path.front()}, {true, 0}, {false, path[path.size() - 2]}, {false, path.back()}};
    }
    return out;
}

}  // namespace qorv
