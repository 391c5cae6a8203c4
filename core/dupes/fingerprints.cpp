#include "core/dupes/fingerprints.h"

#include <blake3.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qorv {

using dupes::K_DIR;
using dupes::K_FILE;
using dupes::K_LINK;

namespace {

// A taint a folder passes on to its parent.
constexpr uint8_t INHERITED = TAINT_NO_MATCH | TAINT_PROVISIONAL | HAS_CONTENT;

void put_le(uint8_t* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get_le(const uint8_t* in) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

// (slot of the folder holding it, file group) of grouped files, as one task met them.
using Grouped = std::vector<std::pair<uint32_t, uint32_t>>;

// What a folder's children give it.
struct ChildSums {
    uint8_t taint = 0;
    uint64_t counted = 0;
};

// Fingerprints one folder from its children's results; writes only the folder's own entries of the
// arrays, so folders whose subtrees do not overlap can be done at the same time.
class FolderPrinter {
public:
    FolderPrinter(const Tree& tree, const DupeOptions& options, const std::optional<GlobSet>& ignore,
                  std::span<const uint32_t> group_of, Pass1& p)
        : tree_(tree), options_(options), ignore_(ignore), group_of_(group_of), p_(p) {}

    void print(uint32_t slot, std::vector<FolderEntry>& entries, Grouped& grouped) const {
        const NodeId f = p_.order[slot];
        const Node& fn = tree_.nodes[f];
        ChildSums sums;
        sums.taint = (fn.flags & (UNREADABLE | OTHER_DEVICE | ALREADY_SEEN)) ? TAINT_NO_MATCH : 0;
        entries.clear();
        tree_.for_each_child(f, [&](NodeId c) {
            const Node& cn = tree_.nodes[c];
            if (cn.kind != K_DIR && group_of_[c] != NO_NODE) grouped.emplace_back(slot, group_of_[c]);
            add_child(c, cn, sums, entries);
        });
        p_.counted[slot] = sums.counted;
        if (!(sums.taint & TAINT_NO_MATCH)) p_.fingerprint[slot] = hash_entries(tree_, entries);
        if (fn.disk_bytes >= options_.min_folder_size) sums.taint |= BIG_ENOUGH;
        p_.taint[slot] = sums.taint;
    }

private:
    void add_child(NodeId c, const Node& cn, ChildSums& sums, std::vector<FolderEntry>& entries) const {
        switch (cn.kind) {
            case K_DIR: {
                const uint32_t cs = p_.slot[c];
                sums.counted += p_.counted[cs];
                entries.push_back({c, K_DIR, p_.fingerprint[cs]});
                sums.taint |= p_.taint[cs] & INHERITED;
                return;
            }
            case K_FILE:
                add_file(c, cn, sums, entries);
                return;
            case K_LINK:
                sums.taint |= HAS_CONTENT | TAINT_PROVISIONAL;
                entries.push_back({c, K_LINK, U128{}});
                return;
            default:
                sums.taint |= HAS_CONTENT | TAINT_NO_MATCH;
                return;
        }
    }

    void add_file(NodeId c, const Node& cn, ChildSums& sums, std::vector<FolderEntry>& entries) const {
        if (dupes::is_ignored(ignore_, tree_, c)) return;
        sums.taint |= HAS_CONTENT;
        const uint64_t min = options_.hash_min_size;
        const uint64_t size = cn.apparent_bytes;
        if (cn.flags & (UNREADABLE | HARDLINK_COUNTED)) {
            if (size >= min) sums.counted += size;
            sums.taint |= TAINT_NO_MATCH;
        } else if (size < min) {
            entries.push_back({c, K_FILE, U128{size, SIZE_TAG}});
            sums.taint |= TAINT_PROVISIONAL;
        } else if (group_of_[c] != NO_NODE) {
            sums.counted += size;
            entries.push_back({c, K_FILE, U128{group_of_[c], GROUP_TAG}});
        } else {
            sums.counted += size;
            sums.taint |= TAINT_NO_MATCH;
        }
    }

    const Tree& tree_;
    const DupeOptions& options_;
    const std::optional<GlobSet>& ignore_;
    std::span<const uint32_t> group_of_;
    Pass1& p_;
};

// A folder needs only the folders below it, and in pre-order every subtree is one run of slots.
// So the tree is cut into subtrees of bounded work, each done by one task from its last slot back,
// and the few folders above the cut follow in reverse pre-order: one wait for the pool however
// deep the tree (a wait per depth cost more than the work on a busy machine). A folder whose own
// entries are most of its subtree (60,000 mails in one folder) is a task of its own; the largest
// tasks start first.
struct Schedule {
    std::vector<uint32_t> roots;  // first slots of the tasks' subtrees, largest first
    std::vector<uint32_t> above;  // slots above the cut, in pre-order
};

Schedule schedule(const Tree& tree, const Pass1& p, const SubtreeCut& cut) {
    Schedule out;
    for (uint32_t s = 0; s < p.order.size();) {
        const Node& fn = tree.nodes[p.order[s]];
        if (cut.small(fn)) {
            out.roots.push_back(s);
            s += p.span[s];
        } else {
            out.above.push_back(s);
            ++s;
        }
    }
    std::stable_sort(out.roots.begin(), out.roots.end(), [&](uint32_t x, uint32_t y) {
        return tree.nodes[p.order[x]].descendants > tree.nodes[p.order[y]].descendants;
    });
    return out;
}

// Every folder fingerprinted, children before parents; the grouped files each worker met.
std::vector<Grouped> print_all(const Schedule& plan, const WorkArray<uint32_t>& span, const FolderPrinter& printer,
                               const std::atomic<bool>* cancel) {
    std::atomic<size_t> next{0};
    const auto workers = static_cast<size_t>(tbb::this_task_arena::max_concurrency());
    std::vector<Grouped> grouped(workers + 1);
    const std::vector<uint32_t>& roots = plan.roots;
    tbb::parallel_for(size_t{0}, workers, [&](size_t w) {
        std::vector<FolderEntry> entries;
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < roots.size();) {
            if (cancel && dupes::cancelled(*cancel)) return;
            for (uint32_t s = roots[i] + span[roots[i]]; s-- > roots[i];) printer.print(s, entries, grouped[w]);
        }
    });
    std::vector<FolderEntry> entries;
    for (auto it = plan.above.rbegin(); it != plan.above.rend(); ++it) {
        if (cancel && dupes::cancelled(*cancel)) break;
        printer.print(*it, entries, grouped[workers]);
    }
    return grouped;
}

void merge_grouped(const std::vector<Grouped>& grouped, Grouped& out) {
    size_t total = 0;
    for (const Grouped& g : grouped) total += g.size();
    out.reserve(total);
    for (const Grouped& g : grouped) out.insert(out.end(), g.begin(), g.end());
    std::sort(out.begin(), out.end());
}

}  // namespace

