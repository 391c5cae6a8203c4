#include "core/dupes/similar_folders.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/dupes/files.h"
#include "core/risk.h"

namespace qorv {

using dupes::cancelled;
using dupes::release;

namespace {

// A file group of more copies seeds no pairs: the pairs of its folders grow with the square of its copies.
constexpr size_t MAX_SEED_COPIES = 32;

uint64_t pair_key(NodeId a, NodeId b) {
    if (a > b) std::swap(a, b);
    return (uint64_t{a} << 32) | b;
}
NodeId key_a(uint64_t k) { return static_cast<NodeId>(k >> 32); }
NodeId key_b(uint64_t k) { return static_cast<NodeId>(k); }

// The pair of the two folders' parents, when that is a valid pair.
std::optional<uint64_t> parent_pair(const Tree& tree, const Pass1& pass, uint64_t k) {
    NodeId pa = tree.nodes[key_a(k)].parent, pb = tree.nodes[key_b(k)].parent;
    if (pa == NO_NODE || pb == NO_NODE || !valid_pair(tree, pass, pa, pb)) return std::nullopt;
    return pair_key(pa, pb);
}

// Per pair of folders: an upper bound of the bytes they share.
using Estimates = std::unordered_map<uint64_t, uint64_t>;

// The pairs of folders that directly hold copies of one file, each with the bytes of the copies both
// hold, over the groups of a few copies.
Estimates seed_estimates(const Tree& tree, const Pass1& pass, const std::vector<FileGroup>& groups) {
    Estimates estimates;
    std::vector<std::pair<NodeId, uint32_t>> parents;
    for (const FileGroup& g : groups) {
        if (g.members.size() > MAX_SEED_COPIES) continue;
        parents.clear();
        for (const Member& m : g.members) {
            NodeId p = tree.nodes[m.node].parent;
            if (p == NO_NODE) continue;
            auto it = std::find_if(parents.begin(), parents.end(), [&](const auto& e) { return e.first == p; });
            if (it == parents.end())
                parents.emplace_back(p, 1);
            else
                ++it->second;
        }
        for (size_t i = 0; i < parents.size(); ++i)
            for (size_t j = i + 1; j < parents.size(); ++j)
                if (valid_pair(tree, pass, parents[i].first, parents[j].first))
                    estimates[pair_key(parents[i].first, parents[j].first)] +=
                        std::min(parents[i].second, parents[j].second) * g.size;
    }
    return estimates;
}

// Adds every pair's estimate to its parents' pair, deepest pairs first, so that a pair's estimate
// covers the pairs below it.
void carry_up(const Tree& tree, const Pass1& pass, Estimates& estimates) {
    auto depth_sum = [&](uint64_t k) { return size_t{pass.depth_of(key_a(k))} + pass.depth_of(key_b(k)); };
    size_t top = 0;
    for (const auto& [k, e] : estimates) top = std::max(top, depth_sum(k));
    std::vector<std::vector<uint64_t>> buckets(estimates.empty() ? 0 : top + 1);
    for (const auto& [k, e] : estimates) buckets[depth_sum(k)].push_back(k);
    for (size_t s = buckets.size(); s-- > 0;) {
        // Saturated depths can put a parent pair into the bucket being taken: index, not iterators.
        for (size_t i = 0; i < buckets[s].size(); ++i) {
            uint64_t k = buckets[s][i];
            uint64_t e = estimates[k];
            auto up = parent_pair(tree, pass, k);
            if (!up) continue;
            auto [it, fresh] = estimates.try_emplace(*up, 0);
            it->second += e;
            if (fresh) buckets[depth_sum(it->first)].push_back(it->first);
        }
        release(buckets[s]);
    }
}

// The pairs of big enough folders whose estimate could reach the floor, ascending.
std::vector<uint64_t> candidates(const Pass1& pass, const Estimates& estimates, double floor) {
    std::vector<uint64_t> list;
    for (const auto& [k, e] : estimates) {
        NodeId a = key_a(k), b = key_b(k);
        if (!(pass.taint_of(a) & BIG_ENOUGH) || !(pass.taint_of(b) & BIG_ENOUGH)) continue;
        uint64_t ca = pass.counted_of(a), cb = pass.counted_of(b);
        uint64_t m = std::min({e, ca, cb});
        if (similarity(m, ca, cb) >= floor) list.push_back(k);
    }
    std::sort(list.begin(), list.end());
    return list;
}

// Group indices of the files below a folder, sorted: in the walk's list of grouped files they are the
// run of the folder's slots.
void multiset(const Pass1& pass, NodeId root, std::vector<uint32_t>& out) {
    using Entry = std::pair<uint32_t, uint32_t>;
    const uint32_t s = pass.slot[root];
    auto lo = std::lower_bound(pass.grouped.begin(), pass.grouped.end(), Entry{s, 0});
    auto hi = std::lower_bound(lo, pass.grouped.end(), Entry{s + pass.span[s], 0});
    out.clear();
    for (auto it = lo; it != hi; ++it) out.push_back(it->second);
    std::sort(out.begin(), out.end());
}

// Sum over file groups of min(copies in ma, copies in mb) x the group's file size.
uint64_t shared_of(const std::vector<FileGroup>& groups, const std::vector<uint32_t>& ma,
                   const std::vector<uint32_t>& mb) {
    uint64_t shared = 0;
    size_t i = 0, j = 0;
    while (i < ma.size() && j < mb.size()) {
        if (ma[i] < mb[j]) {
            ++i;
        } else if (mb[j] < ma[i]) {
            ++j;
        } else {
            uint32_t g = ma[i];
            uint64_t ca = 0, cb = 0;
            while (i < ma.size() && ma[i] == g) ++i, ++ca;
            while (j < mb.size() && mb[j] == g) ++j, ++cb;
            shared += std::min(ca, cb) * groups[g].size;
        }
    }
    return shared;
}

struct Rated {
    double similarity = 0;
    uint64_t shared = 0;
};
using Ratings = std::unordered_map<uint64_t, Rated>;

// The listed pairs rated from the files below them, on the pool; an entry stays empty once cancelled.
std::vector<std::optional<Rated>> rate(const std::vector<FileGroup>& groups, const Pass1& pass,
                                       const std::vector<uint64_t>& list, const std::atomic<bool>& cancel,
                                       DupeCounters& counters) {
    std::vector<std::optional<Rated>> results(list.size(), std::nullopt);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, list.size()), [&](const tbb::blocked_range<size_t>& r) {
        std::vector<uint32_t> ma, mb;
        for (size_t i = r.begin(); i != r.end(); ++i) {
            if (cancelled(cancel)) return;
            NodeId a = key_a(list[i]), b = key_b(list[i]);
            multiset(pass, a, ma);
            multiset(pass, b, mb);
            uint64_t s = shared_of(groups, ma, mb);
            counters.done.fetch_add(1, std::memory_order_relaxed);
            results[i] = Rated{similarity(s, pass.counted_of(a), pass.counted_of(b)), s};
        }
    });
    return results;
}

