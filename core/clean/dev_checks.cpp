#include "core/clean/dev_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "core/clean/git_index.h"
#include "core/fs.h"
#include "core/paths.h"

namespace qorv::cleaner {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view TAG_SIGNATURE = "Signature: 8a477f597d28d172789f06886806bc55";
static_assert(TAG_SIGNATURE.size() == 43);
constexpr uint64_t MAX_EXAMINED = 1000;
constexpr uint64_t FUTURE_SLACK = 86400;

// The parent folder and final name of a path; none when the last component is no ordinary name.
std::optional<std::pair<std::string, std::string>> split_parent(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    return std::pair{std::move(parent), std::move(name)};
}

// Newest plausible time of the entries around the candidate, one level deep.
std::optional<uint64_t> project_time(const CheckContext& ctx, NodeId parent, const std::string& parent_path) {
    const Tree& tree = ctx.tree;
    const uint64_t cap = ctx.now + FUTURE_SLACK;
    std::optional<uint64_t> newest;
    auto take = [&](const std::string& p) {
        auto t = mtime(p);
        if (t && *t <= cap && (!newest || *t > *newest)) newest = t;
    };
    uint64_t examined = 0;
    const Node& pn = tree.node(parent);
    for (NodeId e = pn.first_child, end = pn.first_child + pn.child_count; e < end; ++e) {
        if (tree.node(e).has(REMOVED) || ctx.candidates.contains(e)) continue;
        if (examined >= MAX_EXAMINED) break;
        std::string_view name = tree.name(e);
        if (name == ".git") {
            take(join_path(parent_path, ".git/index"));
            take(join_path(parent_path, ".git/HEAD"));
            continue;
        }
        const std::string ep = join_path(parent_path, name);
        take(ep);
        ++examined;
        if (!tree.node(e).is_dir() || examined >= MAX_EXAMINED) continue;
        const Node& en = tree.node(e);
        for (NodeId g = en.first_child, gend = en.first_child + en.child_count; g < gend; ++g) {
            if (tree.node(g).has(REMOVED) || ctx.candidates.contains(g)) continue;
            take(join_path(ep, tree.name(g)));
            if (++examined >= MAX_EXAMINED) break;
        }
    }
    return newest;
}

// The nearest folder from parent upwards that holds ".git", within the scanned folders; else NO_NODE,
// with `root` set to the scan root that was reached.
NodeId work_tree_of(const Tree& tree, NodeId parent, NodeId& root) {
    for (NodeId n = parent; n != 0 && n != NO_NODE; n = tree.node(n).parent) {
        bool found = false;
        tree.for_each_child(n, [&](NodeId c) { found = found || tree.name(c) == ".git"; });
        if (found) return n;
        root = n;
    }
    return NO_NODE;
}

// The folder Git's discovery reaches above a canonical scan root: the nearest one holding ".git" (any
// kind), not leaving the root's file system, as Git does without GIT_DISCOVERY_ACROSS_FILESYSTEM (which
// git_command keeps out). None when the walk reaches "/" or another file system first.
std::optional<std::string> work_tree_above(const std::string& root) {
    struct stat st {};
    if (!root.starts_with('/') || ::stat(root.c_str(), &st) != 0) return std::nullopt;
    const dev_t dev = st.st_dev;
    std::string dir = root;
    while (dir.size() > 1) {
        dir.resize(std::max<size_t>(dir.find_last_of('/'), 1));
        if (::stat(dir.c_str(), &st) != 0 || st.st_dev != dev) return std::nullopt;
        if (::lstat(join_path(dir, ".git").c_str(), &st) == 0) return dir;
    }
    return std::nullopt;
}

// Whether an entry named ".git" (of any kind) lies anywhere below dir in the tree: a repository or work
// tree of its own, whose commits may exist nowhere else. Cost: one pass over the subtree's names.
bool holds_git_entry(const Tree& tree, NodeId dir) {
    std::vector<NodeId> stack{dir};
    while (!stack.empty()) {
        const NodeId n = stack.back();
        stack.pop_back();
        bool found = false;
        tree.for_each_child(n, [&](NodeId c) {
            if (tree.name(c) == ".git") found = true;
            else if (tree.node(c).is_dir()) stack.push_back(c);
        });
        if (found) return true;
    }
    return false;
}

process::RunResult run_counted(const process::Command& c) {
    auto start = std::chrono::steady_clock::now();
    process::RunResult r = process::run(c);
    GitStats& stats = git_stats();
    stats.calls.fetch_add(1, std::memory_order_relaxed);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    stats.wall_ns.fetch_add(static_cast<uint64_t>(ns), std::memory_order_relaxed);
    return r;
}

constexpr size_t BATCH_OUTPUT_CAP = size_t{64} << 20;
constexpr size_t BATCH_ARG_BYTES = size_t{512} << 10;

void add_reason(CleanFinding& f, CleanReason r) {
    f.reasons.push_back(r);
    f.safe = false;
}

// The part of path below base; base is a folder above it, both in the same form.
std::string below(const std::string& path, const std::string& base) {
    return path.substr(base.ends_with('/') ? base.size() : base.size() + 1);
}

struct Member {
    CleanFinding* finding;
    std::string rel;  // the finding's path relative to its work tree
};

// One work tree: its findings' paths relative to it go to one ls-files call (split only when the
// argument list would grow too long); a tracked path marks the finding that contains it.
void mark_in_work_tree(const Tree& tree, const std::string& base, const std::vector<Member>& group,
                       const IndexReader& index, const std::atomic<bool>* cancel) {
    std::unordered_map<std::string, CleanFinding*> by_rel;
    std::vector<std::string> rels;
    for (const Member& m : group) {
        by_rel.emplace(m.rel, m.finding);
        rels.push_back(m.rel);
    }
    // A plain repository answers from its index file; Git is started only where that is not certain.
    const IndexAnswer known = index.answer(base, rels);
    GitStats& stats = git_stats();
    if (known.verdict == IndexVerdict::Answered) {
        stats.index_reads.fetch_add(1, std::memory_order_relaxed);
        for (size_t k = 0; k < rels.size(); ++k)
            if (known.tracked[k]) add_reason(*by_rel[rels[k]], CleanReason::Tracked);
        return;
    }
    if (known.verdict == IndexVerdict::GitFails) {
        stats.index_refused.fetch_add(1, std::memory_order_relaxed);
        for (const std::string& r : rels) add_reason(*by_rel[r], CleanReason::GitFailed);
        return;
    }
    size_t i = 0;
    while (i < rels.size()) {
        std::vector<std::string> args = {"-C", base, "ls-files", "-z", "--"};
        size_t bytes = 0;
        const size_t first = i;
        for (; i < rels.size() && (i == first || bytes + rels[i].size() < BATCH_ARG_BYTES); ++i) {
            bytes += rels[i].size() + 1;
            args.push_back(rels[i]);
        }
        process::Command c = git_command(std::move(args));
        c.mode = process::Mode::Capture;
        c.cap = BATCH_OUTPUT_CAP;
        c.timeout = 10s;
        c.cancel = cancel;
        process::RunResult r = run_counted(c);

        if (r.outcome == process::Outcome::Ended) {
            // Too much tracked output to sort: ask per folder, one byte each.
            for (size_t k = first; k < i; ++k) {
                auto split = split_parent(tree.path(by_rel[rels[k]]->node));
                Tracked t = split ? git_tracks(split->first, split->second, cancel) : Tracked::No;
                if (t != Tracked::No) add_reason(*by_rel[rels[k]], t == Tracked::Yes ? CleanReason::Tracked : CleanReason::GitFailed);
            }
            continue;
        }
        if (!r.succeeded()) {
            for (size_t k = first; k < i; ++k) add_reason(*by_rel[rels[k]], CleanReason::GitFailed);
            continue;
        }
        std::unordered_set<CleanFinding*> tracked;
        std::string_view out = r.output;
        while (!out.empty()) {
            size_t nul = out.find('\0');
            std::string_view entry = out.substr(0, nul);
            out = nul == std::string_view::npos ? std::string_view{} : out.substr(nul + 1);
            // The finding is the longest listed folder that the entry starts with.
            std::string_view prefix = entry;
            for (;;) {
                auto it = by_rel.find(std::string(prefix));
                if (it != by_rel.end()) {
                    tracked.insert(it->second);
                    break;
                }
                size_t slash = prefix.rfind('/');
                if (slash == std::string_view::npos) break;
                prefix = prefix.substr(0, slash);
            }
        }
        for (size_t k = first; k < i; ++k)
            if (tracked.contains(by_rel[rels[k]])) add_reason(*by_rel[rels[k]], CleanReason::Tracked);
    }
}

}  // namespace

