#include "core/dupes/diff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <variant>

#include "core/dupes/files.h"

namespace qorv {

namespace {

std::string target_key(std::string_view t);

struct GroupKey {
    uint32_t group;
    bool operator==(const GroupKey&) const = default;
};
struct HashKey {
    uint64_t size;
    Hash32 hash;
    bool operator==(const HashKey&) const = default;
};
struct LinkKey {
    std::string target;  // as target_key gives it
    bool operator==(const LinkKey&) const = default;
};
using Key = std::variant<GroupKey, HashKey, LinkKey>;

// Link targets compare as paths, component by component: "x//y", "x/./y" and "x/y/" are "x/y".
std::string target_key(std::string_view t) {
    std::string out = !t.empty() && t.front() == '/' ? "/" : "";
    size_t i = 0;
    while (i <= t.size()) {
        size_t e = t.find('/', i);
        if (e == std::string_view::npos) e = t.size();
        std::string_view c = t.substr(i, e - i);
        if (!c.empty() && c != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += c;
        }
        i = e + 1;
    }
    return out;
}

}  // namespace

struct FolderCompare::Ctx {
    std::shared_ptr<const Tree> tree;
    std::unordered_map<NodeId, uint32_t> group_of;
    std::shared_ptr<const std::optional<GlobSet>> ignore;
    CancelFlag cancel;
    uint64_t hash_min_size = 0;
    NodeId a = 0;
    NodeId b = 0;

    std::map<std::string, NodeId> collect(NodeId folder) const {
        std::map<std::string, NodeId> out;
        std::vector<std::pair<NodeId, std::string>> stack{{folder, std::string()}};
        while (!stack.empty()) {
            auto [id, prefix] = std::move(stack.back());
            stack.pop_back();
            tree->for_each_child(id, [&](NodeId c) {
                const Node& n = tree->node(c);
                if (n.has(REMOVED) || n.node_kind() == Kind::Other) return;
                std::string rel = prefix.empty() ? std::string(tree->name(c)) : prefix + "/" + std::string(tree->name(c));
                if (n.is_dir()) {
                    stack.emplace_back(c, std::move(rel));
                    return;
                }
                if (*ignore && (*ignore)->matches(tree->name(c))) return;
                out.emplace(std::move(rel), c);
            });
        }
        return out;
    }

    uint64_t size(NodeId id) const {
        const Node& n = tree->node(id);
        if (!n.has(HARDLINK_COUNTED)) return n.apparent_bytes;
        struct stat st;
        if (stat_path(tree->path(id), st) != 0) return 0;
        return static_cast<uint64_t>(st.st_size);
    }

    std::optional<Hash32> hash(NodeId id) const {
        auto h = full_hash(tree->path(id), cancel.get());
        if (!h) return std::nullopt;
        return h->hash;
    }

    bool needs_read(NodeId id, uint64_t sz) const {
        const Node& n = tree->node(id);
        return sz < hash_min_size || n.has(UNREADABLE) || n.has(HARDLINK_COUNTED);
    }

    std::optional<Key> key(NodeId id) const {
        if (tree->node(id).node_kind() == Kind::Symlink) {
            auto t = read_link(tree->path(id));
            if (!t) return std::nullopt;
            return Key{LinkKey{target_key(*t)}};
        }
        if (auto g = group_of.find(id); g != group_of.end()) return Key{GroupKey{g->second}};
        uint64_t sz = size(id);
        if (!needs_read(id, sz)) return std::nullopt;
        auto h = hash(id);
        if (!h) return std::nullopt;
        return Key{HashKey{sz, *h}};
    }

