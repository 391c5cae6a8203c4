// The user's configuration file: where it is, reading and checking it into a Config with every
// absent value at its built-in default, the commented template, and the option records of the
// duplicate search, the development-data search and the system measurement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clean/dev_rules.h"
#include "core/clean/sys_targets.h"
#include "core/config_error.h"
#include "core/dupes/options.h"
#include "core/fs.h"
#include "core/result.h"
#include "core/risk.h"

namespace qorv {

inline constexpr uint64_t MAX_CONFIG_BYTES = uint64_t{16} << 20;  // a larger file is refused
inline constexpr uint64_t DEFAULT_MIN_FILE_SIZE = 1ull << 20;
inline constexpr double DEFAULT_SIMILARITY = 0.9;
inline constexpr uint64_t DEFAULT_RECENT_DAYS = 14;
inline constexpr uint64_t DEFAULT_TEMP_DAYS = 1;
inline constexpr uint64_t DEFAULT_INSTALLER_DAYS = 30;

// The configuration in force. A plain value; a failed load never yields a partial one.
struct Config {
    std::vector<std::string> excludes;          // scanner exclude globs
    std::vector<std::string> ignore_names;      // duplicate search: ignored file-name globs
    RiskRules protection;                       // classifier and cleaner protection rules
    std::vector<std::string> cleaner_disabled;  // rule, cache and "cachedir-tag" ids switched off
    std::vector<CleanRule> custom_rules;        // [[cleaner.rules]] in file order
    uint64_t recent_days = DEFAULT_RECENT_DAYS;
    bool git_check = true;
    std::vector<std::string> system_disabled;  // system target ids switched off
    uint64_t temp_days = DEFAULT_TEMP_DAYS;
    uint64_t installer_days = DEFAULT_INSTALLER_DAYS;
    uint64_t min_file_size = DEFAULT_MIN_FILE_SIZE;  // views only: first size filter of the Files tab
    uint64_t min_folder_size = 0;
    double similarity = DEFAULT_SIMILARITY;  // views only: first similarity threshold

    // The built-in defaults; ignore_names, protection and min_folder_size come from
    // DupeOptions::defaults (reads HOME).
    Config();
    bool operator==(const Config&) const = default;

    // QORV_CONFIG when present (unchanged, even empty), else
    // ($XDG_CONFIG_HOME if absolute, else home/.config)/qorvane/config.toml; none without a home.
    static std::optional<std::string> path();
    // Loads the file at path(); no path or a missing file gives the defaults.
    static Result<Config, ConfigError> load();
    // Loads the given file; a missing file (or an empty path) gives the defaults. Errors carry the path.
    static Result<Config, ConfigError> load_from(const std::string& path);
    // Reads and checks one document. The first error in document order wins; then the size,
    // similarity and rule checks in that order.
    static Result<Config, ConfigError> parse(std::string_view text);
    // Writes the template at path() when nothing exists there yet and returns the path; an existing
    // entry is never touched. The error's text is the one to show ("no configuration directory on this
    // system", code 0, or the system's text of the failed step).
    static Result<std::string, SysError> create_template();

    // Option records for the engines, made of copies; they read HOME through the built-in lists.
    DupeOptions dupe_options() const;
    CleanOptions clean_options() const;
    std::optional<SysOptions> system_options() const;  // none without HOME
};

// Byte count of a size text: a decimal number (digits and one point) and an optional unit
// (b, k, m, g, t, ki, mi, gi, ti, each with an optional trailing "b", any ASCII case).
// Errors: "invalid size: {text}", "unknown unit in size: {text}". Saturates at 2^64-1.
Result<uint64_t, ConfigError> parse_size(std::string_view text);

// The commented template: 62 lines, each ending in a line feed.
std::string_view config_template();

}  // namespace qorv