process::Command git_command(std::vector<std::string> args) {
    process::Command c;
    c.argv = {"git", "-c", "core.fsmonitor=false", "--literal-pathspecs", "--no-optional-locks"};
    c.argv.insert(c.argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    c.env.unset_prefix("GIT_").set("GIT_TERMINAL_PROMPT", "0");
    return c;
}

bool git_probe(const std::atomic<bool>* cancel) {
    process::Command c = git_command({"--version"});
    c.mode = process::Mode::Status;
    c.timeout = 5s;
    c.cancel = cancel;
    return process::run(c).succeeded();
}

GitStats& git_stats() {
    static GitStats stats;
    return stats;
}

Tracked git_tracks(const std::string& folder, const std::string& name, const std::atomic<bool>* cancel) {
    process::Command c = git_command({"-C", folder, "ls-files", "-z", "--", name});
    c.mode = process::Mode::FirstByte;
    c.timeout = 10s;
    c.cancel = cancel;
    process::RunResult r = run_counted(c);
    if (!r.output.empty()) return Tracked::Yes;
    // Silence only means "untracked" when Git says so with status 0.
    return r.succeeded() ? Tracked::No : Tracked::Failed;
}

bool cachedir_tag_valid(const std::string& dir) {
    // Non-blocking so that a FIFO of that name cannot hold the open; no link is followed.
    UniqueFd fd(::open(join_path(dir, "CACHEDIR.TAG").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char buf[TAG_SIGNATURE.size()];
    if (pread_full(fd.get(), buf, sizeof buf, 0) != static_cast<ssize_t>(sizeof buf)) return false;
    return std::string_view(buf, sizeof buf) == TAG_SIGNATURE;
}

std::optional<uint64_t> mtime(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_mtim.tv_sec);
}

std::optional<CleanFinding> check_candidate(const CheckContext& ctx, const Candidate& k) {
    if (ctx.cancel.load(std::memory_order_relaxed)) return std::nullopt;
    struct Count {
        std::atomic<uint64_t>& done;
        ~Count() { done.fetch_add(1, std::memory_order_relaxed); }
    } count{ctx.done};

    const Tree& tree = ctx.tree;
    const NodeId f = k.node;
    const uint64_t size = tree.node(f).disk_bytes;
    if (size == 0) return std::nullopt;
    const std::string path = tree.path(f);
    if (k.kind == CleanKind::CacheDirTag && !cachedir_tag_valid(path)) return std::nullopt;

    CleanFinding out;
    out.reasons = k.reasons;
    out.info = k.info;
    out.size = size;
    out.node = f;
    out.safe = k.safe;
    out.kind = k.kind;

    const NodeId parent = tree.node(f).parent;
    auto split = split_parent(path);
    if (k.kind == CleanKind::GlobalCache) {
        out.mtime = mtime(path);
        return out;
    }
    if (split && parent != 0 && parent != NO_NODE) out.mtime = project_time(ctx, parent, split->first);
    if (!out.mtime) out.mtime = mtime(path);
    // The scanned names tell this without Git, so it holds also where Git cannot be run.
    if (holds_git_entry(tree, f)) add_reason(out, CleanReason::Tracked);
    return out;
}

void mark_tracked(const Tree& tree, const std::vector<CanonicalRoot>& roots, std::vector<CleanFinding>& findings,
                  const std::atomic<bool>* cancel) {
    std::unordered_map<std::string, std::vector<Member>> groups;  // by the work tree's path
    std::unordered_map<NodeId, std::optional<std::string>> above;  // scan root -> the work tree above it
    for (CleanFinding& f : findings) {
        if (f.kind == CleanKind::GlobalCache) continue;
        // A repository inside it already made it Tracked: Git has nothing to add.
        if (std::find(f.reasons.begin(), f.reasons.end(), CleanReason::Tracked) != f.reasons.end()) continue;
        const std::string path = tree.path(f.node);
        if (!split_parent(path)) continue;
        NodeId root = NO_NODE;
        if (NodeId w = work_tree_of(tree, tree.node(f.node).parent, root); w != NO_NODE) {
            std::string base = tree.path(w);
            std::string rel = below(path, base);
            groups[std::move(base)].push_back({&f, std::move(rel)});
            continue;
        }
        // In no work tree inside the scanned folders: Git would still find one around the scan root.
        auto canon = std::find_if(roots.begin(), roots.end(), [&](const CanonicalRoot& r) { return r.node == root; });
        if (canon == roots.end()) continue;
        auto [it, fresh] = above.try_emplace(root);
        if (fresh) it->second = work_tree_above(canon->path);
        if (!it->second) continue;
        const std::string& base = *it->second;
        groups[base].push_back({&f, join_path(below(canon->path, base), below(path, tree.path(root)))});
    }
    if (groups.empty()) return;
    std::vector<std::pair<std::string, std::vector<Member>>> list(groups.begin(), groups.end());
    const IndexReader index;
    tbb::parallel_for(size_t{0}, list.size(), [&](size_t i) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        mark_in_work_tree(tree, list[i].first, list[i].second, index, cancel);
    });
}

}  // namespace qorv::cleaner