// The candidates rated in rounds (phase Similar), each round adding the parents' pairs of its similar
// pairs not rated before; none once cancelled.
std::optional<Ratings> rate_rounds(const Tree& tree, const std::vector<FileGroup>& groups, const Pass1& pass,
                                   std::vector<uint64_t> list, double floor, const std::atomic<bool>& cancel,
                                   DupeCounters& counters) {
    Ratings refined;
    while (!list.empty()) {
        counters.enter(DupePhase::Similar, list.size(), 0);
        const std::vector<std::optional<Rated>> results = rate(groups, pass, list, cancel, counters);
        if (cancelled(cancel)) return std::nullopt;
        for (size_t i = 0; i < list.size(); ++i)
            if (results[i]) refined.emplace(list[i], *results[i]);
        // Parents of earlier rounds' pairs were rated in the round after them; only this round adds new ones.
        std::vector<uint64_t> next;
        for (size_t i = 0; i < list.size(); ++i) {
            if (!results[i] || !(results[i]->similarity >= floor)) continue;
            auto up = parent_pair(tree, pass, list[i]);
            if (up && !refined.contains(*up)) next.push_back(*up);
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        list.swap(next);
    }
    return refined;
}

// The rated pair as reported: the embedded side second, else the later path, and the rating of the
// parents' pair when there is one.
SimilarPair reported(const Tree& tree, const Pass1& pass, const Classifier& classifier, const Ratings& refined,
                     uint64_t k, const Rated& r) {
    NodeId a = key_a(k), b = key_b(k);
    SimilarPair sp;
    sp.similarity = r.similarity;
    sp.shared = r.shared;
    if (auto up = parent_pair(tree, pass, k)) {
        auto it = refined.find(*up);
        if (it != refined.end()) sp.parent_similarity = it->second.similarity;
    }
    NodeId skip_a[] = {b}, skip_b[] = {a};
    CopyClass ca = classifier.embedded(a, skip_a) ? CopyClass::Embedded : CopyClass::Standalone;
    CopyClass cb = classifier.embedded(b, skip_b) ? CopyClass::Embedded : CopyClass::Standalone;
    bool swap = ca != cb ? ca == CopyClass::Embedded : dupes::path_less(tree.path(b), tree.path(a));
    if (swap) {
        std::swap(a, b);
        std::swap(ca, cb);
    }
    sp.a = a;
    sp.class_a = ca;
    sp.counted_a = pass.counted_of(a);
    sp.b = b;
    sp.class_b = cb;
    sp.counted_b = pass.counted_of(b);
    sp.min_disk_size = std::min(tree.nodes[a].disk_bytes, tree.nodes[b].disk_bytes);
    return sp;
}

}  // namespace

