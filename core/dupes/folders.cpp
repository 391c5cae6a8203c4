/*
 * Finds folders with equal content and pairs of folders that share much of it. A folder's
 * fingerprint is built from its children's, so folders are numbered parents first and worked on
 * from the last slot back. Groups of equal fingerprints that rest on small files or links are
 * settled by reading those from disk; pairs are first estimated from the folders directly holding
 * the copies, then rated exactly. The shared state is Pass1, whose arrays are indexed by slot: the
 * exact check adds bits to its taint bytes and overwrites fingerprints, while the pair search only
 * reads it. find_folders runs the steps in the order they depend on each other.
 */
#include "core/dupes/folders.h"

#include <blake3.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "core/dupes/files.h"
#include "core/fs.h"
#include "core/risk.h"

namespace qorv {
namespace {

// Working bits of the exact check, beside the taint bits of the same byte.
constexpr uint8_t IN_CHECK = 0x10;     // member of a group that needs the exact check
// Keeps a nested check folder from being walked twice: the walk for the exact check starts only at
// IN_CHECK folders without this bit and reaches the others from above.
constexpr uint8_t UNDER_CHECK = 0x20;  // some ancestor is IN_CHECK
// Set only once every child that counts has an exact value, so a folder without it also fails its
// ancestors.
constexpr uint8_t EXACT_OK = 0x40;     // fingerprint holds the exact digest of this node
// BIG_ENOUGH is left out because it depends on the folder's own allocated bytes, not on what a
// child reports.
constexpr uint8_t INHERITED = TAINT_NO_MATCH | TAINT_PROVISIONAL | HAS_CONTENT;

constexpr uint8_t K_DIR = static_cast<uint8_t>(Kind::Dir);
constexpr uint8_t K_FILE = static_cast<uint8_t>(Kind::File);
constexpr uint8_t K_LINK = static_cast<uint8_t>(Kind::Symlink);
constexpr uint8_t K_OTHER = static_cast<uint8_t>(Kind::Other);

// Relaxed order is enough: the flag is only polled to stop early, and no other data is read on the
// strength of it.
bool cancelled(const std::atomic<bool>& c) { return c.load(std::memory_order_relaxed); }

// Writes byte by byte, so the hashed bytes do not depend on the machine's byte order.
void put_le(uint8_t* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Starts at the highest byte and shifts it up, undoing put_le: the bytes 01 02 followed by six
// zeros give 0x0201.
uint64_t get_le(const uint8_t* in) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

U128 first16(const uint8_t* digest) { return U128{get_le(digest), get_le(digest + 8)}; }

bool is_ignored(const std::optional<GlobSet>& ignore, const Tree& tree, NodeId n) {
    return ignore && ignore->matches(tree.name(n));
}

// Hashes the text of the link, not what it points to. An empty result means the link could not be
// read, which later fails the folder holding it.
std::optional<U128> link_digest(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t r = ::readlink(path.c_str(), target.data(), target.size());
        if (r < 0) return std::nullopt;
        // readlink cuts a long target without an error, so a result that fills the buffer may be
        // incomplete. A target of exactly 256 bytes is therefore read again with room for 512.
        if (static_cast<size_t>(r) < target.size()) {
            target.resize(static_cast<size_t>(r));
            break;
        }
        target.resize(target.size() * 2);
    }
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, target.data(), target.size());
    blake3_hasher_finalize(&h, out, sizeof out);
    return first16(out);
}

// Puts the smaller node in the high half, so both orders of a pair give one key: (7, 3) and (3, 7)
// both become 0x0000000300000007. Sorted keys run by the smaller node, then the larger.
uint64_t pair_key(NodeId a, NodeId b) {
    if (a > b) std::swap(a, b);
    return (uint64_t{a} << 32) | b;
}
NodeId key_a(uint64_t k) { return static_cast<NodeId>(k >> 32); }
NodeId key_b(uint64_t k) { return static_cast<NodeId>(k); }

// The temporary takes over the old storage and frees it as the statement ends, leaving the
// container empty but usable.
template <class Map>
void release(Map& m) {
    Map{}.swap(m);
}

// One memory range and the value each of its bytes gets; 0xFF thus makes every 32-bit entry
// 0xFFFFFFFF.
struct Fill {
    void* at;
    size_t bytes;
    int byte;
};

// Maps the ranges in and writes them once on the calling pool, a slice per task: one thread faulting
// fresh pages in costs far more than the work that then uses them.
void fill_on_pool(std::initializer_list<Fill> ranges) {
    constexpr size_t SLICE = 256 * 1024;
    std::vector<Fill> slices;
    // A range of 600 KiB becomes slices of 256, 256 and 88 KiB; an empty range adds none.
    for (const Fill& r : ranges)
        for (size_t off = 0; off < r.bytes; off += SLICE)
            slices.push_back({static_cast<char*>(r.at) + off, std::min(SLICE, r.bytes - off), r.byte});
    tbb::parallel_for(tbb::blocked_range<size_t>(0, slices.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            populate_pages(slices[i].at, slices[i].bytes);
            std::memset(slices[i].at, slices[i].byte, slices[i].bytes);
        }
    });
}

}  // namespace

