#include "core/dupes/files.h"

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/dupes/same_file.h"
#include "core/risk.h"
#include "core/text.h"

namespace qorv {

namespace {

constexpr size_t FULL_BUFFER = 1 << 20;

ReadError os_error(int err) { return ReadError{{err, {}}}; }
ReadError finding(std::string what) { return ReadError{{0, std::move(what)}}; }

Result<size_t, ReadError> pread_some(int fd, uint8_t* buf, size_t len, uint64_t off) {
    ssize_t n = pread_full(fd, buf, len, static_cast<off_t>(off));
    if (n < 0) return Err{os_error(errno)};
    return static_cast<size_t>(n);
}

Result<Ok, ReadError> pread_exact(int fd, uint8_t* buf, size_t len, uint64_t off) {
    auto got = pread_some(fd, buf, len, off);
    if (!got) return Err{std::move(got).error()};
    if (*got != len) return Err{finding("unexpected end of file")};
    return Ok{};
}

void feed_size(blake3_hasher& h, uint64_t size) {
    uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(size >> (8 * i));
    blake3_hasher_update(&h, le, sizeof le);
}

Hash32 finish(blake3_hasher& h) {
    Hash32 out;
    blake3_hasher_finalize(&h, out.data(), out.size());
    return out;
}

}  // namespace

Result<UniqueFd, ReadError> open_regular(const std::string& path) {
    auto h = open_path(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!h) return Err{os_error(h.error().code)};
    struct stat st;
    if (::fstat(h->get(), &st) != 0) return Err{os_error(errno)};
    if (!S_ISREG(st.st_mode)) return Err{finding("not a regular file")};
    return std::move(h).value();
}

Result<Hashed, ReadError> partial_hash_fd(int fd, uint64_t size) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);  // read-ahead would pull in far more than the edges
    blake3_hasher h;
    blake3_hasher_init(&h);
    feed_size(h, size);
    if (size > PARTIAL_LIMIT) {
        uint8_t buf[PARTIAL_EDGE];
        for (uint64_t off : {uint64_t{0}, size - PARTIAL_EDGE}) {
            if (auto r = pread_exact(fd, buf, sizeof buf, off); !r) return Err{std::move(r).error()};
            blake3_hasher_update(&h, buf, sizeof buf);
        }
        return Hashed{finish(h), PARTIAL_LIMIT};
    }
    // One byte more than expected tells a grown file from an intact one.
    uint8_t buf[PARTIAL_LIMIT + 1];
    auto got = pread_some(fd, buf, static_cast<size_t>(size) + 1, 0);
    if (!got) return Err{std::move(got).error()};
    if (*got != size) return Err{finding("file size changed")};
    blake3_hasher_update(&h, buf, *got);
    return Hashed{finish(h), size};
}

Result<Hashed, ReadError> partial_hash(const std::string& path, uint64_t size) {
    auto f = open_regular(path);
    if (!f) return Err{std::move(f).error()};
    return partial_hash_fd(f->get(), size);
}

Result<Hashed, ReadError> full_hash_fd(int fd, const std::atomic<bool>* cancel, std::atomic<uint64_t>* read) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    thread_local std::vector<uint8_t> buf(FULL_BUFFER);
    blake3_hasher h;
    blake3_hasher_init(&h);
    uint64_t off = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return Err{ReadError{{0, "cancelled"}, true}};
        auto got = pread_some(fd, buf.data(), buf.size(), off);
        if (!got) return Err{std::move(got).error()};
        // One update per read: BLAKE3 hashes a whole 1 MiB piece faster than sixteen of 64 KiB.
        blake3_hasher_update(&h, buf.data(), *got);
        off += *got;
        if (read) read->fetch_add(*got, std::memory_order_relaxed);
        if (*got < buf.size()) break;
    }
    return Hashed{finish(h), off};
}

Result<Hashed, ReadError> full_hash(const std::string& path, const std::atomic<bool>* cancel,
                                    std::atomic<uint64_t>* read) {
    auto f = open_regular(path);
    if (!f) return Err{std::move(f).error()};
    return full_hash_fd(f->get(), cancel, read);
}

