/*
 * Tells whether a tree node lies in a trash or in a folder the system cleaner empties.
 * DisposablePlaces collects such paths, DisposableNodes resolves them to nodes once, and contains
 * climbs from a node through its parents looking for one of them. Top-directory trashes are not in
 * the list; they are recognised by name and user id during the climb. DisposableNodes keeps a
 * reference to the tree, which must outlive it.
 */
#include "core/clean/disposable.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "core/clean/dev_search.h"
#include "core/paths.h"

namespace qorv {

namespace {

// The whole name has to be the number: "1000x" fails the end test, and an empty, signed or
// overflowing name fails in from_chars.
bool is_uid(std::string_view name, uid_t uid) {
    uid_t v = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
    return ec == std::errc() && end == name.data() + name.size() && v == uid;
}

// Nodes of every folder a place's path names, "*" components expanded over the tree's children.
void resolve(const Tree& tree, const std::vector<cleaner::CanonicalRoot>& roots, const std::string& path,
             std::vector<NodeId>& out) {
    const size_t star = path.find("/*");
    if (star == std::string::npos) {
        if (auto n = find_path(tree, roots, path)) out.push_back(*n);
        return;
    }
    const auto base = find_path(tree, roots, path.substr(0, star));
    if (!base) return;
    const size_t next = path.find('/', star + 1);
    const std::string rest = next == std::string::npos ? std::string() : path.substr(next);
    tree.for_each_child(*base, [&](NodeId c) {
        const Node& n = tree.node(c);
        if (!n.is_dir() || n.has(REMOVED)) return;
        if (rest.empty()) {
            out.push_back(c);
            return;
        }
        // The rest is resolved below this child name by name; one "*" is all the targets use.
        if (rest.find("/*") != std::string::npos) return;
        NodeId cur = c;
        for (std::string_view comp : path_components(rest)) {
            if (comp == "/") continue;
            NodeId found = NO_NODE;
            tree.for_each_child(cur, [&](NodeId s) {
                if (found == NO_NODE && !tree.node(s).has(REMOVED) && tree.name(s) == comp) found = s;
            });
            // This return ends only the current child's turn; its siblings are still tried.
            if (found == NO_NODE) return;
            cur = found;
        }
        out.push_back(cur);
    });
}

}  // namespace

std::vector<std::string> home_trash_dirs() {
    std::vector<std::string> out;
    auto home = env_var("HOME");
    if (auto data = sysclean::xdg_dir("XDG_DATA_HOME")) out.push_back(join_path(*data, "Trash"));
    if (home && !home->empty() && home->front() == '/') {
        std::string local = join_path(*home, ".local/share/Trash");
        // With XDG_DATA_HOME set to ~/.local/share both paths are the same, and the trash is
        // listed once.
        if (std::find(out.begin(), out.end(), local) == out.end()) out.push_back(std::move(local));
    }
    return out;
}

bool is_topdir_trash(std::string_view parent_name, std::string_view name, uid_t uid) {
    constexpr std::string_view prefix = ".Trash-";
    // For uid 1000 only ".Trash-1000" fits; the size test rejects a bare ".Trash-".
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
        return is_uid(name.substr(prefix.size()), uid);
    return parent_name == ".Trash" && is_uid(name, uid);
}

bool is_topdir_trash(const Tree& tree, NodeId folder, uid_t uid) {
    if (folder == 0 || folder >= tree.size() || !tree.node(folder).is_dir()) return false;
    const NodeId parent = tree.node(folder).parent;
    std::string_view parent_name;
    if (parent != 0 && parent != NO_NODE) {
        // A scan root named "/media/disk/.Trash" has to be cut down to ".Trash" before it can be
        // compared.
        const auto parts = path_components(tree.name(parent));
        if (!parts.empty()) parent_name = parts.back();
    }
    return is_topdir_trash(parent_name, tree.name(folder), uid);
}

DisposablePlaces DisposablePlaces::of(const std::vector<std::string>& trashes, const std::vector<SysTarget>& targets,
                                      uid_t uid) {
    DisposablePlaces p;
    p.uid = uid;
    for (const std::string& t : trashes) p.places.push_back({t, {}});
    for (const SysTarget& t : targets) {
        if (t.mode.is<SysMode::InstallerFiles>() || t.mode.is<SysMode::InfoOnly>()) continue;
        Place place{t.path, {}};
        if (const auto* per = t.mode.get<SysMode::PerEntry>()) place.except = per->except;
        p.places.push_back(std::move(place));
        // The exceptions belong to the target's main path; its extra paths get none.
        for (const std::string& e : t.extra) p.places.push_back({e, {}});
    }
    return p;
}

DisposablePlaces DisposablePlaces::detect() {
    std::vector<SysTarget> targets;
    // When the system paths cannot be detected, the list holds the trashes alone.
    if (auto paths = SysPaths::detect()) targets = default_system_targets(*paths, 0, 0);
    return of(home_trash_dirs(), targets, ::geteuid());
}

DisposableNodes::DisposableNodes(const Tree& tree, const DisposablePlaces& places) : tree_(tree), uid_(places.uid) {
    if (places.places.empty()) return;
    const std::vector<cleaner::CanonicalRoot> roots = cleaner::canonical_roots(tree);
    for (const DisposablePlaces::Place& p : places.places) {
        std::vector<NodeId> nodes;
        resolve(tree, roots, p.path, nodes);
        for (NodeId n : nodes) {
            // If one place leaves a and b alone and another on the same node leaves b and c, only
            // b stays exempt.
            auto [it, fresh] = roots_.try_emplace(n, p.except);
            // Two places on one folder: only what both leave alone stays.
            if (!fresh)
                std::erase_if(it->second, [&](const std::string& e) {
                    return std::find(p.except.begin(), p.except.end(), e) == p.except.end();
                });
        }
    }
}

bool DisposableNodes::contains(NodeId node) const {
    if (node == 0 || node >= tree_.size()) return false;
    NodeId child = NO_NODE;
    // child trails one step behind x, so at a place it is the direct subfolder the node was
    // reached through.
    for (NodeId x = node; x != 0 && x != NO_NODE; child = x, x = tree_.node(x).parent) {
        if (auto it = roots_.find(x); it != roots_.end()) {
            if (child == NO_NODE) return true;
            // Exceptions are compared with that subfolder's name: with "keep" exempt, place/keep/x
            // is not covered by this place while place/old/x is. The climb then goes on, as an
            // outer place may still cover the node.
            const std::string_view name = tree_.name(child);
            if (std::none_of(it->second.begin(), it->second.end(), [&](const std::string& e) { return e == name; }))
                return true;
        }
        if (is_topdir_trash(tree_, x, uid_)) return true;
    }
    return false;
}

}  // namespace qorv
