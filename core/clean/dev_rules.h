// The development-data cleaner: its rule and cache records, built-in lists and options record
// (the search itself comes with the cleaner).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/risk.h"

namespace qorv {

struct CleanRule {
    std::string id;                          // switches the rule off when listed in [cleaner] disabled
    std::string label;                       // group title, shown untranslated
    std::vector<std::string> dirs;           // globs for the folder's own name; never empty
    std::vector<std::string> project_files;  // globs for a file next to the folder
    std::vector<std::string> markers;        // globs for typical content directly inside
    std::optional<std::string> rebuild;      // command that regenerates the folder
    bool markers_all = false;                // every file directly inside must match a marker

    bool operator==(const CleanRule&) const = default;
};

// A development tool's package cache below the home folder.
struct GlobalCache {
    std::string id;
    std::string label;
    std::string path;

    bool operator==(const GlobalCache&) const = default;
};

// Input of the development-data search.
struct CleanOptions {
    std::vector<CleanRule> rules;
    std::vector<GlobalCache> caches;
    RiskRules risk = RiskRules::defaults();
    bool git_check = true;     // run the Git probe and the tracked-files check
    bool cachedir_tag = true;  // report folders holding a cache-directory tag

    bool operator==(const CleanOptions&) const = default;
};

namespace cleaner {
// A rule with markers_all false; every text is copied.
CleanRule rule(std::string_view id, std::string_view label, std::vector<std::string> dirs,
               std::vector<std::string> project_files, std::vector<std::string> markers,
               std::optional<std::string_view> rebuild);
}  // namespace cleaner

// The 17 built-in rules in their fixed order, freshly built on every call.
std::vector<CleanRule> default_rules();

// The 10 built-in global caches below HOME in their fixed order; empty when HOME is not set.
// Reads HOME (unchanged, not checked) at each call; the XDG variables do not move these paths.
std::vector<GlobalCache> default_global_caches();

}  // namespace qorv
