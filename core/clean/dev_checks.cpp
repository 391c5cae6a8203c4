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

enum class OnDisk : uint8_t { Absent, Present, Unknown };

// Whether a ".git" entry (any kind) lies in dir on the disk.
OnDisk git_entry_on_disk(const std::string& dir) {
    struct stat st {};
    if (::lstat(join_path(dir, ".git").c_str(), &st) == 0) return OnDisk::Present;
    return errno == ENOENT ? OnDisk::Absent : OnDisk::Unknown;
}

// The folders holding ".git" (any kind) above a canonical scan root, nearest first, up to "/" and across
// file systems: Git's discovery stops at a mount, but a work tree around it still lists the files below
// it. None when a folder on the way cannot be looked at.
std::optional<std::vector<std::string>> work_trees_above(const std::string& root) {
    if (!root.starts_with('/')) return std::nullopt;
    std::vector<std::string> out;
    std::string dir = root;
    while (dir.size() > 1) {
        dir.resize(std::max<size_t>(dir.find_last_of('/'), 1));
        const OnDisk d = git_entry_on_disk(dir);
        if (d == OnDisk::Unknown) return std::nullopt;
        if (d == OnDisk::Present) out.push_back(dir);
    }
    return out;
}

struct Inside {
    bool git = false;              // a ".git" entry lies below: a repository or work tree of its own
    std::optional<NodeId> unread;  // a part the scan could not read, which may hold one
};

