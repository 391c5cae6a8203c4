#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/identity.h"
#include "core/paths.h"
#include "core/scan/walk.h"
#include "core/text.h"

namespace qorv {

// ============================================================================================
std::string StartError::text() const {
    struct Text {
        std::string operator()(const NoRoots&) const { return "no scan roots given"; }
        std::string operator()(const InvalidExclude& e) const {
            return "invalid exclude pattern " + debug_quoted(e.pattern) + ": " + e.message;
        }
        std::string operator()(const Root& e) const {
            return "cannot read " + e.path + ": " + qorv::debug_name(e.kind);
        }
        std::string operator()(const ThreadPool& e) const { return "cannot start thread pool: " + e.message; }
    };
    return std::visit(Text{}, value);
}

const char* StartError::debug_name() const {
    static constexpr const char* NAMES[] = {"NoRoots", "InvalidExclude", "Root", "ThreadPool"};
    return NAMES[value.index()];
}

std::string ScanError::text() const {
    if (auto* s = std::get_if<StartError>(&value)) return s->text();
    return qorv::to_string(std::get<JobError>(value));
}


namespace scan {
namespace {

// Descriptors kept open as anchors; the rest of the process and the pool's transient ones need room too.
int anchor_budget() {
    constexpr int MIN_BUDGET = 8, MAX_BUDGET = 1024;
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return MAX_BUDGET;
    return static_cast<int>(std::clamp<rlim_t>(rl.rlim_cur / 4, MIN_BUDGET, MAX_BUDGET));
}

// Gives each root node its record. The flatten sorted the roots by size: a node is matched by its name and
// inode, which only a root given twice shares, and then with the same folder.
void record_roots(Tree& tree, const std::vector<RootMeta>& roots) {
    std::vector<bool> taken(roots.size(), false);
    tree.for_each_child(0, [&](NodeId node) {
        for (size_t i = 0; i < roots.size(); ++i) {
            if (taken[i] || tree.name(node) != roots[i].path ||
                tree.idents[node].ino() != static_cast<uint64_t>(roots[i].st.st_ino))
                continue;
            taken[i] = true;
            // An entry taken as the walk takes it carries its folder's device, as it would in a whole scan.
            const uint64_t dev = roots[i].within_dev.value_or(static_cast<uint64_t>(roots[i].st.st_dev));
            tree.scan_roots.push_back(ScanRoot{node, dev, roots[i].resolved});
            return;
        }
    });
}

JobResult<Tree> run(Crew& crew, const Excludes& excludes, const std::vector<RootMeta>& roots,
                    const ScanLimits& limits, const ProgressSender& progress, const CancelFlag& cancel) {
    ask_short_turns();  // this thread takes part in every round of the crew; it ends with the job
    Blocks blocks;  // every DirData of this scan; all of it goes when the body ends, however it ends
    std::vector<Tmp> recs(roots.size());
    uint64_t name_bytes = 0;
    std::vector<LinkedInode> linked;
    {
        Ctx ctx(blocks, excludes, cancel, limits, anchor_budget());
        auto counters = [&ctx] {
            return Progress{ScanProgress{ctx.entries.load(std::memory_order_relaxed),
                                         ctx.bytes.load(std::memory_order_relaxed),
                                         ctx.errors.load(std::memory_order_relaxed)}};
        };
        {
            Ticker ticker(progress, counters);
            walk(ctx, roots, recs, crew);
        }
        progress.send(counters());
        name_bytes = ctx.name_bytes.load();
        if (!cancel->load()) {
            std::vector<LinkKey> repeated;
            for (const std::vector<LinkKey>& part : ctx.repeated) repeated.insert(repeated.end(), part.begin(), part.end());
            credit_links(roots, recs, repeated);
            // Every file linked more than once went into the set, the names the walk counted first too.
            ctx.hardlinks.for_each([&](uint64_t dev, uint64_t ino) { linked.push_back(LinkedInode{dev, ino}); });
            std::sort(linked.begin(), linked.end());
        }
    }
    // No malloc_trim here: what the walk freed on the heap is a few hundred KiB, and trimming the arenas
    // of threads that ran on every processor flushes their TLBs once per free range, which took up to
    // 40 ms on a busy machine.
    if (cancel->load()) return Err{JobError::Cancelled};

    uint64_t root_names = 0;
    for (const RootMeta& r : roots) {
        if (root_names >= limits.max_root_names) throw LimitError("root names exceed 4 GiB");
        root_names += r.path.size();
    }
    Tmp top;
    DirData* d = blocks.make(0, roots.size(), root_names);
    top.data = d;
    size_t offset = 0;
    for (size_t i = 0; i < roots.size(); ++i) {
        recs[i].name_offset = static_cast<uint32_t>(offset);
        recs[i].name_len = static_cast<uint16_t>(roots[i].path.size());
        std::memcpy(d->names() + offset, roots[i].path.data(), roots[i].path.size());
        offset += roots[i].path.size();
        d->children()[i] = recs[i];
    }
    finish_dir(top);
    Tree tree = flatten(top, blocks, limits, name_bytes + root_names, crew);
    record_roots(tree, roots);
    tree.linked = std::move(linked);
    return tree;
}

}  // namespace
}  // namespace scan
// ============================================================================================
// Starting

namespace {
std::optional<std::string> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}
}  // namespace