namespace dupes {

bool path_less(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    for (;;) {
        if (i >= a.size() || j >= b.size()) return i >= a.size() && j < b.size();
        size_t ei = a.find('/', i), ej = b.find('/', j);
        if (ei == std::string_view::npos) ei = a.size();
        if (ej == std::string_view::npos) ej = b.size();
        std::string_view ca = a.substr(i, ei - i), cb = b.substr(j, ej - j);
        if (int c = ca.compare(cb); c != 0) return c < 0;  // string_view compares bytes unsigned
        i = ei + 1;
        j = ej + 1;
        if (ei == a.size() || ej == b.size()) return ei == a.size() && ej != b.size();
    }
}

std::vector<HashedCandidate> hash_all(const std::vector<Candidate>& candidates, const std::atomic<bool>& cancel,
                                      DupeCounters& counters, HashKind kind) {
    const size_t n = candidates.size();
    std::vector<std::optional<Hash32>> out(n);
    auto one = [&](size_t i) {
        if (cancel.load(std::memory_order_relaxed)) return;
        const Candidate& c = candidates[i];
        // A full hash moves the bytes done as it reads: one large file would hold them still for minutes.
        const bool full = kind == HashKind::Full;
        auto r = full ? full_hash(c.path, &cancel, &counters.bytes_done) : partial_hash(c.path, c.size);
        if (!r && r.error().cancelled) return;
        counters.done.fetch_add(1, std::memory_order_relaxed);
        if (r) {
            if (!full) counters.bytes_done.fetch_add(r->bytes, std::memory_order_relaxed);
            counters.bytes_read.fetch_add(r->bytes, std::memory_order_relaxed);
            out[i] = r->hash;
        } else {
            counters.unreadable.fetch_add(1, std::memory_order_relaxed);
        }
    };
    if (kind == HashKind::Partial) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i < r.end(); ++i) one(i);
        });
    } else {
        // Largest first, one file per task: a huge file starts early instead of holding the phase's end.
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return candidates[a].size > candidates[b].size; });
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, n, 1),
            [&](const tbb::blocked_range<size_t>& r) {
                for (size_t k = r.begin(); k < r.end(); ++k) one(order[k]);
            },
            tbb::simple_partitioner());
    }
    std::vector<HashedCandidate> kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (out[i]) kept.push_back(HashedCandidate{candidates[i], *out[i]});
    return kept;
}

std::vector<std::vector<HashedCandidate>> group_by(std::vector<HashedCandidate> hashed) {
    std::map<std::pair<uint64_t, Hash32>, std::vector<HashedCandidate>> by_key;
    for (auto& h : hashed) {
        auto key = std::make_pair(h.c.size, h.hash);
        by_key[key].push_back(std::move(h));
    }
    std::vector<std::vector<HashedCandidate>> groups;
    for (auto& [key, list] : by_key)
        if (list.size() >= 2) groups.push_back(std::move(list));
    return groups;
}

}  // namespace dupes

using namespace dupes;