// Reorders the caller's entries. Sorting by name makes the result independent of the order in
// which the tree lists the children. The folder's own name is not hashed, so copies under
// different names still match, and all empty lists give the same value.
U128 hash_entries(const Tree& tree, std::span<FolderEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [&](const FolderEntry& x, const FolderEntry& y) { return tree.name(x.node) < tree.name(y.node); });
    blake3_hasher h;
    blake3_hasher_init(&h);
    // Entries are a few dozen bytes: gathered into one buffer, BLAKE3 gets whole blocks and chunks.
    uint8_t buf[4096];
    size_t used = 0;
    // Flushes before a piece that would not fit, then copies it in; a piece larger than the whole
    // buffer goes straight to the hasher after that flush, so the byte order is kept. With 4090
    // bytes used, a 5-byte head still fits, and a 10-byte name after it first sends out 4095
    // bytes.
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
        // The length in front of the name marks where the name ends and the value begins, so
        // different entry lists cannot run together into the same bytes. A name of 300 bytes is
        // written as 2C 01 00 00.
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
    return first16(out);
}

// Works in three steps: number the folders in pre-order, count the folders in each subtree, then
// fingerprint from the deepest slots up. Node 0 is taken as the root folder, and group_of must
// have an entry for each node. An empty tree gives empty arrays.
Pass1 pass1(const Tree& tree, const DupeOptions& options, const std::optional<GlobSet>& ignore,
            std::span<const uint32_t> group_of, const std::atomic<bool>* cancel) {
    const size_t n = tree.nodes.size();
    Pass1 p;
    if (n == 0) return p;

    // The arrays are fresh memory, mapped in and first written on the pool (in slices, a task each)
    // while other work goes on, so that neither the walk nor the fingerprints fault pages in one by one.
    tbb::task_group mapping;
    p.slot = WorkArray<uint32_t>(n);
    // Runs in the background while the tree is cut into pieces. The 0xFF bytes leave 0xFFFFFFFF in
    // the entries of nodes that get no slot. The task holds references to p's arrays, so it must
    // be waited for before slot is written.
    mapping.run([&] { fill_on_pool({{p.slot.data(), p.slot.bytes(), 0xFF}}); });

    // The walk in two levels, so that its subtrees are walked in parallel. The folders near the top go
    // into `pieces` in the order a single walk would number them, each subtree of bounded size in one
    // piece in its place; once every piece has counted its folders, it numbers them from its first slot.
    // The numbering is exactly that of the single walk: a walk takes a subtree whole once it enters it.
    const size_t tasks = static_cast<size_t>(tbb::this_task_arena::max_concurrency()) * 16;
    // Aims at 16 pieces of work per thread, but never cuts finer than 1024 nodes. With 8 threads,
    // 1,280,000 descendants give a bound of 10,000, while 50,000 would give 390 and so use 1024.
    const uint64_t most = std::max<uint64_t>(tree.nodes[0].descendants / tasks, 1024);
    // The second test disregards direct children: 100,000 descendants of which 99,500 are direct
    // leave 500, so the folder is not split, as splitting could not spread its own entries. The
    // min keeps the unsigned subtraction from wrapping.
    auto small = [&](const Node& fn) {
        return fn.descendants <= most || fn.descendants - std::min(fn.descendants, fn.child_count) <= most;
    };
    // A stretch of the final numbering, slots first to first + count - 1. Here `up` is an index
    // into pieces, not a slot.
    struct Piece {
        NodeId f;
        uint16_t depth;
        bool whole;          // the folder's subtree, else the folder alone
        uint32_t up;         // the piece of the parent folder
        uint32_t first = 0;  // slot of f
        uint32_t count = 1;  // slots taken
    };
    // A folder waiting to be visited. `up` is the parent's piece index while the tree is being
    // cut, but the parent's slot inside walk.
    struct Open {
        NodeId f;
        uint16_t depth;
        uint32_t up;
    };
    // Stops at 65535 instead of wrapping to 0, which would make the deepest folders look like the
    // root.
    auto deeper = [](uint16_t d) -> uint16_t { return d == UINT16_MAX ? d : static_cast<uint16_t>(d + 1); };
    std::vector<Piece> pieces;
    std::vector<Open> stack{{0, 0, 0}};
    // Folders are numbered when popped, not when pushed, and children are popped last first. walk
    // below must keep the same order, or the pieces put together would not form one pre-order.
    while (!stack.empty()) {
        const Open o = stack.back();
        stack.pop_back();
        const auto at = static_cast<uint32_t>(pieces.size());
        // Node 0 is split whatever its size, so its child folders become separate pieces even in a
        // small tree.
        const bool whole = o.f != 0 && small(tree.nodes[o.f]);
        pieces.push_back({o.f, o.depth, whole, o.up});
        if (whole) continue;
        tree.for_each_child(o.f, [&](NodeId c) {
            if (tree.nodes[c].is_dir()) stack.push_back({c, deeper(o.depth), at});
        });
    }
    // The walk of one piece's subtree: put(slot, open) for each folder, the piece's own first.
    auto walk = [&](const Piece& pc, uint32_t up, std::vector<Open>& st, auto&& put) {
        // A slot is taken as a folder is popped, and its child folders go on top of its waiting
        // siblings, so the whole subtree is numbered before the next sibling. This is what makes
        // each subtree one unbroken run of slots.
        uint32_t next = pc.first;
        st.assign(1, {pc.f, pc.depth, up});
        while (!st.empty()) {
            const Open o = st.back();
            st.pop_back();
            const uint32_t s = next++;
            put(s, o);
            tree.for_each_child(o.f, [&](NodeId c) {
                if (tree.nodes[c].is_dir()) st.push_back({c, deeper(o.depth), s});
            });
        }
        // The number of folders visited; the counting pass uses it as the size of the piece.
        return next - pc.first;
    };
    // One stack serves all pieces of a task. Bodies run at the same time, so each may write only
    // to its own piece and that piece's slots.
    auto each_piece = [&](auto&& body) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
            std::vector<Open> st;
            for (size_t i = r.begin(); i != r.end(); ++i) body(pieces[i], st);
        });
    };
    // First walk, for the counts only: first is still 0 and the parent slot passed is a dummy,
    // since nothing is stored. Pieces of a single folder keep the count of 1.
    each_piece([&](Piece& pc, std::vector<Open>& st) {
        if (pc.whole) pc.count = walk(pc, 0, st, [](uint32_t, const Open&) {});
    });
    size_t folders = 0;
    // Running sum over the pieces in walk order: counts of 1, 40, 1 and 7 give first slots 0, 1,
    // 41 and 42, and 49 folders in all.
    for (Piece& pc : pieces) {
        pc.first = static_cast<uint32_t>(folders);
        folders += pc.count;
    }

    WorkArray<uint32_t> up(folders);  // per slot: the parent folder's slot
    p.order = WorkArray<NodeId>(folders);
    p.depth = WorkArray<uint16_t>(folders);
    p.span = WorkArray<uint32_t>(folders);
    p.fingerprint = WorkArray<U128>(folders);
    p.taint = WorkArray<uint8_t>(folders);
    p.counted = WorkArray<uint64_t>(folders);
    fill_on_pool({{p.order.data(), p.order.bytes(), 0},
                  {p.depth.data(), p.depth.bytes(), 0},
                  {up.data(), up.bytes(), 0}});
    // The second walk writes into slot, so the background fill must be over, or it could overwrite
    // slots already assigned.
    mapping.wait();
    // The second walk does not touch these four arrays, so they can be filled while it runs. They
    // must be zero afterwards: span is summed up in place, and a folder that cannot match keeps
    // its zero fingerprint.
    mapping.run([&] {
        fill_on_pool({{p.span.data(), p.span.bytes(), 0},
                      {p.fingerprint.data(), p.fingerprint.bytes(), 0},
                      {p.taint.data(), p.taint.bytes(), 0},
                      {p.counted.data(), p.counted.bytes(), 0}});
    });
    // Second walk, now storing. The slot ranges of the pieces do not overlap and each folder
    // belongs to one piece, so no locking is needed.
    each_piece([&](const Piece& pc, std::vector<Open>& st) {
        auto put = [&](uint32_t s, const Open& o) {
            p.slot[o.f] = s;
            p.order[s] = o.f;
            p.depth[s] = o.depth;
            up[s] = o.up;
        };
        // A piece that has child pieces is a single folder, so its first slot is the parent's
        // slot. Node 0 is given itself.
        const uint32_t parent = pc.f == 0 ? 0 : pieces[pc.up].first;
        if (pc.whole)
            walk(pc, parent, st, put);
        else
            put(pc.first, {pc.f, pc.depth, parent});  // its child folders are pieces of their own
    });
    release(pieces);
    release(stack);
    mapping.wait();

    // Folders in each subtree: a folder's slot is above its parent's, so it is complete when reached.
    for (size_t s = folders; s-- > 1;) {
        // By now the entry holds the sum of the folder's child subtrees; adding one for the folder
        // itself completes it before it goes to the parent. For a chain of three folders the
        // entries end as 3, 2 and 1.
        p.span[s] += 1;
        p.span[up[s]] += p.span[s];
    }
    // The root is finished apart because it has no parent to pass its count to.
    p.span[0] += 1;
    up = {};

    const uint64_t min = options.hash_min_size;
    // One folder from its children's results; writes only the folder's own entries of the arrays.
    using Grouped = std::vector<std::pair<uint32_t, uint32_t>>;
    // Needs the results of all child folders, so it must run after them. entries is scratch space
    // reused between calls; grouped belongs to the calling worker.
    auto one = [&](uint32_t slot, std::vector<FolderEntry>& entries, Grouped& grouped) {
        const NodeId f = p.order[slot];
        const Node& fn = tree.nodes[f];
        uint8_t taint = (fn.flags & (UNREADABLE | OTHER_DEVICE | ALREADY_SEEN)) ? TAINT_NO_MATCH : 0;
        uint64_t counted = 0;
        entries.clear();
        tree.for_each_child(f, [&](NodeId c) {
            const Node& cn = tree.nodes[c];
            // Keyed by the slot of the holding folder, so that after the final sort the grouped
            // files of a subtree lie side by side for multiset.
            if (cn.kind != K_DIR && group_of[c] != NO_NODE) grouped.emplace_back(slot, group_of[c]);
            switch (cn.kind) {
                case K_DIR: {
                    // A child that cannot match has a zero fingerprint here. It does no harm,
                    // because the inherited taint keeps this folder from being hashed.
                    const uint32_t cs = p.slot[c];
                    counted += p.counted[cs];
                    entries.push_back({c, K_DIR, p.fingerprint[cs]});
                    taint |= p.taint[cs] & INHERITED;
                    return;
                }
                case K_FILE: {
                    // An ignored file adds no entry, no bytes and no content bit, so folders that
                    // differ only in ignored files still match.
                    if (is_ignored(ignore, tree, c)) return;
                    taint |= HAS_CONTENT;
                    const uint64_t size = cn.apparent_bytes;
                    // The bytes still count in the similarity, but such a file has no usable
                    // value, so the folder cannot be matched.
                    if (cn.flags & (UNREADABLE | HARDLINK_COUNTED)) {
                        if (size >= min) counted += size;
                        taint |= TAINT_NO_MATCH;
                    } else if (size < min) {
                        // Only the size stands for the content: two different 100-byte files of
                        // the same name look equal here, which is why the taint asks for the exact
                        // check. The tag keeps a size of 7 apart from file group 7.
                        entries.push_back({c, K_FILE, U128{size, SIZE_TAG}});
                        taint |= TAINT_PROVISIONAL;
                    } else if (group_of[c] != NO_NODE) {
                        counted += size;
                        // Files of one group share their content, so the group's index can stand
                        // for it without another read.
                        entries.push_back({c, K_FILE, U128{group_of[c], GROUP_TAG}});
                    } else {
                        // A file of this size without a group has no twin, so no folder holding it
                        // can have an identical copy.
                        counted += size;
                        taint |= TAINT_NO_MATCH;
                    }
                    return;
                }
                case K_LINK:
                    taint |= HAS_CONTENT | TAINT_PROVISIONAL;
                    // The target is not read yet: for now links match by name alone, and the exact
                    // check compares the targets.
                    entries.push_back({c, K_LINK, U128{}});
                    return;
                default:
                    taint |= HAS_CONTENT | TAINT_NO_MATCH;
                    return;
            }
        });
        p.counted[slot] = counted;
        if (!(taint & TAINT_NO_MATCH)) p.fingerprint[slot] = hash_entries(tree, entries);
        if (fn.disk_bytes >= options.min_folder_size) taint |= BIG_ENOUGH;
        p.taint[slot] = taint;
    };

    // A folder needs only the folders below it, and in pre-order every subtree is one run of slots.
    // So the tree is cut into subtrees of bounded work, each done by one task from its last slot back,
    // and the few folders above the cut follow in reverse pre-order: one wait for the pool however
    // deep the tree (a wait per depth cost more than the work on a busy machine). A folder whose own
    // entries are most of its subtree (60,000 mails in one folder) is a task of its own; the largest
    // tasks start first.
    const WorkArray<uint32_t>& span = p.span;
    std::vector<uint32_t> roots, above;
    for (uint32_t s = 0; s < folders;) {
        const Node& fn = tree.nodes[p.order[s]];
        if (small(fn)) {
            roots.push_back(s);
            // The subtree ends at s + span[s] - 1, so this lands on the next folder outside it.
            s += span[s];
        } else {
            above.push_back(s);
            ++s;
        }
    }
    std::stable_sort(roots.begin(), roots.end(), [&](uint32_t x, uint32_t y) {
        return tree.nodes[p.order[x]].descendants > tree.nodes[p.order[y]].descendants;
    });
    // Hands each subtree to exactly one worker, whichever is free. Relaxed order is enough, since
    // the end of parallel_for makes the workers' results visible to the code after it.
    std::atomic<size_t> next{0};
    const auto workers = static_cast<size_t>(tbb::this_task_arena::max_concurrency());
    // One list per worker, so none needs a lock, and a last one for the folders above the cut.
    std::vector<Grouped> grouped(workers + 1);
    tbb::parallel_for(size_t{0}, workers, [&](size_t w) {
        std::vector<FolderEntry> entries;
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < roots.size();) {
            if (cancel && cancelled(*cancel)) return;
            // Runs from the last slot down to the root of the subtree: slot 10 with a span of 4 is
            // done as 13, 12, 11, 10.
            for (uint32_t s = roots[i] + span[roots[i]]; s-- > roots[i];) one(s, entries, grouped[w]);
        }
    });
    std::vector<FolderEntry> entries;
    // Child folders of these are either in a subtree already done or later in `above`, so going
    // backwards finds each of them finished.
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        if (cancel && cancelled(*cancel)) break;
        one(*it, entries, grouped[workers]);
    }
    size_t total = 0;
    for (const Grouped& g : grouped) total += g.size();
    p.grouped.reserve(total);
    for (const Grouped& g : grouped) p.grouped.insert(p.grouped.end(), g.begin(), g.end());
    // Removes the chance order in which workers met the files and gives multiset the order its
    // binary searches need.
    std::sort(p.grouped.begin(), p.grouped.end());
    return p;
}

