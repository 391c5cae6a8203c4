#include "core/dupes/identical_folders.h"

#include <blake3.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/dupes/files.h"
#include "core/risk.h"

namespace qorv {

using dupes::cancelled;
using dupes::K_DIR;
using dupes::K_FILE;
using dupes::K_LINK;
using dupes::release;

namespace {

// Working bits of the exact check, beside the taint bits of the same byte.
constexpr uint8_t IN_CHECK = 0x10;     // member of a group that needs the exact check
constexpr uint8_t UNDER_CHECK = 0x20;  // some ancestor is IN_CHECK
constexpr uint8_t EXACT_OK = 0x40;     // fingerprint holds the exact digest of this node

using Groups = std::vector<std::vector<NodeId>>;
using Digests = std::unordered_map<NodeId, U128>;

std::optional<U128> link_digest(const std::string& path) {
    auto link = read_link(path);
    if (!link) return std::nullopt;
    const std::string& target = *link;
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, target.data(), target.size());
    blake3_hasher_finalize(&h, out, sizeof out);
    return dupes::first16(out);
}

using Keyed = std::vector<std::pair<U128, NodeId>>;

// Sorts the folders by fingerprint and adds each run of two or more equal ones to `out` as a group.
void add_runs(Keyed& keyed, Groups& out) {
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keyed.size();) {
        size_t j = i + 1;
        while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
        if (j - i >= 2) {
            auto& g = out.emplace_back();
            for (size_t k = i; k < j; ++k) g.push_back(keyed[k].second);
        }
        i = j;
    }
}

// Runs of two or more equal fingerprints among the folders that can match, are big enough and hold
// something.
Groups fingerprint_groups(const Pass1& pass) {
    Groups groups;
    Keyed cands;
    for (uint32_t s = 1; s < pass.order.size(); ++s) {  // slot 0 is node 0
        uint8_t t = pass.taint[s];
        if (!(t & TAINT_NO_MATCH) && (t & BIG_ENOUGH) && (t & HAS_CONTENT))
            cands.emplace_back(pass.fingerprint[s], pass.order[s]);
    }
    add_runs(cands, groups);
    return groups;
}

// Marks the members of groups with small files or links below IN_CHECK; false when no group has any.
bool mark_checks(const Groups& groups, Pass1& pass) {
    bool any_check = false;
    for (const auto& g : groups) {
        bool prov = std::any_of(g.begin(), g.end(), [&](NodeId m) { return pass.taint_of(m) & TAINT_PROVISIONAL; });
        if (!prov) continue;
        any_check = true;
        for (NodeId m : g) pass.taint[pass.slot[m]] |= IN_CHECK;
    }
    return any_check;
}

// Pre-order: a folder comes before its child folders, so the "below a check folder" bit flows down.
void mark_under_checks(const Tree& tree, Pass1& pass) {
    for (uint32_t s = 0; s < pass.order.size(); ++s) {
        if (!(pass.taint[s] & (IN_CHECK | UNDER_CHECK))) continue;
        tree.for_each_child(pass.order[s], [&](NodeId c) {
            if (tree.nodes[c].is_dir()) pass.taint[pass.slot[c]] |= UNDER_CHECK;
        });
    }
}

struct ExactItem {
    NodeId node;
    Kind kind;
    uint64_t size;
};

// What the exact check reads: the links and the small files below the topmost checked folders, and
// every folder on the way, each subtree in pre-order.
struct ExactWork {
    std::vector<ExactItem> items;
    std::vector<NodeId> visited;
    uint64_t bytes_total = 0;
};

ExactWork exact_work(const Tree& tree, const DupeOptions& options, const std::optional<GlobSet>& ignore,
                     const Pass1& pass) {
    ExactWork w;
    std::vector<NodeId> stack;
    for (uint32_t s = 0; s < pass.order.size(); ++s) {
        if ((pass.taint[s] & (IN_CHECK | UNDER_CHECK)) != IN_CHECK) continue;
        stack.push_back(pass.order[s]);
        while (!stack.empty()) {
            NodeId f = stack.back();
            stack.pop_back();
            w.visited.push_back(f);
            tree.for_each_child(f, [&](NodeId c) {
                const Node& cn = tree.nodes[c];
                if (cn.kind == K_DIR) {
                    stack.push_back(c);
                } else if (cn.kind == K_LINK) {
                    w.items.push_back({c, Kind::Symlink, cn.apparent_bytes});
                    w.bytes_total += cn.apparent_bytes;
                } else if (cn.kind == K_FILE && !(cn.flags & (UNREADABLE | HARDLINK_COUNTED)) &&
                           cn.apparent_bytes < options.hash_min_size && !dupes::is_ignored(ignore, tree, c)) {
                    w.items.push_back({c, Kind::File, cn.apparent_bytes});
                    w.bytes_total += cn.apparent_bytes;
                }
            });
        }
    }
    return w;
}

