// Identical files: candidates by size, then a partial hash (size, first and last 16 KiB), then a full
// hash of what is above 32 KiB; the two content hashes, used by the rest of the finder too.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dupes/report.h"
#include "core/fs.h"
#include "core/glob.h"
#include "core/job.h"
#include "core/tree.h"

namespace qorv {

inline constexpr uint64_t PARTIAL_LIMIT = 32 * 1024;  // at or below: the partial hash covers the whole file
inline constexpr uint64_t PARTIAL_EDGE = 16 * 1024;

// Why a file could not be hashed: the system's failure, or one of our own findings (code 0).
struct ReadError : SysError {
    bool cancelled = false;  // stopped by the cancel flag, not a fault of the file
};

// Opens without following a final link and without blocking on FIFOs; anything but a regular file
// fails, so a file swapped for a link or a FIFO since the scan is never read through.
Result<UniqueFd, ReadError> open_regular(const std::string& path);

struct Hashed {
    Hash32 hash{};
    uint64_t bytes = 0;  // read (partial) or hashed (full)
};

// BLAKE3 of the size (8 bytes, little-endian), then the whole file up to 32 KiB, else its first and
// last 16 KiB. A file of at most 32 KiB whose length is not `size` fails with "file size changed".
Result<Hashed, ReadError> partial_hash(const std::string& path, uint64_t size);
Result<Hashed, ReadError> partial_hash_fd(int fd, uint64_t size);
// BLAKE3 of the content as it is now, streamed in 1 MiB reads. A set cancel flag stops between reads;
// each read adds what it got to `read` when given, so that the progress of a large file moves.
Result<Hashed, ReadError> full_hash(const std::string& path, const std::atomic<bool>* cancel = nullptr,
                                    std::atomic<uint64_t>* read = nullptr);
Result<Hashed, ReadError> full_hash_fd(int fd, const std::atomic<bool>* cancel = nullptr,
                                       std::atomic<uint64_t>* read = nullptr);

namespace dupes {

struct Candidate {
    std::string path;
    uint64_t size = 0;
    NodeId node = 0;
};
struct HashedCandidate {
    Candidate c;
    Hash32 hash{};
};

enum class HashKind : uint8_t { Partial, Full };

// Hashes every candidate on the calling pool; results keep the input order, unreadable ones left out
// and counted. Once the flag is set the remaining candidates are passed over uncounted.
std::vector<HashedCandidate> hash_all(const std::vector<Candidate>& candidates, const std::atomic<bool>& cancel,
                                      DupeCounters& counters, HashKind kind);
// Groups of two or more sharing (size, hash), each in input order; group order unspecified.
std::vector<std::vector<HashedCandidate>> group_by(std::vector<HashedCandidate> hashed);

struct FileStage {
    std::vector<FileGroup> groups;
    uint64_t candidates = 0;
    std::vector<uint32_t> group_of;  // per node: index into groups, or NO_GROUP
};
inline constexpr uint32_t NO_GROUP = 0xFFFFFFFFu;

// Paths compared component by component, so "d/a/x" sorts before "d/a-b/x".
bool path_less(std::string_view a, std::string_view b);

}  // namespace dupes

// The identical-file stage of a search. Runs on one pool thread; its hashing spreads over the pool.
JobResult<dupes::FileStage> find_duplicates(const Tree& tree, const DupeOptions& options,
                                            const std::optional<GlobSet>& ignore, const std::atomic<bool>& cancel,
                                            DupeCounters& counters);

}  // namespace qorv