bool valid_pair(const Tree& tree, const Pass1& pass, NodeId a, NodeId b) {
    if (a == 0 || b == 0 || a == b) return false;
    uint16_t da = pass.depth_of(a), db = pass.depth_of(b);
    if (da == db) return true;
    NodeId deep = da > db ? a : b, high = da > db ? b : a;
    for (unsigned steps = da > db ? da - db : db - da; steps > 0; --steps) {
        deep = tree.nodes[deep].parent;
        if (deep == NO_NODE) return true;
    }
    return deep != high;
}

double similarity(uint64_t shared, uint64_t counted_a, uint64_t counted_b) {
    uint64_t d = counted_a + counted_b - shared;
    return d == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(d);
}

JobResult<std::vector<SimilarPair>> similar_pairs(const Tree& tree, const DupeOptions& options,
                                                  const std::vector<FileGroup>& groups,
                                                  const Pass1& pass, const IdenticalOf& identical_of,
                                                  const std::atomic<bool>& cancel, DupeCounters& counters) {
    const double floor = options.similarity_floor;
    Estimates estimates = seed_estimates(tree, pass, groups);
    if (cancelled(cancel)) return Err{JobError::Cancelled};
    carry_up(tree, pass, estimates);
    if (cancelled(cancel)) return Err{JobError::Cancelled};
    std::vector<uint64_t> list = candidates(pass, estimates, floor);
    release(estimates);

    std::optional<Ratings> refined = rate_rounds(tree, groups, pass, std::move(list), floor, cancel, counters);
    if (!refined) return Err{JobError::Cancelled};

    Classifier classifier(tree, options.rules);
    std::vector<SimilarPair> out;
    for (const auto& [k, r] : *refined) {
        if (!(r.similarity >= floor)) continue;
        auto ia = identical_index(identical_of, key_a(k));
        if (ia && ia == identical_index(identical_of, key_b(k))) continue;
        out.push_back(reported(tree, pass, classifier, *refined, k, r));
    }
    std::sort(out.begin(), out.end(), [](const SimilarPair& x, const SimilarPair& y) {
        if (x.min_disk_size != y.min_disk_size) return x.min_disk_size > y.min_disk_size;
        if (x.a != y.a) return x.a < y.a;
        return x.b < y.b;
    });
    counters.enter(DupePhase::Analyze, 0, 0);
    return out;
}

}  // namespace qorv
