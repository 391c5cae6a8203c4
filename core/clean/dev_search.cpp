/*
 * Finds folders of development data in an already scanned tree and turns them into a sorted
 * report. start_clean_search compiles the rules and excludes on the caller's thread, then a
 * background job resolves the configured paths to tree nodes, walks the tree for candidates,
 * checks each candidate on the disk in parallel and marks what Git tracks. The walk reads the tree
 * alone; the disk is touched before it, to resolve paths, and after it, to check candidates.
 * resolve has to run before detect, which takes its roots, caches, protected places and trashes
 * from the WalkInput. find_path is the bridge from a disk path to a node.
 */
#include "core/clean/dev_search.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include <tbb/parallel_for.h>

#include "core/clean/dev_checks.h"
#include "core/clean/disposable.h"
#include "core/paths.h"
#include "core/risk.h"
#include "core/text.h"

namespace qorv {

namespace {

// realpath follows symbolic links and fails when a component does not exist, so a missing path
// gives none. With a null buffer it allocates the result, which has to be freed once copied.
std::optional<std::string> canonical(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return std::nullopt;
    std::string out(r);
    ::free(r);
    return out;
}

bool any_iequal(const std::vector<std::string>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return equals_ascii_nocase(s, name); });
}

// Unmatched means the rule does not apply; matched without a reason is a clear hit; matched with a
// reason is a hit that needs a second look.
struct RuleMatch {
    bool matched = false;
    std::optional<CleanReason> reason;
};

// Once the name matches, two kinds of evidence decide: a project file beside the folder and
// markers inside it. A rule that lists both gets a clear hit from both, a hit with a reason from
// just one, and no hit from neither. A rule that lists only one kind needs that one.
RuleMatch match_rule(const Tree& tree, const CompiledRule& r, NodeId c) {
    if (!r.dirs.matches(tree.name(c))) return {};
    const NodeId parent = tree.node(c).parent;
    // Only the outermost folder of a nest can match: in out/lib/out the inner "out" is rejected
    // because an ancestor's name matches the same rule, even if that ancestor lacked the evidence
    // to be a hit itself.
    for (NodeId a = parent; a != 0 && a != NO_NODE; a = tree.node(a).parent)
        if (r.dirs.matches(tree.name(a))) return {};

    bool project = false;
    if (r.project_files) {
        tree.for_each_child(parent, [&](NodeId s) {
            if (!project && s != c && tree.node(s).node_kind() == Kind::File && r.project_files->matches(tree.name(s)))
                project = true;
        });
    }
    bool marker = false;
    if (r.markers) {
        if (r.markers_all) {
            // Subfolders are ignored here. any_file keeps a folder without direct files from
            // passing merely because no file failed the test.
            bool any_file = false;
            bool all = true;
            tree.for_each_child(c, [&](NodeId s) {
                if (tree.node(s).node_kind() != Kind::File) return;
                any_file = true;
                all = all && r.markers->matches(tree.name(s));
            });
            marker = any_file && all;
        } else {
            // Unlike the branch above, a subfolder's name counts as a marker too, and one match is
            // enough.
            tree.for_each_child(c, [&](NodeId s) { marker = marker || r.markers->matches(tree.name(s)); });
        }
    }
    if (r.project_files) {
        if (project) {
            if (r.markers && !marker) return {true, CleanReason::NoMarker};
            return {true, std::nullopt};
        }
        if (r.markers && marker) return {true, CleanReason::NoProject};
        return {};
    }
    if (marker) return {true, std::nullopt};
    return {};
}

