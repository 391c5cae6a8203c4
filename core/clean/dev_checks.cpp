#include "core/clean/dev_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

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

// Whether the folder lies in a Git work tree within the scanned folders.
bool in_work_tree(const Tree& tree, NodeId parent) {
    for (NodeId n = parent; n != 0 && n != NO_NODE; n = tree.node(n).parent) {
        bool found = false;
        tree.for_each_child(n, [&](NodeId c) { found = found || tree.name(c) == ".git"; });
        if (found) return true;
    }
    return false;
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
    auto start = std::chrono::steady_clock::now();
    process::RunResult r = process::run(c);
    GitStats& stats = git_stats();
    stats.calls.fetch_add(1, std::memory_order_relaxed);
    stats.wall_ns.fetch_add(static_cast<uint64_t>(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count()),
                            std::memory_order_relaxed);
    if (!r.output.empty()) return Tracked::Yes;
    // Silence only means "untracked" when Git says so with status 0.
    return r.succeeded() ? Tracked::No : Tracked::Failed;
}

bool cachedir_tag_valid(const std::string& dir) {
    // Non-blocking so that a FIFO of that name cannot hold the open; no link is followed.
    int fd = ::open(join_path(dir, "CACHEDIR.TAG").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[TAG_SIGNATURE.size()];
    size_t got = 0;
    while (ok && got < sizeof buf) {
        ssize_t n = ::pread(fd, buf + got, sizeof buf - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else got += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok && std::string_view(buf, sizeof buf) == TAG_SIGNATURE;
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

    if (ctx.git_available && split && in_work_tree(tree, parent)) {
        Tracked t = git_tracks(split->first, split->second, &ctx.cancel);
        if (t != Tracked::No) {
            out.reasons.push_back(t == Tracked::Yes ? CleanReason::Tracked : CleanReason::GitFailed);
            out.safe = false;
        }
    }
    return out;
}

}  // namespace qorv::cleaner
