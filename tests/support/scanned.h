// Real folders for the duplicate finder's tests: deterministic contents, a scan by the real scanner,
// and node lookup by path.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "core/scan.h"
#include "support/env.h"

namespace qorv::testing {

// n bytes that differ with seed and repeat no short period, so edges and middles all matter.
inline std::string content(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

struct Spec {
    const char* rel;
    size_t size;
    char seed;
};
inline void write_all(const TempDir& dir, std::initializer_list<Spec> files) {
    for (const Spec& f : files) dir.write(f.rel, content(f.size, f.seed));
}

inline Tree scan_folder(const std::string& root) {
    ScanOptions o;
    o.roots = {root};
    auto t = scan_blocking(o);
    if (!t) throw std::runtime_error(t.error().text());
    return std::move(t).value();
}

inline NodeId node_at(const Tree& t, const std::string& path) {
    for (NodeId i = 0; i < t.nodes.size(); ++i)
        if (t.path(i) == path) return i;
    throw std::runtime_error("no node " + path);
}

// The start error of a search or comparison given the pattern "[".
inline bool is_bracket_error(const std::string& text) { return text.rfind("invalid ignore pattern \"[\": ", 0) == 0; }

}  // namespace qorv::testing
