#include "gui/app/labels.h"

#include <algorithm>

namespace qorv {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

std::string utf8_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte must fall in.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (in(b, 0xC2, 0xDF)) len = 2;
        else if (b == 0xE0) len = 3, lo = 0xA0;
        else if (in(b, 0xE1, 0xEC) || in(b, 0xEE, 0xEF)) len = 3;
        else if (b == 0xED) len = 3, hi = 0x9F;
        else if (b == 0xF0) len = 4, lo = 0x90;
        else if (in(b, 0xF1, 0xF3)) len = 4;
        else if (b == 0xF4) len = 4, hi = 0x8F;
        size_t good = 1;  // bytes of the maximal valid prefix
        if (len != 0) {
            while (good < len && i + good < n) {
                const auto c = static_cast<unsigned char>(s[i + good]);
                bool ok = good == 1 ? in(c, lo, hi) : in(c, 0x80, 0xBF);
                if (!ok) break;
                ++good;
            }
        }
        if (len != 0 && good == len) {
            out.append(s.substr(i, len));
        } else {
            out.append(REPLACEMENT);
        }
        i += good;
    }
    return out;
}

size_t char_count(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string Ready::label(NodeId node) const {
    if (node != root) return utf8_text(tree->name(node));
    if (node != 0) return utf8_text(tree->path(node));
    std::string out;
    for (size_t i = 0; i < roots.size(); ++i) {
        if (i) out += ", ";
        out += utf8_text(roots[i]);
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
        if (!piece.empty() && piece != ".") last = piece;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (last.empty() || last == "..") return l;
    return std::string(last);
}

std::string Ready::crumb_label(NodeId node) const {
    std::string l = label(node);
    if (node != root || char_count(l) <= CRUMB_MAX_CHARS) return l;
    size_t last = l.rfind('/');
    if (last == std::string::npos) return l;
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
    std::vector<NodeId> path{ready.focus};
    if (ready.focus != ready.root) {
        for (;;) {
            NodeId p = ready.tree->node(path.back()).parent;
            if (p == NO_NODE) break;
            path.push_back(p);
            if (p == ready.root) break;
        }
    }
    std::reverse(path.begin(), path.end());
    std::vector<Crumb> out;
    if (path.size() <= MAX_CRUMBS) {
        for (NodeId n : path) out.push_back({false, n});
    } else {
        out = {{false, path.front()}, {true, 0}, {false, path[path.size() - 2]}, {false, path.back()}};
    }
    return out;
}

}  // namespace qorv