U128 dupes::first16(const uint8_t* digest) { return U128{get_le(digest), get_le(digest + 8)}; }

U128 hash_entries(const Tree& tree, std::span<FolderEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [&](const FolderEntry& x, const FolderEntry& y) { return tree.name(x.node) < tree.name(y.node); });
    blake3_hasher h;
    blake3_hasher_init(&h);
    // Entries are a few dozen bytes: gathered into one buffer, BLAKE3 gets whole blocks and chunks.
    uint8_t buf[4096];
    size_t used = 0;
    auto put = [&](const void* data, size_t len) {
        if (used + len > sizeof buf) {
            blake3_hasher_update(&h, buf, used);
            used = 0;
        }
        if (len > sizeof buf) {
            blake3_hasher_update(&h, data, len);
            return;
        }
        std::memcpy(buf + used, data, len);
        used += len;
    };
    for (const FolderEntry& e : entries) {
        std::string_view name = tree.name(e.node);
        uint8_t head[5] = {e.kind, 0, 0, 0, 0};
        auto len = static_cast<uint32_t>(name.size());
        for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<uint8_t>(len >> (8 * i));
        put(head, sizeof head);
        put(name.data(), name.size());
        uint8_t value[16];
        put_le(value, e.value.lo);
        put_le(value + 8, e.value.hi);
        put(value, sizeof value);
    }
    if (used) blake3_hasher_update(&h, buf, used);
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&h, out, sizeof out);
    return dupes::first16(out);
}

Pass1 pass1(const Tree& tree, const DupeOptions& options, const std::optional<GlobSet>& ignore,
            std::span<const uint32_t> group_of, const std::atomic<bool>* cancel) {
    Pass1 p;
    if (tree.nodes.empty()) return p;
    const SubtreeCut cut(tree);
    static_cast<FolderOrder&>(p) = number_folders(tree, cut, [&](size_t folders) {
        p.fingerprint = WorkArray<U128>(folders);
        p.taint = WorkArray<uint8_t>(folders);
        p.counted = WorkArray<uint64_t>(folders);
        return std::vector<PageFill>{{p.fingerprint.data(), p.fingerprint.bytes(), 0},
                                     {p.taint.data(), p.taint.bytes(), 0},
                                     {p.counted.data(), p.counted.bytes(), 0}};
    });
    const FolderPrinter printer(tree, options, ignore, group_of, p);
    merge_grouped(print_all(schedule(tree, p, cut), p.span, printer, cancel), p.grouped);
    return p;
}

}  // namespace qorv
