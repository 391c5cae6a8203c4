// What is wrong with a configuration: the message people read, and the file it is about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qorv {

// Where a parse or schema error points, and what it says there.
struct ConfigSpot {
    uint32_t line = 0;    // from 1
    uint32_t column = 0;  // from 1, in characters
    std::string reason;
    bool operator==(const ConfigSpot&) const = default;
};

struct ConfigError {
    std::string message;
    std::optional<std::string> path;  // the file; none for errors of Config::parse

    // "{path}: {message}" (path bytes that are not UTF-8 replaced), or the message alone.
    std::string text() const;
    // The position and reason of a parse or schema error, read back from its message; none for the others
    // (a file that cannot be read, one that is not UTF-8).
    std::optional<ConfigSpot> spot() const;
    bool operator==(const ConfigError&) const = default;
};

}  // namespace qorv