std::string scan_root_name(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return path;
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const std::string trimmed = path.substr(0, end);
    const size_t slash = trimmed.rfind('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return real_path(trimmed).value_or(path);
    // The last name stays as given, so a root that is a link keeps the link's name.
    const auto parent = real_path(slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash));
    if (!parent) return path;
    return join_path(*parent, name);
}

Result<Job<Tree>, StartError> start_scan(const ScanOptions& options, std::optional<uint64_t> within_dev) {
    if (options.roots.empty()) return Err{StartError{StartError::NoRoots{}}};
    auto excludes = Excludes::create(options.excludes);
    if (!excludes) return Err{std::move(excludes).error()};

    std::vector<scan::RootMeta> roots;
    roots.reserve(options.roots.size());
    for (const std::string& path : options.roots) {
        scan::RootMeta meta{path, {}};
        // A path with a NUL byte would name a different, shorter path to the kernel.
        if (path.find('\0') != std::string::npos) return Err{StartError{StartError::Root{path, ErrorKind::Other}}};
        Identity id;
        const int follow = within_dev ? AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT : 0;
        if (auto looked = stat_identity(AT_FDCWD, path.c_str(), follow, meta.st, id); !looked)
            return Err{StartError{StartError::Root{path, error_kind_from_errno(looked.error().code)}}};
        meta.born = id.born;
        meta.path = scan_root_name(path);
        meta.given = path;
        // What a move later reaches the root through: resolved now, never again.
        meta.resolved = real_path(path).value_or(meta.path);
        meta.within_dev = within_dev;
        roots.push_back(std::move(meta));
    }

    // One crew thread first, so that a crew that cannot start fails the start; the others are made while
    // the job's thread waits for its first turn, and join the walk as they come.
    std::shared_ptr<scan::Crew> crew;
    try {
        crew = std::make_shared<scan::Crew>(ScanPool::available_processors(), "qorv-scan", 1, options.thread_nice);
    } catch (const std::exception& e) {
        return Err{StartError{StartError::ThreadPool{e.what()}}};
    }

    auto body = [crew, ex = std::move(excludes).value(), roots = std::move(roots),
                 limits = options.limits, nice = options.thread_nice](ProgressSender progress, CancelFlag cancel) {
        // The job's thread walks too; it ends with the job, so its priority is not given back.
        scan::take_nice(nice);
        return scan::run(*crew, ex, roots, limits, progress, cancel);
    };
    auto job = Job<Tree>::spawn("qorv-scan", std::move(body));
    crew->start_rest();
    return job;
}

Result<Tree, ScanError> scan_blocking(const ScanOptions& options, std::optional<uint64_t> within_dev) {
    auto started = start_scan(options, within_dev);
    if (!started) return Err{ScanError{std::move(started).error()}};
    JobResult<Tree> done = std::move(started).value().wait();
    if (!done) return Err{ScanError{done.error()}};
    return std::move(done).value();
}

}  // namespace qorv
