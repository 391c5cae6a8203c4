// The development-data cleaner's rules: the rule and cache records, the built-in lists, the options
// record, and the rule set compiled once per search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/glob.h"
#include "core/result.h"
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
    // The scan's exclude patterns: a ".git" they left out of the tree is looked for on the disk.
    std::vector<std::string> scan_excludes;

    bool operator==(const CleanOptions&) const = default;
};

// What produced a finding.
enum class CleanKind : uint8_t { Rule = 0, CacheDirTag = 1, GlobalCache = 2 };

// One producer of findings as the report lists it; findings refer to it by index.
struct CleanRuleInfo {
    std::string id;
    std::string label;
    std::optional<std::string> rebuild;
    CleanKind kind = CleanKind::Rule;

    bool operator==(const CleanRuleInfo&) const = default;
};

struct CompiledRule {
    GlobSet dirs;
    std::optional<GlobSet> project_files;  // none when the rule lists no project file
    std::optional<GlobSet> markers;        // none when the rule lists no marker
    bool markers_all = false;
};

// Everything one search needs from its options; read-only once built.
struct Compiled {
    std::vector<CompiledRule> rules;
    // Rules in order, then "cachedir-tag" when enabled, then the global caches.
    std::vector<CleanRuleInfo> infos;
    size_t tag_info = 0;          // the number of rules
    size_t first_cache_info = 0;  // after the rules and the tag entry, if any
    std::vector<std::string> program_dirs;
    // Protected names minus those a rule's folder pattern spells out (ASCII case-insensitive).
    std::vector<std::string> protected_names;

    // Fails with "rule {:?} needs folder names and project files or markers" or
    // "invalid pattern {:?}: {}" for the first bad rule.
    static Result<Compiled, SysError> make(const CleanOptions& options);
};

namespace cleaner {
// Compiles the patterns as one set matching single names; the first bad one is the error.
Result<GlobSet, SysError> globs(const std::vector<std::string>& patterns);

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