// What the subtree of dir holds: an entry named ".git" (of any kind), whose commits may exist nowhere else,
// or a part the scan could not read. One pass over the subtree's names; a ".git" the excludes hid costs
// one lstat per folder.
Inside look_inside(const Tree& tree, NodeId dir, const Excludes* excludes) {
    Inside out;
    std::vector<NodeId> stack{dir};
    while (!stack.empty()) {
        const NodeId n = stack.back();
        stack.pop_back();
        if (tree.node(n).has(UNREADABLE) && !out.unread) out.unread = n;
        tree.for_each_child(n, [&](NodeId c) {
            if (tree.name(c) == ".git") out.git = true;
            else if (tree.node(c).is_dir()) stack.push_back(c);
            else if (tree.node(c).has(UNREADABLE) && !out.unread) out.unread = c;
        });
        if (!out.git && excludes) {
            const std::string p = tree.path(n);
            if (git_entry_hidden(excludes, p)) {
                const OnDisk d = git_entry_on_disk(p);
                out.git = d == OnDisk::Present;
                if (d == OnDisk::Unknown && !out.unread) out.unread = n;
            }
        }
        if (out.git) return out;
    }
    return out;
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

bool has_reason(const CleanFinding& f, CleanReason r) {
    return std::find(f.reasons.begin(), f.reasons.end(), r) != f.reasons.end();
}

void add_failure(CleanFinding& f, std::string why) {
    if (has_reason(f, CleanReason::GitFailed)) return;
    add_reason(f, CleanReason::GitFailed);
    f.git_error = std::move(why);
}

constexpr size_t ERRORS_CAP = 4096;

// Git's first line on standard error, else how the run ended.
std::string failure_text(const process::RunResult& r) {
    std::string_view e = r.errors;
    e = e.substr(0, e.find('\n'));
    while (!e.empty() && (e.back() == '\r' || e.back() == ' ')) e.remove_suffix(1);
    if (r.outcome == process::Outcome::Exited) {
        std::string status = "git exited with status " + std::to_string(r.exit_code);
        return e.empty() ? status : std::string(e) + " (" + status + ")";
    }
    switch (r.outcome) {
        case process::Outcome::NotAvailable: return "git could not be started";
        case process::Outcome::Signaled: return "git was ended by a signal";
        case process::Outcome::TimedOut: return "git gave no answer in time";
        case process::Outcome::Cancelled: return "cancelled";
        default: return "git could not be run";
    }
}

struct GitAnswer {
    Tracked tracked = Tracked::No;
    std::string error;  // Failed only
};

GitAnswer ask_git_one(const std::string& folder, const std::string& name, const std::atomic<bool>* cancel) {
    process::Command c = git_command({"-C", folder, "ls-files", "-z", "--", name});
    c.mode = process::Mode::FirstByte;
    c.timeout = 10s;
    c.cancel = cancel;
    c.errors_cap = ERRORS_CAP;
    process::RunResult r = run_counted(c);
    if (!r.output.empty()) return {Tracked::Yes, {}};
    // Silence only means "untracked" when Git says so with status 0.
    if (r.succeeded()) return {Tracked::No, {}};
    return {Tracked::Failed, failure_text(r)};
}

// The part of path below base; base is a folder above it, both in the same form.
std::string below(const std::string& path, const std::string& base) {
    return path.substr(base.ends_with('/') ? base.size() : base.size() + 1);
}

struct Member {
    size_t finding;   // index into the findings
    std::string rel;  // the finding's path relative to its work tree
};

// One work tree's word on one finding.
struct Verdict {
    size_t finding;
    Tracked tracked;
    std::string error;
};

// One work tree: its findings' paths relative to it go to one ls-files call (split only when the
// argument list would grow too long); a tracked path marks the finding that contains it. Only Yes and
// Failed are returned.
std::vector<Verdict> ask_work_tree(const std::string& base, const std::vector<Member>& group, const IndexReader& index,
                                   const std::atomic<bool>* cancel) {
    std::vector<Verdict> out;
    std::unordered_map<std::string, size_t> by_rel;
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
            if (known.tracked[k]) out.push_back({by_rel[rels[k]], Tracked::Yes, {}});
        return out;
    }
    if (known.verdict == IndexVerdict::GitFails) {
        stats.index_refused.fetch_add(1, std::memory_order_relaxed);
        for (const std::string& r : rels)
            out.push_back({by_rel[r], Tracked::Failed, "the index file in " + join_path(base, ".git") + " is no index Git reads"});
        return out;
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
        c.errors_cap = ERRORS_CAP;
        process::RunResult r = run_counted(c);

        if (r.outcome == process::Outcome::Ended) {
            // Too much tracked output to sort: ask per finding, one byte each, from this work tree (a
            // nearer one may lie between it and the finding).
            for (size_t k = first; k < i; ++k) {
                GitAnswer a = ask_git_one(base, rels[k], cancel);
                if (a.tracked != Tracked::No) out.push_back({by_rel[rels[k]], a.tracked, std::move(a.error)});
            }
            continue;
        }
        if (!r.succeeded()) {
            const std::string why = failure_text(r);
            for (size_t k = first; k < i; ++k) out.push_back({by_rel[rels[k]], Tracked::Failed, why});
            continue;
        }
        std::unordered_set<size_t> tracked;
        std::string_view rest = r.output;
        while (!rest.empty()) {
            size_t nul = rest.find('\0');
            std::string_view entry = rest.substr(0, nul);
            rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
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
            if (tracked.contains(by_rel[rels[k]])) out.push_back({by_rel[rels[k]], Tracked::Yes, {}});
    }
    return out;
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
    return ask_git_one(folder, name, cancel).tracked;
}

bool git_entry_hidden(const Excludes* excludes, const std::string& dir) {
    return excludes && (excludes->excludes_name(".git") || excludes->excludes_path(join_path(dir, ".git")));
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
    const Inside inside = look_inside(tree, f, ctx.excludes);
    if (inside.git) add_reason(out, CleanReason::Tracked);
    else if (inside.unread) add_failure(out, "cannot read " + tree.path(*inside.unread));
    return out;
}

void mark_tracked(const Tree& tree, const std::vector<CanonicalRoot>& roots, std::vector<CleanFinding>& findings,
                  const std::atomic<bool>* cancel, const Excludes* excludes, bool on_disk) {
    std::unordered_map<std::string, std::vector<Member>> groups;  // by the work tree's path
    std::unordered_map<NodeId, OnDisk> work_tree;                 // scanned folder -> holds ".git"
    std::unordered_map<NodeId, std::optional<std::vector<std::string>>> above;  // scan root -> work trees above
    auto is_work_tree = [&](NodeId n) {
        auto [it, fresh] = work_tree.try_emplace(n, OnDisk::Absent);
        if (!fresh) return it->second;
        if (on_disk) return it->second = git_entry_on_disk(tree.path(n));
        bool found = false;
        tree.for_each_child(n, [&](NodeId c) { found = found || tree.name(c) == ".git"; });
        if (found) it->second = OnDisk::Present;
        else if (excludes && git_entry_hidden(excludes, tree.path(n))) it->second = git_entry_on_disk(tree.path(n));
        return it->second;
    };
    for (size_t fi = 0; fi < findings.size(); ++fi) {
        CleanFinding& f = findings[fi];
        if (f.kind == CleanKind::GlobalCache) continue;
        // A repository inside it already made it Tracked: Git has nothing to add.
        if (has_reason(f, CleanReason::Tracked)) continue;
        const std::string path = tree.path(f.node);
        if (!split_parent(path)) continue;
        NodeId root = NO_NODE;
        for (NodeId n = tree.node(f.node).parent; n != 0 && n != NO_NODE; n = tree.node(n).parent) {
            root = n;
            const OnDisk w = is_work_tree(n);
            if (w == OnDisk::Absent) continue;
            if (w == OnDisk::Unknown) {
                add_failure(f, "cannot look for a repository in " + tree.path(n));
                continue;
            }
            std::string base = tree.path(n);
            std::string rel = below(path, base);
            groups[std::move(base)].push_back({fi, std::move(rel)});
        }
        // Git would also find the work trees around the scan root.
        auto canon = std::find_if(roots.begin(), roots.end(), [&](const CanonicalRoot& r) { return r.node == root; });
        if (canon == roots.end()) {
            add_failure(f, "cannot resolve the scanned folder " + (root == NO_NODE ? path : tree.path(root)));
            continue;
        }
        auto [it, fresh] = above.try_emplace(root);
        if (fresh) it->second = work_trees_above(canon->path);
        if (!it->second) {
            add_failure(f, "cannot look for a repository above " + canon->path);
            continue;
        }
        for (const std::string& base : *it->second)
            groups[base].push_back({fi, join_path(below(canon->path, base), below(path, tree.path(root)))});
    }
    if (groups.empty()) return;
    std::vector<std::pair<std::string, std::vector<Member>>> list(groups.begin(), groups.end());
    std::vector<std::vector<Verdict>> verdicts(list.size());
    const IndexReader index;
    tbb::parallel_for(size_t{0}, list.size(), [&](size_t i) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        verdicts[i] = ask_work_tree(list[i].first, list[i].second, index, cancel);
    });
    // Any work tree that tracks a finding makes it Tracked; one that cannot tell makes it GitFailed.
    std::vector<const Verdict*> failed(findings.size(), nullptr);
    std::vector<bool> tracked(findings.size(), false);
    for (const auto& group : verdicts)
        for (const Verdict& v : group) {
            if (v.tracked == Tracked::Yes) tracked[v.finding] = true;
            else if (!failed[v.finding]) failed[v.finding] = &v;
        }
    for (size_t fi = 0; fi < findings.size(); ++fi) {
        if (tracked[fi]) add_reason(findings[fi], CleanReason::Tracked);
        else if (failed[fi]) add_failure(findings[fi], failed[fi]->error);
    }
}

}  // namespace qorv::cleaner