// Groups equal fingerprints, then confirms the groups that rest on sizes or link names by reading
// the files and links concerned. It changes pass: check bits are added to the taint bytes, and
// confirmed folders get an exact digest in place of their fingerprint.
JobResult<std::vector<std::vector<NodeId>>> identical_groups(const Tree& tree, const DupeOptions& options,
                                                             const std::optional<GlobSet>& ignore,
                                                             std::span<const uint32_t> group_of, Pass1& pass,
                                                             const std::atomic<bool>& cancel, DupeCounters& counters) {
    std::vector<std::vector<NodeId>> groups;
    {
        std::vector<std::pair<U128, NodeId>> cands;
        for (uint32_t s = 1; s < pass.order.size(); ++s) {  // slot 0 is node 0
            uint8_t t = pass.taint[s];
            if (!(t & TAINT_NO_MATCH) && (t & BIG_ENOUGH) && (t & HAS_CONTENT))
                cands.emplace_back(pass.fingerprint[s], pass.order[s]);
        }
        // Brings equal fingerprints together with their nodes ascending, so the first member of a
        // group is its lowest node; maximal_groups relies on that.
        std::sort(cands.begin(), cands.end());
        for (size_t i = 0; i < cands.size();) {
            size_t j = i + 1;
            while (j < cands.size() && cands[j].first == cands[i].first) ++j;
            if (j - i >= 2) {
                auto& g = groups.emplace_back();
                for (size_t k = i; k < j; ++k) g.push_back(cands[k].second);
            }
            i = j;
        }
    }

    bool any_check = false;
    for (const auto& g : groups) {
        bool prov = std::any_of(g.begin(), g.end(), [&](NodeId m) { return pass.taint_of(m) & TAINT_PROVISIONAL; });
        if (!prov) continue;
        any_check = true;
        // The whole group is marked, since an exact digest can only be compared with other exact
        // digests.
        for (NodeId m : g) pass.taint[pass.slot[m]] |= IN_CHECK;
    }
    // Groups made of grouped files alone are already settled by the file hashes, so nothing is
    // read from disk.
    if (!any_check) return groups;

    // Pre-order: a folder comes before its child folders, so the "below a check folder" bit flows down.
    for (uint32_t s = 0; s < pass.order.size(); ++s) {
        if (!(pass.taint[s] & (IN_CHECK | UNDER_CHECK))) continue;
        tree.for_each_child(pass.order[s], [&](NodeId c) {
            if (tree.nodes[c].is_dir()) pass.taint[pass.slot[c]] |= UNDER_CHECK;
        });
    }

    struct ExactItem {
        NodeId node;
        Kind kind;
        uint64_t size;
    };
    std::vector<ExactItem> items;
    // A folder is added before any folder below it, so reading the list backwards visits children
    // first.
    std::vector<NodeId> visited;
    uint64_t bytes_total = 0;
    std::vector<NodeId> stack;
    for (uint32_t s = 0; s < pass.order.size(); ++s) {
        // Starts only at the topmost check folders. Starting at nested ones too would list and
        // read their files twice.
        if ((pass.taint[s] & (IN_CHECK | UNDER_CHECK)) != IN_CHECK) continue;
        stack.push_back(pass.order[s]);
        while (!stack.empty()) {
            NodeId f = stack.back();
            stack.pop_back();
            visited.push_back(f);
            tree.for_each_child(f, [&](NodeId c) {
                const Node& cn = tree.nodes[c];
                if (cn.kind == K_DIR) {
                    stack.push_back(c);
                } else if (cn.kind == K_LINK) {
                    items.push_back({c, Kind::Symlink, cn.apparent_bytes});
                    bytes_total += cn.apparent_bytes;
                } else if (cn.kind == K_FILE && !(cn.flags & (UNREADABLE | HARDLINK_COUNTED)) &&
                           cn.apparent_bytes < options.hash_min_size && !is_ignored(ignore, tree, c)) {
                    // Only files below hash_min_size are read; the larger ones are already
                    // compared by their file group.
                    items.push_back({c, Kind::File, cn.apparent_bytes});
                    bytes_total += cn.apparent_bytes;
                }
            });
        }
    }

    counters.enter(DupePhase::Folders, items.size(), bytes_total);
    // Each item writes only its own result.
    std::vector<std::optional<U128>> results(items.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, items.size(), 16), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            // Items passed over keep an empty result, just like failed reads. The check after the
            // loop must therefore come before the results are used.
            if (cancelled(cancel)) return;
            const ExactItem& it = items[i];
            std::string path = tree.path(it.node);
            std::optional<U128> d;
            if (it.kind == Kind::Symlink) {
                d = link_digest(path);
            } else {
                // The scanned size goes into the hash, and a file of up to 32 KiB whose length has
                // changed since fails. A failure leaves d empty, though the item still counts as
                // done.
                auto h = partial_hash(path, it.size);
                if (h) {
                    d = first16(h->hash.data());
                    counters.bytes_done.fetch_add(h->bytes, std::memory_order_relaxed);
                    counters.bytes_read.fetch_add(h->bytes, std::memory_order_relaxed);
                }
            }
            results[i] = d;
            counters.done.fetch_add(1, std::memory_order_relaxed);
        }
    });
    if (cancelled(cancel)) return Err{JobError::Cancelled};
    std::unordered_map<NodeId, U128> digest;  // items read successfully
    digest.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (results[i]) digest.emplace(items[i].node, *results[i]);
    release(items);
    release(results);
    // Returns false when the item could not be read, which makes its folder fail.
    auto item_entry = [&](NodeId c, uint8_t kind, std::vector<FolderEntry>& entries) {
        auto it = digest.find(c);
        if (it == digest.end()) return false;
        entries.push_back({c, kind, it->second});
        return true;
    };

    std::vector<FolderEntry> entries;
    // Rebuilds the entries by the rules of pass1, with digests in place of sizes and of the empty
    // link values. Children come first, so a child's exact digest is ready when its parent needs
    // it.
    for (auto it = visited.rbegin(); it != visited.rend(); ++it) {
        NodeId f = *it;
        const uint32_t fs = pass.slot[f];
        bool bad = pass.taint[fs] & TAINT_NO_MATCH;
        entries.clear();
        tree.for_each_child(f, [&](NodeId c) {
            // The callback cannot end the iteration, so after a failure it skips the remaining
            // children. This also lets the cases below assign bad without losing an earlier
            // failure.
            if (bad) return;
            const Node& cn = tree.nodes[c];
            switch (cn.kind) {
                case K_FILE:
                    if (is_ignored(ignore, tree, c)) return;
                    if (cn.flags & (UNREADABLE | HARDLINK_COUNTED)) {
                        bad = true;
                    } else if (cn.apparent_bytes < options.hash_min_size) {
                        bad = !item_entry(c, K_FILE, entries);
                    } else if (group_of[c] != NO_NODE) {
                        entries.push_back({c, K_FILE, U128{group_of[c], GROUP_TAG}});
                    } else {
                        bad = true;
                    }
                    return;
                case K_LINK:
                    bad = !item_entry(c, K_LINK, entries);
                    return;
                case K_DIR: {
                    const uint32_t cs = pass.slot[c];
                    // Without the bit the child's fingerprint is still the one from pass1, which
                    // says nothing certain about the content, so it must not enter an exact
                    // digest.
                    if (pass.taint[cs] & EXACT_OK)
                        entries.push_back({c, K_DIR, pass.fingerprint[cs]});
                    else
                        bad = true;
                    return;
                }
                default:
                    bad = true;
                    return;
            }
        });
        // The folder stays without EXACT_OK and so drops out of its group, as do its ancestors
        // under check.
        if (bad) continue;
        pass.fingerprint[fs] = hash_entries(tree, entries);
        pass.taint[fs] |= EXACT_OK;
    }
    release(visited);

    std::vector<std::vector<NodeId>> out;
    std::vector<std::pair<U128, NodeId>> split;
    for (auto& g : groups) {
        if (!std::any_of(g.begin(), g.end(), [&](NodeId m) { return pass.taint_of(m) & IN_CHECK; })) {
            out.push_back(std::move(g));
            continue;
        }
        split.clear();
        // Members that failed are left out and the rest are split by exact digest. Of five
        // members, one unreadable and the others with digests X, X, X and Y, only the three with X
        // remain a group.
        for (NodeId m : g)
            if (pass.taint_of(m) & EXACT_OK) split.emplace_back(pass.fingerprint[pass.slot[m]], m);
        std::sort(split.begin(), split.end());
        for (size_t i = 0; i < split.size();) {
            size_t j = i + 1;
            while (j < split.size() && split[j].first == split[i].first) ++j;
            if (j - i >= 2) {
                auto& sub = out.emplace_back();
                for (size_t k = i; k < j; ++k) sub.push_back(split[k].second);
            }
            i = j;
        }
    }
    return out;
}

