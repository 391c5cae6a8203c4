// One file at several paths of a tree: hard links, whose later names the scan marks as counted, and a
// file reached a second time through a bind mount, which the scan cannot tell from a copy. Such names
// are no copies: moving one frees nothing, and moving the one real name of a bind mount loses the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dupes/report.h"
#include "core/tree.h"

namespace qorv::dupes {

struct FileIdentity {
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint64_t links = 0;
    uint64_t disk_bytes = 0;  // allocated: blocks * 512
    auto key() const { return std::make_pair(dev, ino); }
};

// The identity of what the path names now, final link not followed; none when it cannot be read.
std::optional<FileIdentity> identity_of(const std::string& path);

// The names of files the scan marked as counted already, by identity; read from the disk on first use.
class CountedNames {
public:
    explicit CountedNames(const Tree& tree) : tree_(tree) {}
    const std::vector<NodeId>& of(const FileIdentity& id);

private:
    const Tree& tree_;
    bool loaded_ = false;
    std::map<std::pair<uint64_t, uint64_t>, std::vector<NodeId>> names_;
};

// Members (with their identities, in member order) that name one file keep only the first of them;
// the others, and the file's counted names, become that member's other names. A member whose file
// has more links than it has names in the scan is linked outside it.
void merge_same_files(FileGroup& group, const std::vector<std::optional<FileIdentity>>& ids, CountedNames& counted);

}  // namespace qorv::dupes