// Digests of the items read successfully (phase Folders); none once cancelled.
std::optional<Digests> read_items(const Tree& tree, std::vector<ExactItem>& items, const std::atomic<bool>& cancel,
                                  DupeCounters& counters) {
    // Each item writes only its own result.
    std::vector<std::optional<U128>> results(items.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, items.size(), 16), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            if (cancelled(cancel)) return;
            const ExactItem& it = items[i];
            std::string path = tree.path(it.node);
            std::optional<U128> d;
            if (it.kind == Kind::Symlink) {
                d = link_digest(path);
            } else {
                auto h = partial_hash(path, it.size);
                if (h) {
                    d = dupes::first16(h->hash.data());
                    counters.bytes_done.fetch_add(h->bytes, std::memory_order_relaxed);
                    counters.bytes_read.fetch_add(h->bytes, std::memory_order_relaxed);
                }
            }
            results[i] = d;
            counters.done.fetch_add(1, std::memory_order_relaxed);
        }
    });
    if (cancelled(cancel)) return std::nullopt;
    Digests digest;
    digest.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (results[i]) digest.emplace(items[i].node, *results[i]);
    release(items);
    release(results);
    return digest;
}

// The exact fingerprints of the visited folders, each from its children: a small file or link by its
// digest, a folder by its own exact fingerprint. A folder with anything below that cannot match gets
// none.
class ExactPrinter {
public:
    ExactPrinter(const Tree& tree, const DupeOptions& options, const std::optional<GlobSet>& ignore,
                 std::span<const uint32_t> group_of, const Digests& digest, Pass1& pass)
        : tree_(tree), options_(options), ignore_(ignore), group_of_(group_of), digest_(digest), pass_(pass) {}

    // Children before parents: the visited folders in reverse.
    void print_all(const std::vector<NodeId>& visited) {
        for (auto it = visited.rbegin(); it != visited.rend(); ++it) {
            const NodeId f = *it;
            const uint32_t fs = pass_.slot[f];
            if ((pass_.taint[fs] & TAINT_NO_MATCH) || !entries_of(f)) continue;
            pass_.fingerprint[fs] = hash_entries(tree_, entries_);
            pass_.taint[fs] |= EXACT_OK;
        }
    }

private:
    // Fills entries_ with f's children; false at the first one that cannot match.
    bool entries_of(NodeId f) {
        bool bad = false;
        entries_.clear();
        tree_.for_each_child(f, [&](NodeId c) {
            if (!bad) bad = !add_child(c);
        });
        return !bad;
    }

    bool add_child(NodeId c) {
        const Node& cn = tree_.nodes[c];
        switch (cn.kind) {
            case K_FILE:
                if (dupes::is_ignored(ignore_, tree_, c)) return true;
                if (cn.flags & (UNREADABLE | HARDLINK_COUNTED)) return false;
                if (cn.apparent_bytes < options_.hash_min_size) return item_entry(c, K_FILE);
                if (group_of_[c] == NO_NODE) return false;
                entries_.push_back({c, K_FILE, U128{group_of_[c], GROUP_TAG}});
                return true;
            case K_LINK:
                return item_entry(c, K_LINK);
            case K_DIR: {
                const uint32_t cs = pass_.slot[c];
                if (!(pass_.taint[cs] & EXACT_OK)) return false;
                entries_.push_back({c, K_DIR, pass_.fingerprint[cs]});
                return true;
            }
            default:
                return false;
        }
    }

    bool item_entry(NodeId c, uint8_t kind) {
        auto it = digest_.find(c);
        if (it == digest_.end()) return false;
        entries_.push_back({c, kind, it->second});
        return true;
    }

    const Tree& tree_;
    const DupeOptions& options_;
    const std::optional<GlobSet>& ignore_;
    std::span<const uint32_t> group_of_;
    const Digests& digest_;
    Pass1& pass_;
    std::vector<FolderEntry> entries_;
};