namespace {

// (stand-in, credited name), ascending: a counted link that takes part for its file because the name
// holding the file's sizes is ignored. The sizes stay the credited name's.
using StandIns = std::vector<std::pair<NodeId, NodeId>>;

struct Candidates {
    std::vector<Candidate> list;
    uint64_t partial_bytes = 0;  // what their partial hashes read
    StandIns stand_ins;
};

// Which name of a file the scan credits does not depend on the ignore list, which only the search knows:
// a file whose credited name is ignored takes part under its first counted name (by path) that is not.
// Matched by the identities the scan recorded; a tree without them has no stand-ins.
StandIns stand_ins_for(const Tree& tree, const std::vector<NodeId>& ignored, const std::vector<NodeId>& counted) {
    StandIns out;
    if (ignored.empty() || counted.empty()) return out;
    auto key = [](const Identity& i) { return std::make_tuple(i.dev, i.ino, i.born); };
    std::map<std::tuple<uint64_t, uint64_t, uint32_t>, std::pair<NodeId, std::string>> by_file;  // -> credited, best path
    for (NodeId c : ignored)
        if (auto id = tree.identity(c); id && id->ino != 0) by_file.emplace(key(*id), std::make_pair(c, std::string{}));
    std::map<NodeId, NodeId> best;  // credited -> stand-in
    for (NodeId c : counted) {
        auto id = tree.identity(c);
        if (!id || id->ino == 0) continue;
        auto it = by_file.find(key(*id));
        if (it == by_file.end()) continue;
        auto& [credited, path] = it->second;
        std::string p = tree.path(c);
        if (best.count(credited) && !path_less(p, path)) continue;
        best[credited] = c;
        path = std::move(p);
    }
    for (auto [credited, stand_in] : best) out.emplace_back(stand_in, credited);
    std::sort(out.begin(), out.end());
    return out;
}

// The node whose sizes a candidate carries: its own, or its credited name's when it stands in.
NodeId sized_node(const StandIns& stand_ins, NodeId n) {
    auto it = std::lower_bound(stand_ins.begin(), stand_ins.end(), std::make_pair(n, NodeId{0}));
    return it != stand_ins.end() && it->first == n ? it->second : n;
}

// The files that may have a copy: regular, readable, counted once (or standing in for an ignored credited
// name), not ignored, at least the smallest size, and of a size met at least twice. From the tree in
// memory only; nothing is read.
Candidates collect_candidates(const Tree& tree, const DupeOptions& options, const std::optional<GlobSet>& ignore) {
    std::unordered_map<uint64_t, std::vector<NodeId>> buckets;
    std::vector<NodeId> ignored_credited, counted;
    std::vector<NodeId> stack{0};
    while (!stack.empty()) {
        NodeId id = stack.back();
        stack.pop_back();
        tree.for_each_child(id, [&](NodeId c) {
            const Node& n = tree.node(c);
            if (n.has(REMOVED)) return;
            if (n.node_kind() == Kind::Dir) {
                stack.push_back(c);
            } else if (n.node_kind() == Kind::File && !n.has(UNREADABLE)) {
                const bool ignored = ignore && ignore->matches(tree.name(c));
                if (n.has(HARDLINK_COUNTED)) {
                    if (!ignored) counted.push_back(c);
                } else if (n.apparent_bytes >= options.hash_min_size) {
                    (ignored ? ignored_credited : buckets[n.apparent_bytes]).push_back(c);
                }
            }
        });
    }
    Candidates out;
    out.stand_ins = stand_ins_for(tree, ignored_credited, counted);
    for (auto [stand_in, credited] : out.stand_ins) buckets[tree.node(credited).apparent_bytes].push_back(stand_in);
    for (auto& [size, nodes] : buckets) {
        if (nodes.size() < 2) continue;
        for (NodeId id : nodes) {
            out.list.push_back(Candidate{tree.path(id), size, id});
            out.partial_bytes += std::min(size, PARTIAL_LIMIT);
        }
    }
    return out;
}

struct AfterPartial {
    std::vector<HashedCandidate> final;  // no larger than what a partial hash reads: their hash is whole
    std::vector<Candidate> large;        // to be hashed in full
    uint64_t large_bytes = 0;
};

// The members of the groups of partial hashes, split into those whose hash is final and those that go
// on to full hashes.
AfterPartial split_partial(std::vector<HashedCandidate> partial) {
    AfterPartial out;
    for (auto& g : group_by(std::move(partial))) {
        for (auto& h : g) {
            if (h.c.size <= PARTIAL_LIMIT) {
                out.final.push_back(std::move(h));
            } else {
                out.large_bytes += h.c.size;
                out.large.push_back(std::move(h.c));
            }
        }
    }
    return out;
}

// What each member's path names now, in the groups' order: group i's members start at first_of[i].
// One stat per member, spread over the threads.
struct Identities {
    std::vector<size_t> first_of;
    std::vector<std::optional<FileIdentity>> ids;
};
Identities look_up_identities(const std::vector<std::vector<HashedCandidate>>& groups) {
    Identities out;
    out.first_of.assign(groups.size() + 1, 0);
    for (size_t i = 0; i < groups.size(); ++i) out.first_of[i + 1] = out.first_of[i] + groups[i].size();
    out.ids.resize(out.first_of.back());
    tbb::parallel_for(size_t(0), groups.size(), [&](size_t i) {
        for (size_t k = 0; k < groups[i].size(); ++k)
            out.ids[out.first_of[i] + k] = identity_of(groups[i][k].c.path);
    });
    return out;
}

// The copies of each group, standalone ones first, then by path. Each group came out of the map in
// input order only per key; walk order is the node's place among the candidates, which group_by
// preserved. One file at two paths is no pair of copies: a group left with one copy is dropped. Nothing
// when cancelled, which is checked per group since classifying 100,000 groups takes long.
std::optional<std::vector<FileGroup>> make_groups(const Tree& tree, const DupeOptions& options,
                                                  const std::vector<std::vector<HashedCandidate>>& groups,
                                                  const StandIns& stand_ins, const std::atomic<bool>& cancel) {
    const Identities found = look_up_identities(groups);
    CountedNames counted(tree);
    Classifier classifier(tree, options.rules);
    std::vector<FileGroup> out;
    out.reserve(groups.size());
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const auto& g = groups[gi];
        if (cancel.load(std::memory_order_relaxed)) return std::nullopt;
        std::vector<NodeId> nodes;
        nodes.reserve(g.size());
        for (auto& h : g) nodes.push_back(h.c.node);
        struct Keyed {
            Member m;
            const std::string* path;
            size_t at;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(g.size());
        for (size_t k = 0; k < g.size(); ++k) {
            const auto& h = g[k];
            bool embedded = classifier.embedded(h.c.node, nodes);
            keyed.push_back(Keyed{Member{h.c.node, embedded ? CopyClass::Embedded : CopyClass::Standalone},
                                  &h.c.path, found.first_of[gi] + k});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            if (a.m.cls != b.m.cls) return a.m.cls < b.m.cls;
            return path_less(*a.path, *b.path);
        });
        FileGroup fg;
        fg.size = g.front().c.size;
        fg.disk_size = tree.node(sized_node(stand_ins, g.front().c.node)).disk_bytes;
        fg.hash = g.front().hash;
        std::vector<std::optional<FileIdentity>> member_ids;
        member_ids.reserve(keyed.size());
        for (auto& k : keyed) fg.members.push_back(k.m), member_ids.push_back(found.ids[k.at]);
        merge_same_files(fg, member_ids, counted);
        // A stand-in frees nothing while its ignored name stays.
        for (const Member& m : fg.members)
            if (NodeId credited = sized_node(stand_ins, m.node); credited != m.node) fg.other_names.emplace_back(m.node, credited);
        std::sort(fg.other_names.begin(), fg.other_names.end());
        if (fg.members.size() < 2) continue;
        // Copies of one content need not hold as many blocks: a sparse one holds fewer.
        for (const Member& m : fg.members)
            if (uint64_t disk = tree.node(sized_node(stand_ins, m.node)).disk_bytes; disk != fg.disk_size)
                fg.own_disk.emplace_back(m.node, disk);
        std::sort(fg.own_disk.begin(), fg.own_disk.end());
        out.push_back(std::move(fg));
    }
    return out;
}

