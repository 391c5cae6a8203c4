/*
 * Builds the texts shown for tree nodes: full and short labels, the breadcrumb, and the message
 * for a node with nothing to show. Ready::label is the base: the shorter forms cut its string at
 * slashes, and nothing_shown puts it into translated sentences. Whether a node is the place's root
 * decides how it is named.
 */
#include "gui/app/labels.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"
#include "gui/app/i18n.h"
#include "gui/app/texts.h"

namespace qorv {
namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per character: the
// ellipsis E2 80 A6 counts as 1.
size_t char_count(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string Ready::label(NodeId node) const {
    if (node != place.root) return shown_name(scan.tree->name(node));
    // Below the root a bare name is enough, while the root itself needs its path. Node 0 goes on
    // to list the scan roots, as in "/a, /b".
    if (node != 0) return shown_name(scan.tree->path(node));
    std::string out;
    for (size_t i = 0; i < scan.roots.size(); ++i) {
        if (i) out += ", ";
        out += shown_name(scan.roots[i]);
    }
    return out;
}

std::string Ready::short_label(NodeId node) const {
    std::string l = label(node);
    // The last path component as the system splits paths: empty and "." pieces do not count.
    std::string_view last;
    std::string_view rest = l;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        // Keeps the latest real piece, so "/home/docs/" gives "docs". For "/" no piece remains,
        // and the whole label is returned below.
        if (!piece.empty() && piece != ".") last = piece;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (last.empty() || last == "..") return l;
    return std::string(last);
}

std::string Ready::crumb_label(NodeId node) const {
    std::string l = label(node);
    if (node != place.root || char_count(l) <= CRUMB_MAX_CHARS) return l;
    size_t last = l.rfind('/');
    if (last == std::string::npos) return l;
    // With the slash at index 0, `last - 1` would wrap around and search the whole string. For
    // "/a/b/c", last is 4, before is 2, and the result is the ellipsis followed by "/b/c".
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
    std::vector<NodeId> path{ready.place.focus};
    if (ready.place.focus != ready.place.root) {
        for (;;) {
            NodeId p = ready.scan.tree->node(path.back()).parent;
            // Ends the walk at the top of the tree when the chart root is not above the focus.
            if (p == NO_NODE) break;
            path.push_back(p);
            if (p == ready.place.root) break;
        }
    }
    std::reverse(path.begin(), path.end());
    std::vector<Crumb> out;
    if (path.size() <= MAX_CRUMBS) {
        for (NodeId n : path) out.push_back({false, n});
    } else {
        // Six levels n0 to n5 become n0, ellipsis, n4, n5. The ellipsis entry's node 0 is only a
        // filler.
        out = {{false, path.front()}, {true, 0}, {false, path[path.size() - 2]}, {false, path.back()}};
    }
    return out;
}

NothingShown nothing_shown(const Ready& ready, NodeId node) {
    const Tree& t = *ready.scan.tree;
    const Node& n = t.node(node);
    // A listing that broke off keeps what it read: only a folder with nothing in it says so.
    if ((n.flags & UNREADABLE) && n.child_count == 0)
        return {translate("storage.unreadable", {{"name", ready.label(node)}, {"reason", error_text(t.errors, node)}}), true};
    // Tested before the child count, so that a childless file is not reported as an empty folder.
    if (!n.is_dir()) return {translate("storage.not_folder", {{"name", ready.label(node)}}), true};
    if (n.child_count == 0) return {translate("storage.empty", {{"name", ready.label(node)}}), false};
    return {};
}

}  // namespace qorv