// Looks outward over three levels, testing at each the enclosing folder's name and the files
// beside the current folder. For a/b/c/build these are c and the files in c, then b and its files,
// then a and its files.
bool program_nearby(const Tree& tree, const Compiled& compiled, NodeId c) {
    NodeId x = c;
    for (int level = 0; level < 3; ++level) {
        NodeId l = tree.node(x).parent;
        // The children of node 0 are the scan roots, so the climb ends there.
        if (l == 0 || l == NO_NODE) return false;
        if (any_iequal(compiled.program_dirs, tree.name(l))) return true;
        bool found = false;
        tree.for_each_child(l, [&](NodeId s) {
            found = found || (s != x && tree.node(s).node_kind() == Kind::File && is_program(tree.name(s)));
        });
        if (found) return true;
        x = l;
    }
    return false;
}

bool has_tag_file(const Tree& tree, NodeId c) {
    bool found = false;
    tree.for_each_child(c, [&](NodeId s) {
        found = found || (tree.node(s).node_kind() == Kind::File && tree.name(s) == "CACHEDIR.TAG");
    });
    return found;
}

// A clock set before 1970 gives 0, since casting the negative count would wrap to a huge time.
uint64_t now_seconds() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

// The clock the kernel stamps file times from (up to a tick behind the precise one): a change made after
// this moment never carries an earlier time.
std::chrono::system_clock::time_point coarse_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    // The sum is in nanoseconds, while system_clock may tick more coarsely, hence the explicit
    // cast below.
    const auto since_epoch = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace

namespace cleaner {

// A root that no longer resolves on the disk gets no entry, so find_path cannot reach anything
// below it.
std::vector<CanonicalRoot> canonical_roots(const Tree& tree) {
    std::vector<CanonicalRoot> roots;
    tree.for_each_child(0, [&](NodeId c) {
        if (auto p = canonical(tree.path(c))) roots.push_back({c, std::move(*p)});
    });
    return roots;
}

// Protected paths and trashes are kept in two forms: as nodes for places inside the tree, and as
// canonical prefixes for places that contain a scan root and so have no node of their own.
WalkInput resolve(const Tree& tree, const CleanOptions& options, const Compiled& compiled) {
    WalkInput in;
    in.roots = canonical_roots(tree);
    in.cachedir_tag = options.cachedir_tag;
    // Cache i must sit at first_cache_info + i in the infos, so both lists need the same order.
    // With 17 rules and the tag entry, first_cache_info is 18 and cache 2 gets info 20.
    for (size_t i = 0; i < options.caches.size(); ++i)
        if (auto n = find_path(tree, in.roots, options.caches[i].path)) in.caches[*n] = compiled.first_cache_info + i;
    for (const std::string& p : options.risk.paths) {
        if (auto n = find_path(tree, in.roots, p)) in.protected_nodes.insert(*n);
        if (auto c = canonical(p)) in.protected_prefixes.push_back(std::move(*c));
    }
    for (const std::string& p : home_trash_dirs()) {
        if (auto n = find_path(tree, in.roots, p)) in.trash_nodes.insert(*n);
        if (auto c = canonical(p)) in.trash_prefixes.push_back(std::move(*c));
    }
    return in;
}

// Depth-first walk with an explicit stack, each entry carrying whether it lies under a protected
// folder. A folder that becomes a candidate is not entered, so no candidate lies inside another.
std::vector<Candidate> detect(const Tree& tree, const Compiled& compiled, const WalkInput& in) {
    std::vector<Candidate> out;
    std::vector<std::pair<NodeId, bool>> stack;
    const uid_t uid = ::geteuid();
    tree.for_each_child(0, [&](NodeId c) {
        bool prot = false, trash = false;
        // A root at or below a protected path or a trash is recognised by prefix, because the walk
        // never passes through the folders above it.
        for (const CanonicalRoot& r : in.roots)
            if (r.node == c) {
                for (const std::string& p : in.protected_prefixes) prot = prot || path_starts_with(r.path, p);
                for (const std::string& p : in.trash_prefixes) trash = trash || path_starts_with(r.path, p);
            }
        // What lies in a trash is no project: it is restored or emptied as a whole.
        if (!trash) stack.emplace_back(c, prot);
    });
    // Popping takes the last entry; the roots go in reversed so the first root is walked first.
    std::reverse(stack.begin(), stack.end());

    while (!stack.empty()) {
        auto [node, prot] = stack.back();
        stack.pop_back();
        tree.for_each_child(node, [&](NodeId c) {
            const Node& n = tree.node(c);
            if (!n.is_dir()) return;
            // Trashes are tested first, so a cache or project folder inside one is not reported.
            if (in.trash_nodes.contains(c) || is_topdir_trash(tree, c, uid)) return;
            // A configured cache is known by its exact path, so it is taken ahead of the device
            // and protection tests and is found even below a protected folder.
            if (auto it = in.caches.find(c); it != in.caches.end()) {
                out.push_back({{}, it->second, c, true, CleanKind::GlobalCache});
                return;
            }
            if (n.flags & (OTHER_DEVICE | ALREADY_SEEN)) return;
            const std::string_view name = tree.name(c);
            // A protected folder is never a candidate but is still entered, with the flag handed
            // down, so that global caches below it can be found.
            if (prot || in.protected_nodes.contains(c) || any_iequal(compiled.protected_names, name)) {
                if (name != ".git") stack.emplace_back(c, true);
                return;
            }
            std::optional<Candidate> cand;
            std::optional<size_t> first_with_reason;
            std::optional<CleanReason> first_reason;
            // A clear hit beats an earlier hit with a reason: if rule 2 lacks a marker and rule 5
            // fits fully, the finding belongs to rule 5. Without a clear hit, the first rule with
            // a reason is used.
            for (size_t i = 0; i < compiled.rules.size(); ++i) {
                RuleMatch m = match_rule(tree, compiled.rules[i], c);
                if (!m.matched) continue;
                if (!m.reason) {
                    cand = Candidate{{}, i, c, true, CleanKind::Rule};
                    break;
                }
                if (!first_with_reason) {
                    first_with_reason = i;
                    first_reason = m.reason;
                }
            }
            if (!cand && first_with_reason)
                cand = Candidate{{*first_reason}, *first_with_reason, c, false, CleanKind::Rule};
            // The tag file counts only when no rule claimed the folder, so a rule's label and
            // rebuild command take precedence.
            if (!cand && in.cachedir_tag && has_tag_file(tree, c))
                cand = Candidate{{}, compiled.tag_info, c, true, CleanKind::CacheDirTag};
            if (cand) {
                // This applies to rule and tag candidates; global caches have already returned
                // above.
                if (program_nearby(tree, compiled, c)) {
                    cand->reasons.push_back(CleanReason::ProgramNearby);
                    cand->safe = false;
                }
                out.push_back(std::move(*cand));
                return;
            }
            if (name != ".git") stack.emplace_back(c, false);
        });
    }
    return out;
}

}  // namespace cleaner

// The path is made canonical first, so one that leads through a link still finds the real folder.
// A root that covers the path but lacks a component does not end the search, as a later root may
// hold it.
std::optional<NodeId> find_path(const Tree& tree, const std::vector<cleaner::CanonicalRoot>& roots,
                                std::string_view path) {
    auto canon = canonical(std::string(path));
    if (!canon) return std::nullopt;
    const auto comps = path_components(*canon);
    for (const cleaner::CanonicalRoot& r : roots) {
        const auto root_comps = path_components(r.path);
        if (!components_start_with(comps, root_comps)) continue;
        NodeId cur = r.node;
        bool lost = false;
        // Only the components beyond the root are looked up: for root /home/u and path
        // /home/u/.cache/pip these are .cache and pip. A path equal to the root skips the loop and
        // gives the root's node.
        for (size_t i = root_comps.size(); i < comps.size() && !lost; ++i) {
            NodeId next = NO_NODE;
            tree.for_each_child(cur, [&](NodeId c) {
                if (next == NO_NODE && tree.name(c) == comps[i]) next = c;
            });
            if (next == NO_NODE) lost = true;
            else cur = next;
        }
        if (!lost) return cur;
    }
    return std::nullopt;
}

