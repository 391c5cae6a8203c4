// Options of the duplicate search and the folder comparison. Kept apart from the report records so
// that the configuration can hold them without pulling in the finder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/risk.h"

namespace qorv {

inline constexpr uint64_t DEFAULT_HASH_MIN_SIZE = 4096;
inline constexpr uint64_t DEFAULT_MIN_FOLDER_SIZE = 10ull << 20;
inline constexpr double DEFAULT_SIMILARITY_FLOOR = 0.5;

struct DupeOptions {
    // File-name globs; a matching file takes no part in the search, fingerprints or comparisons.
    std::vector<std::string> ignore_names = {".DS_Store", "Thumbs.db", "desktop.ini", "._*"};
    // Applied to every copy by the classifier. Defaults read HOME (see RiskRules::defaults).
    RiskRules rules = RiskRules::defaults();
    // Smallest apparent size of a duplicate candidate; not configurable.
    uint64_t hash_min_size = DEFAULT_HASH_MIN_SIZE;
    // Smallest disk size of a reported identical or similar folder.
    uint64_t min_folder_size = DEFAULT_MIN_FOLDER_SIZE;
    // Lowest similarity of a similar folder pair the search keeps.
    double similarity_floor = DEFAULT_SIMILARITY_FLOOR;

    // The defaults above, made anew (reads HOME).
    static DupeOptions defaults() { return DupeOptions{}; }

    bool operator==(const DupeOptions&) const = default;
};

}  // namespace qorv