    JobResult<FolderDiff> compare(NodeId a, NodeId b) const {
        FolderDiff d;
        d.a = a;
        d.b = b;
        auto A = collect(a);
        auto B = collect(b);
        std::vector<std::pair<std::string, NodeId>> a_left;
        for (const auto& [rel, na] : A) {  // std::map: ascending byte order
            if (cancel->load()) return Err{JobError::Cancelled};
            auto it = B.find(rel);
            if (it == B.end()) {
                a_left.emplace_back(rel, na);
                continue;
            }
            NodeId nb = it->second;
            B.erase(it);
            uint64_t sa = size(na), sb = size(nb);
            const Node& xa = tree->node(na);
            const Node& xb = tree->node(nb);
            enum { Same, Different, Unreadable } verdict;
            if (xa.kind != xb.kind) {
                verdict = Different;
            } else if (xa.node_kind() == Kind::Symlink) {
                auto ta = read_link(tree->path(na)), tb = read_link(tree->path(nb));
                verdict = !ta || !tb ? Unreadable : target_key(*ta) == target_key(*tb) ? Same : Different;
            } else if (sa != sb) {
                verdict = Different;
            } else if (needs_read(na, sa) || needs_read(nb, sb)) {
                auto ha = hash(na), hb = hash(nb);
                verdict = !ha || !hb ? Unreadable : *ha == *hb ? Same : Different;
            } else {
                auto ga = group_of.find(na), gb = group_of.find(nb);
                verdict = ga != group_of.end() && gb != group_of.end() && ga->second == gb->second ? Same : Different;
            }
            if (verdict == Same) {
                ++d.same_files;
                d.same_bytes += sa;
            } else {
                if (verdict == Unreadable) ++d.unreadable;
                d.different.push_back(DiffEntry{na, nb, sa, sb});
            }
        }
        // Candidates per key, largest path first, so the back of each list is its smallest path.
        std::vector<std::pair<Key, std::vector<NodeId>>> candidates;
        std::vector<NodeId> keyless;
        for (auto it = B.rbegin(); it != B.rend(); ++it) {
            auto k = key(it->second);
            if (!k) {
                keyless.push_back(it->second);
                continue;
            }
            auto slot = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) { return c.first == *k; });
            if (slot == candidates.end()) candidates.emplace_back(std::move(*k), std::vector<NodeId>{it->second});
            else slot->second.push_back(it->second);
        }
        for (const auto& [rel, na] : a_left) {
            if (cancel->load()) return Err{JobError::Cancelled};
            uint64_t sa = size(na);
            auto k = key(na);
            std::vector<NodeId>* list = nullptr;
            if (k) {
                auto slot = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) { return c.first == *k; });
                if (slot != candidates.end() && !slot->second.empty()) list = &slot->second;
            }
            if (list) {
                NodeId nb = list->back();
                list->pop_back();
                d.moved.push_back(DiffEntry{na, nb, sa, size(nb)});
            } else {
                d.only_a.push_back(DiffEntry{na, std::nullopt, sa, 0});
            }
        }
        for (NodeId nb : keyless) d.only_b.push_back(DiffEntry{std::nullopt, nb, 0, size(nb)});
        for (const auto& c : candidates)
            for (NodeId nb : c.second) d.only_b.push_back(DiffEntry{std::nullopt, nb, 0, size(nb)});
        auto order = [](const DiffEntry& x, const DiffEntry& y) {
            uint64_t mx = std::max(x.size_a, x.size_b), my = std::max(y.size_a, y.size_b);
            if (mx != my) return mx > my;
            return (x.a ? *x.a : *x.b) < (y.a ? *y.a : *y.b);
        };
        for (auto* list : {&d.different, &d.moved, &d.only_a, &d.only_b}) std::sort(list->begin(), list->end(), order);
        return d;
    }
};

namespace {

bool at_or_under(const Tree& tree, NodeId node, NodeId folder) {
    for (NodeId n = node; n != NO_NODE; n = tree.node(n).parent)
        if (n == folder) return true;
    return false;
}

}  // namespace

Result<FolderCompare, std::string> FolderCompare::prepare(std::shared_ptr<const Tree> tree, const DupeReport& report,
                                                         NodeId a, NodeId b, const DupeOptions& options) {
    auto ignore = build_ignore(options.ignore_names);
    if (!ignore) return Err{std::move(ignore).error()};
    auto ctx = std::make_shared<Ctx>();
    for (uint32_t g = 0; g < report.files.size(); ++g)
        for (const Member& m : report.files[g].members)
            if (at_or_under(*tree, m.node, a) || at_or_under(*tree, m.node, b)) ctx->group_of[m.node] = g;
    ctx->tree = std::move(tree);
    ctx->ignore = std::make_shared<const std::optional<GlobSet>>(std::move(ignore).value());
    ctx->hash_min_size = options.hash_min_size;
    ctx->a = a;
    ctx->b = b;
    FolderCompare out;
    out.ctx_ = std::move(ctx);
    return out;
}

JobResult<FolderDiff> FolderCompare::run(const CancelFlag& cancel) && {
    std::shared_ptr<Ctx> ctx = std::move(ctx_);
    if (!ctx) return Err{JobError::Panicked};
    ctx->cancel = cancel ? cancel : std::make_shared<std::atomic<bool>>(false);
    return ctx->compare(ctx->a, ctx->b);
}

Result<Job<FolderDiff>, std::string> compare_folders(std::shared_ptr<const Tree> tree, const DupeReport& report,
                                                     NodeId a, NodeId b, const DupeOptions& options) {
    auto prepared = FolderCompare::prepare(std::move(tree), report, a, b, options);
    if (!prepared) return Err{std::move(prepared).error()};
    return Job<FolderDiff>::spawn("qorv-compare", [c = std::move(prepared).value()](ProgressSender,
                                                                                     CancelFlag cancel) mutable {
        return std::move(c).run(cancel);
    });
}

}  // namespace qorv
