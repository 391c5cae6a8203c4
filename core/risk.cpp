/*
 * Decides whether a tree node belongs to installed software or a protected place. The Classifier
 * constructor does the file system work once: it splits the protected paths into components and
 * resolves them and the scan roots. After that, embedded works from memory and stops at the first
 * hit, testing the path as scanned, then the path below the resolved root, then the folders above
 * the node for signs of a program.
 */
#include "core/risk.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include <algorithm>
#include <array>

#include "core/paths.h"
#include "core/text.h"

namespace qorv {
namespace {

// Without the dot, as is_program compares the text after it. Keep the count equal to the list: a
// spare entry would be an empty extension.
constexpr std::array<std::string_view, 6> PROGRAM_EXTENSIONS = {"exe", "dll", "so", "dylib", "sys", "node"};

// Absolute path with every symbolic link resolved; empty when the path cannot be resolved.
std::string resolve(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it has to be released
    // with free.
    std::unique_ptr<char, decltype(&std::free)> r(realpath(path.c_str(), nullptr), &std::free);
    return r ? std::string(r.get()) : std::string();
}

// path_components returns views into its argument; the copies let the constructor keep the parts
// of a resolved path after that string is gone.
std::vector<std::string> owned_components(std::string_view path) {
    std::vector<std::string> out;
    for (std::string_view c : path_components(path)) out.emplace_back(c);
    return out;
}

bool is_normal(std::string_view component) { return component != "/" && component != "." && component != ".."; }

bool matches_any(std::string_view name, const std::vector<std::string>& list) {
    if (list.empty()) return false;
    // Names are raw bytes; they compare as text with invalid sequences replaced.
    std::string lossy;
    // text may point into lossy, so lossy is declared outside the branch and lives until the
    // comparison is done.
    std::string_view text = name;
    if (!is_utf8(name)) text = lossy = utf8_lossy(name);
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return equals_ascii_nocase(text, e); });
}

}  // namespace

RiskRules RiskRules::defaults() {
    RiskRules r;
    r.paths = {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/opt", "/etc", "/boot", "/snap", "/var/lib"};
    if (auto home = env_var("HOME")) r.paths.push_back(join_path(*home, ".local/share/Steam"));
    r.names = {"steamapps", "Epic Games", "GOG Games", "node_modules", ".git", "site-packages", ".venv", "venv",
               ".cargo", ".rustup"};
    r.program_dirs = {"bin", "lib", "libexec", "Frameworks"};
    r.max_up = DEFAULT_MAX_UP;
    return r;
}

bool is_program(std::string_view name) {
    // The extension as category_of takes it: last component, text after the last dot, a leading dot not counting.
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    // Example: "tools/App.EXE/" is cut to "App.EXE" and its "EXE" matches, while ".node" has its
    // only dot at position 0 and so has no extension.
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name == "..") return false;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view ext = name.substr(dot + 1);
    if (!is_utf8(ext)) return false;
    return std::any_of(PROGRAM_EXTENSIONS.begin(), PROGRAM_EXTENSIONS.end(),
                       [&](std::string_view e) { return equals_ascii_nocase(ext, e); });
}

Classifier::Classifier(const Tree& tree, RiskRules rules) : tree_(tree), rules_(std::move(rules)) {
    for (const std::string& p : rules_.paths) {
        protected_.push_back(owned_components(p));
        // Only absolute entries are resolved: a relative one ("~/x" without HOME) names nothing reliable.
        if (!p.empty() && p.front() == '/') {
            std::string r = resolve(p);
            if (!r.empty()) {
                auto rc = owned_components(r);
                // Where "/bin" links to "/usr/bin", both forms are kept; a path that resolves to
                // itself adds nothing.
                if (rc != protected_.back()) protected_.push_back(std::move(rc));
            }
        }
    }
    // An empty tree has no node 0 to read. Otherwise the children of node 0 are the scan roots,
    // named by their paths as passed.
    if (tree_.size() == 0) return;
    const Node& top = tree_.node(0);
    for (NodeId id = top.first_child; top.child_count != 0 && id < top.first_child + top.child_count; ++id) {
        std::string name(tree_.name(id));
        // A relative root resolves against the working directory of this moment, so that must
        // still be the one the scan ran in.
        std::string r = resolve(name);
        if (r == name) r.clear();
        roots_.push_back(Root{id, std::move(r)});
    }
}

