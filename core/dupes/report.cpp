/*
 * Works out how many bytes a group of identical files can free, publishes the search's progress,
 * and compiles the ignore globs. The per-member lookups are binary searches, so other_names,
 * linked_outside and own_disk must be sorted before savings or pinned is called. The counters are
 * atomics that threads share; a FileGroup has no locking of its own.
 */
#include "core/dupes/report.h"

#include <algorithm>

#include "core/text.h"

namespace qorv {

bool FileGroup::has_other_names(NodeId member) const {
    // Pairing the member with node 0 makes the search land on its first pair, whatever the other
    // name is.
    auto it = std::lower_bound(other_names.begin(), other_names.end(), std::make_pair(member, NodeId{0}));
    return it != other_names.end() && it->first == member;
}

bool FileGroup::pinned(NodeId member) const {
    return has_other_names(member) || std::binary_search(linked_outside.begin(), linked_outside.end(), member);
}

uint64_t FileGroup::disk_of(NodeId member) const {
    auto it = std::lower_bound(own_disk.begin(), own_disk.end(), std::make_pair(member, uint64_t{0}));
    return it != own_disk.end() && it->first == member ? it->second : disk_size;
}

// Keeping a pinned copy, when there is one, lets every other copy free its bytes.
uint64_t FileGroup::savings() const {
    if (members.size() < 2) return 0;
    uint64_t freeing = 0, smallest = UINT64_MAX;
    bool any_pinned = false;
    for (const Member& m : members) {
        if (pinned(m.node)) {
            any_pinned = true;
            continue;
        }
        const uint64_t disk = disk_of(m.node);
        freeing += disk;
        smallest = std::min(smallest, disk);
    }
    // With nothing pinned one copy has to stay, and keeping the smallest frees the most: disks of
    // 8, 8 and 4 give 20 - 4 = 16. Add a pinned copy and that one stays instead, so all 20 count.
    return any_pinned || freeing == 0 ? freeing : freeing - smallest;
}

void DupeCounters::enter(DupePhase p, uint64_t total_units, uint64_t total_bytes) {
    phase.store(static_cast<uint64_t>(p));
    done.store(0);
    bytes_done.store(0);
    total.store(total_units);
    bytes_total.store(total_bytes);
}

DupesProgress DupeCounters::progress() const {
    return DupesProgress{dupe_phase_clamped(phase.load(std::memory_order_relaxed)),
                         done.load(std::memory_order_relaxed), total.load(std::memory_order_relaxed),
                         bytes_done.load(std::memory_order_relaxed), bytes_total.load(std::memory_order_relaxed)};
}

Result<std::optional<GlobSet>, SysError> build_ignore(const std::vector<std::string>& patterns) {
    // An empty list succeeds with no matcher, which callers must tell apart from an error.
    if (patterns.empty()) return std::optional<GlobSet>{};
    auto set = GlobSet::compile(patterns, GlobMode::Name);
    if (!set) {
        const GlobError& e = set.error();
        if (e.kind == GlobError::Kind::SetFailed) return Err{SysError{0, e.text()}};
        return Err{SysError{0, "invalid ignore pattern " + debug_quoted(e.pattern) + ": " + e.text()}};
    }
    return std::optional<GlobSet>{std::move(set).value()};
}

}  // namespace qorv
