// The configuration file's schema over toml++: the document's records, a reader that fills them and
// reports the first error in document order with its line and a marker under it, and the number texts
// of those messages and of the size texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_error.h"
#include "core/result.h"

namespace qorv::config_schema {

using Strings = std::vector<std::string>;

struct Size {
    std::optional<uint64_t> bytes;  // given as an integer
    std::string text;               // given as a string
};

struct ScanSection {
    std::optional<Strings> excludes;
};
struct DupesSection {
    std::optional<Size> min_file_size, min_folder_size;
    std::optional<double> similarity;
    std::optional<Strings> ignore_names;
};
struct ProtectionSection {
    std::optional<bool> builtin;
    std::optional<Strings> paths, names, program_dirs;
};
struct RuleSection {
    std::string id;
    std::optional<std::string> label;
    Strings dirs;
    std::optional<Strings> project_files, markers;
    std::optional<bool> markers_all;
    std::optional<std::string> rebuild;
};
struct CleanerSection {
    std::optional<uint64_t> recent_days;
    std::optional<bool> git_check;
    std::optional<Strings> disabled;
    std::optional<std::vector<RuleSection>> rules;
};
struct SystemSection {
    std::optional<uint64_t> temp_days, installer_days;
    std::optional<Strings> disabled;
};
struct File {
    std::optional<ScanSection> scan;
    std::optional<DupesSection> duplicates;
    std::optional<ProtectionSection> protection;
    std::optional<CleanerSection> cleaner;
    std::optional<SystemSection> system_cleaner;
};

// The reader builds nested tables recursively: deeper documents are refused before they reach it.
// A real configuration needs a handful of levels.
inline constexpr size_t MAX_KEY_PARTS = 64;
inline constexpr size_t MAX_NESTING = 128;

// Parses one document and reads it into the records. The error is the whole message to show:
// "TOML parse error at line L, column C", the line with a marker under the span, the reason; no path.
Result<File, ConfigError> read_document(std::string_view text);

// Shortest decimal that reads back to the same double, never with an exponent: 2.0 -> "2",
// 1e20 -> "100000000000000000000", NaN -> "NaN", infinity -> "inf".
std::string shortest_decimal(double v);

// A number made of digits and at most one point ("5.", ".5"); none for "", "." or "1.2.3".
std::optional<double> parse_decimal(std::string_view num);

}  // namespace qorv::config_schema