// The groups again, those with a checked member split by the exact fingerprints; members without one
// and runs of one are left out.
Groups split_checked(Groups groups, const Pass1& pass) {
    Groups out;
    Keyed split;
    for (auto& g : groups) {
        if (!std::any_of(g.begin(), g.end(), [&](NodeId m) { return pass.taint_of(m) & IN_CHECK; })) {
            out.push_back(std::move(g));
            continue;
        }
        split.clear();
        for (NodeId m : g)
            if (pass.taint_of(m) & EXACT_OK) split.emplace_back(pass.fingerprint[pass.slot[m]], m);
        add_runs(split, out);
    }
    return out;
}

}  // namespace

JobResult<std::vector<std::vector<NodeId>>> identical_groups(const Tree& tree, const DupeOptions& options,
                                                             const std::optional<GlobSet>& ignore,
                                                             std::span<const uint32_t> group_of, Pass1& pass,
                                                             const std::atomic<bool>& cancel, DupeCounters& counters) {
    Groups groups = fingerprint_groups(pass);
    if (!mark_checks(groups, pass)) return groups;
    mark_under_checks(tree, pass);

    ExactWork work = exact_work(tree, options, ignore, pass);
    counters.enter(DupePhase::Folders, work.items.size(), work.bytes_total);
    std::optional<Digests> digest = read_items(tree, work.items, cancel, counters);
    if (!digest) return Err{JobError::Cancelled};
    ExactPrinter(tree, options, ignore, group_of, *digest, pass).print_all(work.visited);
    release(work.visited);
    return split_checked(std::move(groups), pass);
}

IdenticalOf make_identical_of(const std::vector<std::vector<NodeId>>& groups) {
    IdenticalOf of;
    for (uint32_t g = 0; g < groups.size(); ++g)
        for (NodeId m : groups[g]) of.emplace_back(m, g);
    std::sort(of.begin(), of.end());
    return of;
}

std::optional<uint32_t> identical_index(const IdenticalOf& of, NodeId node) {
    auto it = std::lower_bound(of.begin(), of.end(), node,
                               [](const std::pair<NodeId, uint32_t>& e, NodeId v) { return e.first < v; });
    if (it == of.end() || it->first != node) return std::nullopt;
    return it->second;
}

std::vector<FolderGroup> maximal_groups(const Tree& tree, const DupeOptions& options,
                                        const std::vector<std::vector<NodeId>>& groups,
                                        const IdenticalOf& identical_of) {
    Classifier classifier(tree, options.rules);
    std::vector<FolderGroup> out;
    std::vector<NodeId> parents;
    for (const auto& g : groups) {
        if (g.empty()) continue;
        parents.clear();
        for (NodeId m : g) parents.push_back(tree.nodes[m].parent);
        std::optional<uint32_t> pg = identical_index(identical_of, parents[0]);
        bool implied = false;
        if (pg) {
            implied = std::all_of(parents.begin(), parents.end(),
                                  [&](NodeId p) { return identical_index(identical_of, p) == pg; });
            std::sort(parents.begin(), parents.end());
            implied = implied && std::adjacent_find(parents.begin(), parents.end()) == parents.end();
        }
        if (implied) continue;

        struct Ranked {
            Member m;
            std::string path;
        };
        std::vector<Ranked> ranked;
        for (NodeId m : g)
            ranked.push_back({Member{m, classifier.embedded(m, g) ? CopyClass::Embedded : CopyClass::Standalone},
                              tree.path(m)});
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) {
            if (x.m.cls != y.m.cls) return x.m.cls < y.m.cls;
            return dupes::path_less(x.path, y.path);
        });
        FolderGroup fg;
        for (auto& r : ranked) fg.members.push_back(r.m);
        const Node& low = tree.nodes[g[0]];
        fg.disk_size = low.disk_bytes;
        fg.size = low.apparent_bytes;
        fg.entries = low.descendants;
        out.push_back(std::move(fg));
    }
    std::stable_sort(out.begin(), out.end(), [](const FolderGroup& x, const FolderGroup& y) {
        if (x.savings() != y.savings()) return x.savings() > y.savings();
        return x.members[0].node < y.members[0].node;
    });
    return out;
}

}  // namespace qorv