// A folder is in at most one group, so the sorted list has one entry per folder and
// identical_index can find it by binary search.
IdenticalOf make_identical_of(const std::vector<std::vector<NodeId>>& groups) {
    IdenticalOf of;
    for (uint32_t g = 0; g < groups.size(); ++g)
        for (NodeId m : groups[g]) of.emplace_back(m, g);
    std::sort(of.begin(), of.end());
    return of;
}

// The list must be sorted by node, as make_identical_of leaves it. A folder in no group gives an
// empty result.
std::optional<uint32_t> identical_index(const IdenticalOf& of, NodeId node) {
    auto it = std::lower_bound(of.begin(), of.end(), node,
                               [](const std::pair<NodeId, uint32_t>& e, NodeId v) { return e.first < v; });
    if (it == of.end() || it->first != node) return std::nullopt;
    return it->second;
}

// Leaves out groups that merely follow from identical parents, then ranks the members of the
// others and orders the groups by what they would save.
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
        // If the first parent is in no identical group, the group cannot be implied and the
        // costlier tests are skipped.
        std::optional<uint32_t> pg = identical_index(identical_of, parents[0]);
        bool implied = false;
        if (pg) {
            implied = std::all_of(parents.begin(), parents.end(),
                                  [&](NodeId p) { return identical_index(identical_of, p) == pg; });
            std::sort(parents.begin(), parents.end());
            // The parents must also differ. If a and b are identical and each holds the equal
            // folders x and y, the parents are a, a, b, b: the copies within one parent do not
            // follow from the parents' group, so the group is kept.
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
        // The paths were built once beforehand, so the comparisons need not rebuild them.
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) {
            if (x.m.cls != y.m.cls) return x.m.cls < y.m.cls;
            return dupes::path_less(x.path, y.path);
        });
        FolderGroup fg;
        for (auto& r : ranked) fg.members.push_back(r.m);
        // The figures are those of the lowest node, not of the member ranked first. Members can
        // differ in ignored files, so one of them has to stand for the group.
        const Node& low = tree.nodes[g[0]];
        fg.disk_size = low.disk_bytes;
        fg.size = low.apparent_bytes;
        fg.entries = low.descendants;
        out.push_back(std::move(fg));
    }
    // Equal savings fall back to the first member's node, so the order stays the same from run to
    // run.
    std::stable_sort(out.begin(), out.end(), [](const FolderGroup& x, const FolderGroup& y) {
        if (x.savings() != y.savings()) return x.savings() > y.savings();
        return x.members[0].node < y.members[0].node;
    });
    return out;
}