const std::string* Classifier::resolved_root(NodeId root) const {
    // Null tells embedded that a second round of path tests would have nothing new to look at.
    for (const Root& r : roots_)
        if (r.id == root) return r.resolved.empty() ? nullptr : &r.resolved;
    return nullptr;
}

bool Classifier::path_protected(std::string_view path) const {
    auto comps = path_components(path);
    return std::any_of(protected_.begin(), protected_.end(), [&](const auto& p) { return components_start_with(comps, p); });
}

// With "venv" in the list, a file "/p/venv" does not match, but the folder "/p/venv" and whatever
// lies below it do.
bool Classifier::name_protected(std::string_view path, bool is_dir) const {
    if (rules_.names.empty()) return false;
    auto comps = path_components(path);
    // A file's own name never counts; a folder's does.
    if (!is_dir && !comps.empty() && comps.back() != "/") comps.pop_back();
    for (std::string_view c : comps)
        if (is_normal(c) && matches_any(c, rules_.names)) return true;
    return false;
}

bool Classifier::embedded(NodeId node, std::span<const NodeId> leave_out) const {
    const Node& n = tree_.node(node);
    const bool dir = n.is_dir();
    std::string typed = tree_.path(node);
    if (path_protected(typed) || name_protected(typed, dir)) return true;

    if (node != 0) {
        // Climbs until the parent is node 0, which leaves the scan root above the node, or the
        // node itself when it is a root.
        NodeId root = node;
        while (tree_.node(root).parent != 0 && tree_.node(root).parent != NO_NODE) root = tree_.node(root).parent;
        std::string_view root_name = tree_.name(root);
        const std::string* resolved = resolved_root(root);
        if (resolved && std::string_view(typed).substr(0, root_name.size()) == root_name) {
            // Swaps the typed root for the resolved one: with root "." resolved to "/usr/share",
            // "./doc/a" leaves "/doc/a" and becomes "/usr/share/doc/a". A doubled slash does no
            // harm, as path_components drops empty parts.
            std::string_view rest = std::string_view(typed).substr(root_name.size());
            std::string full = *resolved;
            if (!rest.empty() && rest.front() != '/') full.push_back('/');
            full.append(rest);
            if (path_protected(full) || name_protected(full, dir)) return true;
        }
    }

    // The program tests start at the parent and stop before node 0, so separate scan roots never
    // count as neighbours of each other. With max_up 3, a file at "r/a/b/c/f" has c, b and a
    // inspected, but not r.
    NodeId a = n.parent;
    if (a == 0 || a == NO_NODE) return false;
    for (unsigned level = 0; level < rules_.max_up; ++level) {
        if (matches_any(tree_.name(a), rules_.program_dirs)) return true;
        const Node& an = tree_.node(a);
        for (NodeId c = an.first_child; an.child_count != 0 && c < an.first_child + an.child_count; ++c) {
            // A program file does not count as its own neighbour, so a lone one is not embedded on
            // that ground.
            if (c == node) continue;
            const Node& cn = tree_.node(c);
            // The skip list can hold thousands of copies: look it up only for program files.
            if (cn.has(REMOVED) || cn.node_kind() != Kind::File || !is_program(tree_.name(c))) continue;
            // Copies listed in leave_out do not lock each other: two equal "x.dll" files in one
            // folder need a third program file there to count as embedded by this test.
            if (std::find(leave_out.begin(), leave_out.end(), c) == leave_out.end()) return true;
        }
        a = an.parent;
        if (a == 0 || a == NO_NODE) return false;
    }
    return false;
}

bool classify(const Tree& tree, NodeId node, std::span<const NodeId> leave_out, const RiskRules& rules) {
    return Classifier(tree, rules).embedded(node, leave_out);
}

}  // namespace qorv