// Savings descending, then hash.
void sort_groups(std::vector<FileGroup>& groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const FileGroup& a, const FileGroup& b) {
        if (a.savings() != b.savings()) return a.savings() > b.savings();
        return a.hash < b.hash;
    });
}

std::vector<uint32_t> index_groups(const Tree& tree, const std::vector<FileGroup>& groups) {
    std::vector<uint32_t> group_of(tree.nodes.size(), NO_GROUP);
    for (uint32_t i = 0; i < groups.size(); ++i)
        for (const Member& m : groups[i].members) group_of[m.node] = i;
    return group_of;
}

}  // namespace

// Each stage frees what the next no longer needs before it starts, and cancel is seen between them.
JobResult<FileStage> find_duplicates(const Tree& tree, const DupeOptions& options,
                                     const std::optional<GlobSet>& ignore, const std::atomic<bool>& cancel,
                                     DupeCounters& counters) {
    Candidates candidates = collect_candidates(tree, options, ignore);
    if (cancel.load()) return Err{JobError::Cancelled};
    FileStage stage;
    stage.candidates = candidates.list.size();

    counters.enter(DupePhase::Partial, candidates.list.size(), candidates.partial_bytes);
    auto partial = hash_all(candidates.list, cancel, counters, HashKind::Partial);
    candidates.list.clear();
    candidates.list.shrink_to_fit();
    if (cancel.load()) return Err{JobError::Cancelled};

    AfterPartial split = split_partial(std::move(partial));
    counters.enter(DupePhase::Full, split.large.size(), split.large_bytes);
    auto full = hash_all(split.large, cancel, counters, HashKind::Full);
    split.large.clear();
    if (cancel.load()) return Err{JobError::Cancelled};

    counters.enter(DupePhase::Analyze, 0, 0);
    for (auto& h : full) split.final.push_back(std::move(h));
    auto groups = group_by(std::move(split.final));
    if (cancel.load()) return Err{JobError::Cancelled};

    auto made = make_groups(tree, options, groups, candidates.stand_ins, cancel);
    if (!made) return Err{JobError::Cancelled};
    stage.groups = std::move(*made);
    sort_groups(stage.groups);
    stage.group_of = index_groups(tree, stage.groups);
    return stage;
}

}  // namespace qorv
