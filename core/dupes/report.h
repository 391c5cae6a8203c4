// Records shared by the whole duplicate finder: the report with its groups and copies, the
// counters the search reports progress from, and the ignore-name matcher.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dupes/options.h"
#include "core/fs.h"
#include "core/glob.h"
#include "core/job.h"
#include "core/result.h"
#include "core/tree.h"

namespace qorv {

// 32-byte BLAKE3 digest.
using Hash32 = std::array<uint8_t, 32>;

enum class CopyClass : uint8_t { Standalone = 0, Embedded = 1 };

// One copy inside a group.
struct Member {
    NodeId node = 0;
    CopyClass cls = CopyClass::Standalone;
    bool operator==(const Member&) const = default;
};

// Files of identical content.
struct FileGroup {
    std::vector<Member> members;  // at least two; standalone first, then by path
    uint64_t size = 0;            // apparent size of each copy, as scanned
    uint64_t disk_size = 0;       // disk bytes of the copy the walk met first; stands for every copy
                                  // not in own_disk
    Hash32 hash{};                // partial hash up to 32 KiB, full hash above
    // (member, another name of the same file in the scan), ascending: a hard link, or the file seen
    // again through a bind mount. Such a member frees nothing unless all its names go.
    std::vector<std::pair<NodeId, NodeId>> other_names{};
    // Members whose file has more links than the scan holds names of: a link outside the scanned
    // folders keeps it, so moving them frees nothing. Ascending.
    std::vector<NodeId> linked_outside{};
    // (member, its disk bytes) where they differ from disk_size: a sparse copy beside a dense one holds
    // fewer blocks, and frees only those. Ascending.
    std::vector<std::pair<NodeId, uint64_t>> own_disk{};

    // The disk bytes of this member's file.
    uint64_t disk_of(NodeId member) const;

    // What moving the members for which moved(node) holds really frees: its own disk bytes for each
    // whose file loses its last link (no link outside the scan, every other name moved as well),
    // nothing for the others. Every figure of what a move of copies frees is this one. Cost: O(members ×
    // log(other names + links outside)).
    template <class Moved>
    uint64_t freed_by(const Moved& moved) const;
    // What moving every copy but one frees at best, for ordering the groups: every copy whose move
    // frees its bytes, the smallest of them staying when none is pinned. What "All but one" itself frees
    // follows its rules of which copy stays (gui/app/dupes/results.h).
    uint64_t savings() const;
    // Moving this member alone frees nothing: another name or a link outside the scan keeps its file.
    bool pinned(NodeId member) const;
    bool has_other_names(NodeId member) const;
    bool operator==(const FileGroup&) const = default;
};

template <class Moved>
uint64_t FileGroup::freed_by(const Moved& moved) const {
    uint64_t freed = 0;
    for (const Member& m : members) {
        if (!moved(m.node) || std::binary_search(linked_outside.begin(), linked_outside.end(), m.node)) continue;
        auto it = std::lower_bound(other_names.begin(), other_names.end(), std::make_pair(m.node, NodeId{0}));
        bool all_go = true;
        for (; all_go && it != other_names.end() && it->first == m.node; ++it) all_go = moved(it->second);
        if (all_go) freed += disk_of(m.node);
    }
    return freed;
}

// Folders of identical content.
struct FolderGroup {
    std::vector<Member> members;  // standalone first, then by path
    uint64_t disk_size = 0;       // of the member with the lowest NodeId
    uint64_t size = 0;            // apparent bytes of that member
    uint32_t entries = 0;         // descendants of that member

    uint64_t savings() const { return members.empty() ? 0 : (members.size() - 1) * disk_size; }
    bool operator==(const FolderGroup&) const = default;
};

// Two folders much of whose bytes are the same files.
struct SimilarPair {
    double similarity = 0;         // shared / (counted_a + counted_b - shared)
    double parent_similarity = 0;  // of the parents' pair when it was rated, else 0
    uint64_t shared = 0;
    uint64_t counted_a = 0;
    uint64_t counted_b = 0;
    uint64_t min_disk_size = 0;  // shown as the pair's savings
    NodeId a = 0;
    CopyClass class_a = CopyClass::Standalone;
    NodeId b = 0;
    CopyClass class_b = CopyClass::Standalone;
    bool operator==(const SimilarPair&) const = default;
};

struct DupeSlice;
struct SeenIds;

// What one search found. Changed afterwards only by forget.
struct DupeReport {
    std::vector<FileGroup> files;     // savings descending, then hash ascending
    std::vector<FolderGroup> folders;
    std::vector<SimilarPair> similar;
    uint64_t candidates = 0;  // files that entered the partial hashes
    uint64_t bytes_read = 0;  // by all hashing of the search
    uint64_t unreadable = 0;  // files the partial or full hashes could not read
    // When the search started: what changed after it may differ from what the search read.
    std::chrono::system_clock::time_point started{};
    // The identities of the folder findings' entries as the search saw them at its end (core/dupes/seen.h);
    // shared, as every copy of the report and each trash run holds them.
    std::shared_ptr<const SeenIds> seen{};

    // Indices of what is shown at a threshold. Reads report and tree, changes neither.
    static DupeSlice view(const DupeReport& report, const Tree& tree, bool hide_nested, double threshold);
    // Drops what lies at or under removed nodes (and folder findings containing them).
    static void forget(DupeReport& report, const Tree& tree, const std::vector<NodeId>& removed);

    bool operator==(const DupeReport&) const = default;
};

// Shared by every thread of one search. Workers only add; the leading thread stores phase changes.
struct DupeCounters {
    std::atomic<uint64_t> phase{0};
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> bytes_done{0};
    std::atomic<uint64_t> bytes_total{0};
    std::atomic<uint64_t> bytes_read{0};  // never reset
    std::atomic<uint64_t> unreadable{0};  // never reset

    // Enters a phase: done and bytes_done restart from 0.
    void enter(DupePhase p, uint64_t total_units, uint64_t total_bytes);
    // The counters as a progress message (no consistency between them is promised).
    DupesProgress progress() const;
};

// The compiled ignore_names: none when the list is empty; the error (code 0) says
// "invalid ignore pattern \"[\": <the matcher's text>" for a pattern that does not compile.
Result<std::optional<GlobSet>, SysError> build_ignore(const std::vector<std::string>& patterns);

}  // namespace qorv