void CleanReport::forget(const Tree& tree, const std::vector<NodeId>& removed) {
    if (findings.empty() || removed.empty()) return;
    auto covers = [&](NodeId anc, NodeId n) {
        for (NodeId x = n; x != NO_NODE; x = tree.node(x).parent)
            if (x == anc) return true;
        return false;
    };
    // Both directions matter: a removed ancestor takes the finding with it, and a removed
    // descendant leaves its recorded size out of date. The tree must still hold the parent links
    // of removed nodes.
    std::erase_if(findings, [&](const CleanFinding& f) {
        return std::any_of(removed.begin(), removed.end(),
                           [&](NodeId r) { return covers(r, f.node) || covers(f.node, r); });
    });
}

Result<Job<CleanReport>, SysError> start_clean_search(std::shared_ptr<const Tree> tree, CleanOptions options) {
    auto compiled = Compiled::make(options);
    if (!compiled) return Err{std::move(compiled).error()};
    auto excludes = Excludes::create(options.scan_excludes);
    if (!excludes) return Err{SysError{0, excludes.error().text()}};
    auto shared = std::make_shared<const Compiled>(std::move(compiled).value());
    auto opts = std::make_shared<const CleanOptions>(std::move(options));
    auto ex = std::make_shared<const Excludes>(std::move(excludes).value());
    // Taken before the job starts, so a change made while it runs does not count as already seen.
    const auto started = coarse_now();
    return Job<CleanReport>::spawn("qorv-clean", [tree, shared, opts, ex, started](
                                                     ProgressSender sender, CancelFlag cancel) -> JobResult<CleanReport> {
        const Tree& t = *tree;
        const Compiled& c = *shared;
        cleaner::WalkInput in = cleaner::resolve(t, *opts, c);
        std::vector<cleaner::Candidate> candidates = cleaner::detect(t, c, in);
        const bool git = opts->git_check && cleaner::git_probe();
        std::unordered_set<NodeId> ids;
        ids.reserve(candidates.size());
        for (const auto& k : candidates) ids.insert(k.node);

        std::atomic<uint64_t> done{0};
        CleanReport report;
        {
            const uint64_t total = candidates.size();
            Ticker ticker(sender, [&done, total] { return Progress{CleanProgress{done.load(std::memory_order_relaxed), total}}; });
            const Excludes* hiding = opts->scan_excludes.empty() ? nullptr : ex.get();
            cleaner::CheckContext ctx{t, *cancel, done, ids, now_seconds(), hiding};
            // Each task writes only its own slot, so no lock is needed and the results keep the
            // candidates' order whichever thread finishes first.
            std::vector<std::optional<CleanFinding>> slots(candidates.size());
            tbb::parallel_for(size_t{0}, candidates.size(),
                              [&](size_t i) { slots[i] = cleaner::check_candidate(ctx, candidates[i]); });
            for (auto& s : slots)
                if (s) report.findings.push_back(std::move(*s));
            if (git && !cancel->load()) cleaner::mark_tracked(t, in.roots, report.findings, cancel.get(), hiding);
        }
        // A cancelled search returns no partial report.
        if (cancel->load()) return Err{JobError::Cancelled};
        report.infos = c.infos;
        report.git_checked = git;
        report.started = started;
        report.roots = std::move(in.roots);
        if (!opts->scan_excludes.empty()) report.hiding = ex;
        // Equal sizes are ordered by node, so the result does not depend on the order of the walk.
        std::stable_sort(report.findings.begin(), report.findings.end(), [](const CleanFinding& a, const CleanFinding& b) {
            return a.size != b.size ? a.size > b.size : a.node < b.node;
        });
        return report;
    });
}

}  // namespace qorv