// Rejects the root, a folder paired with itself, and a folder paired with one of its ancestors,
// which would share everything below it. Both nodes must be folders with a slot, as their depths
// are looked up.
bool valid_pair(const Tree& tree, const Pass1& pass, NodeId a, NodeId b) {
    if (a == 0 || b == 0 || a == b) return false;
    uint16_t da = pass.depth_of(a), db = pass.depth_of(b);
    if (da == db) return true;
    NodeId deep = da > db ? a : b, high = da > db ? b : a;
    // Climbs from the deeper folder to the level of the other: for depths 5 and 3 it takes two
    // steps, and the pair is nested exactly if it arrives at the other folder.
    for (unsigned steps = da > db ? da - db : db - da; steps > 0; --steps) {
        deep = tree.nodes[deep].parent;
        if (deep == NO_NODE) return true;
    }
    return deep != high;
}

namespace {

// Group indices of the files below a folder, sorted: in the walk's list of grouped files they are the
// run of the folder's slots.
void multiset(const Pass1& pass, NodeId root, std::vector<uint32_t>& out) {
    using Entry = std::pair<uint32_t, uint32_t>;
    const uint32_t s = pass.slot[root];
    // The zero group index sorts before any other entry of a slot, so the run covers whole slots:
    // slot 10 with a span of 4 takes the entries of slots 10 to 13.
    auto lo = std::lower_bound(pass.grouped.begin(), pass.grouped.end(), Entry{s, 0});
    auto hi = std::lower_bound(lo, pass.grouped.end(), Entry{s + pass.span[s], 0});
    out.clear();
    for (auto it = lo; it != hi; ++it) out.push_back(it->second);
    // The run is ordered by slot first, so the group indices need their own sort for shared_of.
    // Repeated indices stay, as they count the copies.
    std::sort(out.begin(), out.end());
}

// Sum over file groups of min(copies in ma, copies in mb) x the group's file size.
uint64_t shared_of(const std::vector<FileGroup>& groups, const std::vector<uint32_t>& ma,
                   const std::vector<uint32_t>& mb) {
    // Steps through both sorted lists together. With ma = 2, 2, 2, 5 and mb = 2, 2, 7, only group
    // 2 is in both; at a size of 100 it adds min(3, 2) x 100 = 200.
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

}  // namespace

// Shared bytes over the bytes of both folders with the shared part counted once: 100 and 80 with
// 60 shared give 60 / 120 = 0.5. shared must not exceed the sum of the two, or the unsigned
// subtraction wraps. Two folders without counted bytes give 0.
double similarity(uint64_t shared, uint64_t counted_a, uint64_t counted_b) {
    uint64_t d = counted_a + counted_b - shared;
    return d == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(d);
}

// Estimates the shared bytes of pairs cheaply, rates the promising ones exactly, then climbs from
// each good pair to its parents until no new pair turns up. Only pairs at or above the floor are
// returned.
JobResult<std::vector<SimilarPair>> similar_pairs(const Tree& tree, const DupeOptions& options,
                                                  const std::vector<FileGroup>& groups,
                                                  const Pass1& pass, const IdenticalOf& identical_of,
                                                  const std::atomic<bool>& cancel, DupeCounters& counters) {
    const double floor = options.similarity_floor;
    std::unordered_map<uint64_t, uint64_t> estimates;
    {
        std::vector<std::pair<NodeId, uint32_t>> parents;
        for (const FileGroup& g : groups) {
            // The pairs grow with the square of the members, so large groups propose none. Their
            // files still count when a pair found through other files is rated.
            if (g.members.size() > 32) continue;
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
            // Three copies in one folder and two in another can match only twice, so they add
            // twice the file size to that pair.
            for (size_t i = 0; i < parents.size(); ++i)
                for (size_t j = i + 1; j < parents.size(); ++j)
                    if (valid_pair(tree, pass, parents[i].first, parents[j].first))
                        estimates[pair_key(parents[i].first, parents[j].first)] +=
                            std::min(parents[i].second, parents[j].second) * g.size;
        }
    }
    if (cancelled(cancel)) return Err{JobError::Cancelled};

    auto depth_sum = [&](uint64_t k) { return size_t{pass.depth_of(key_a(k))} + pass.depth_of(key_b(k)); };
    {
        size_t top = 0;
        for (const auto& [k, e] : estimates) top = std::max(top, depth_sum(k));
        std::vector<std::vector<uint64_t>> buckets(estimates.empty() ? 0 : top + 1);
        for (const auto& [k, e] : estimates) buckets[depth_sum(k)].push_back(k);
        // Deepest pairs first. A parent pair normally has a depth sum smaller by 2, so everything
        // it receives from below has been added before it passes its own sum on.
        for (size_t s = buckets.size(); s-- > 0;) {
            // Saturated depths can put a parent pair into the bucket being taken: index, not iterators.
            for (size_t i = 0; i < buckets[s].size(); ++i) {
                // Key and estimate are copied, because the push below may move this very bucket's
                // storage.
                uint64_t k = buckets[s][i];
                uint64_t e = estimates[k];
                NodeId pa = tree.nodes[key_a(k)].parent, pb = tree.nodes[key_b(k)].parent;
                if (pa == NO_NODE || pb == NO_NODE || !valid_pair(tree, pass, pa, pb)) continue;
                // A pair seen for the first time is queued in its bucket; one already known only
                // gains bytes, so no pair is queued twice.
                auto [it, fresh] = estimates.try_emplace(pair_key(pa, pb), 0);
                it->second += e;
                if (fresh) buckets[depth_sum(it->first)].push_back(it->first);
            }
            release(buckets[s]);
        }
    }
    if (cancelled(cancel)) return Err{JobError::Cancelled};

    std::vector<uint64_t> list;
    for (const auto& [k, e] : estimates) {
        NodeId a = key_a(k), b = key_b(k);
        if (!(pass.taint_of(a) & BIG_ENOUGH) || !(pass.taint_of(b) & BIG_ENOUGH)) continue;
        uint64_t ca = pass.counted_of(a), cb = pass.counted_of(b);
        // The estimate can be too high: with copies in two subfolders of A and two of B, four
        // pairs add up to 4 copies where only 2 are shared. The cap also keeps the subtraction in
        // similarity from wrapping.
        uint64_t m = std::min({e, ca, cb});
        if (similarity(m, ca, cb) >= floor) list.push_back(k);
    }
    release(estimates);
    std::sort(list.begin(), list.end());

    struct Rated {
        double similarity = 0;
        uint64_t shared = 0;
    };
    // Keeps low ratings too, so a pair is not rated again in a later round and its children can
    // still look up its similarity.
    std::unordered_map<uint64_t, Rated> refined;
    std::vector<std::optional<Rated>> results;
    while (!list.empty()) {
        counters.enter(DupePhase::Similar, list.size(), 0);
        results.assign(list.size(), std::nullopt);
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
        if (cancelled(cancel)) return Err{JobError::Cancelled};
        for (size_t i = 0; i < list.size(); ++i)
            if (results[i]) refined.emplace(list[i], *results[i]);
        // Parents of earlier rounds' pairs were rated in the round after them; only this round adds new ones.
        std::vector<uint64_t> next;
        // A pair at or above the floor brings in its parents even if their estimate was too low
        // for the first list.
        for (size_t i = 0; i < list.size(); ++i) {
            if (!results[i] || !(results[i]->similarity >= floor)) continue;
            NodeId pa = tree.nodes[key_a(list[i])].parent, pb = tree.nodes[key_b(list[i])].parent;
            if (pa == NO_NODE || pb == NO_NODE || !valid_pair(tree, pass, pa, pb)) continue;
            uint64_t k = pair_key(pa, pb);
            if (!refined.contains(k)) next.push_back(k);
        }
        std::sort(next.begin(), next.end());
        // Several child pairs can lead to the same parent pair, which must be rated only once.
        next.erase(std::unique(next.begin(), next.end()), next.end());
        list.swap(next);
    }

    Classifier classifier(tree, options.rules);
    std::vector<SimilarPair> out;
    std::string pa_path, pb_path;
    for (const auto& [k, r] : refined) {
        NodeId a = key_a(k), b = key_b(k);
        if (!(r.similarity >= floor)) continue;
        auto ia = identical_index(identical_of, a);
        // Pairs from one identical group are already reported there. ia is tested first because
        // two empty results would compare equal.
        if (ia && ia == identical_index(identical_of, b)) continue;
        SimilarPair sp;
        sp.similarity = r.similarity;
        sp.shared = r.shared;
        NodeId pa = tree.nodes[a].parent, pb = tree.nodes[b].parent;
        if (pa != NO_NODE && pb != NO_NODE && valid_pair(tree, pass, pa, pb)) {
            auto it = refined.find(pair_key(pa, pb));
            if (it != refined.end()) sp.parent_similarity = it->second.similarity;
        }
        NodeId skip_a[] = {b}, skip_b[] = {a};
        CopyClass ca = classifier.embedded(a, skip_a) ? CopyClass::Embedded : CopyClass::Standalone;
        CopyClass cb = classifier.embedded(b, skip_b) ? CopyClass::Embedded : CopyClass::Standalone;
        // With different classes the standalone folder comes first; otherwise the path decides.
        // The classes are swapped along with the nodes so that they stay matched.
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
        out.push_back(sp);
    }
    // The pairs come out of a hash map in no set order, so ties are settled down to both nodes.
    std::sort(out.begin(), out.end(), [](const SimilarPair& x, const SimilarPair& y) {
        if (x.min_disk_size != y.min_disk_size) return x.min_disk_size > y.min_disk_size;
        if (x.a != y.a) return x.a < y.a;
        return x.b < y.b;
    });
    counters.enter(DupePhase::Analyze, 0, 0);
    return out;
}

// Each step hands its result to the next, so a cancelled or failed step ends the search at once
// and no partial findings are returned.
JobResult<FolderFindings> find_folders(const Tree& tree, const DupeOptions& options,
                                       const std::optional<GlobSet>& ignore, const std::vector<FileGroup>& groups,
                                       std::span<const uint32_t> group_of, const std::atomic<bool>& cancel,
                                       DupeCounters& counters) {
    Pass1 pass = pass1(tree, options, ignore, group_of, &cancel);
    if (cancelled(cancel)) return Err{JobError::Cancelled};
    auto identical = identical_groups(tree, options, ignore, group_of, pass, cancel, counters);
    if (!identical) return Err{identical.error()};
    // Needed although identical_groups reports cancelling itself: when no group needs the exact
    // check, it returns without looking at the flag.
    if (cancelled(cancel)) return Err{JobError::Cancelled};
    counters.enter(DupePhase::Analyze, 0, 0);
    pass.fingerprint = {};  // the exact check was its last reader
    // Built from all groups, including those maximal_groups will leave out, so similar_pairs does
    // not report their members as merely similar.
    IdenticalOf identical_of = make_identical_of(*identical);
    auto similar = similar_pairs(tree, options, groups, pass, identical_of, cancel, counters);
    if (!similar) return Err{similar.error()};
    FolderFindings out;
    out.similar = std::move(similar).value();
    out.folders = maximal_groups(tree, options, *identical, identical_of);
    return out;
}

}  // namespace qorv
