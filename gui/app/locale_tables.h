// The translation tables as compiled into the program, generated at build time from gui/locales/*.toml.
#pragma once

#include <span>
#include <string_view>

namespace qorv::locale_data {

struct Entry {
    std::string_view key;
    std::string_view text;
};

struct Table {
    std::string_view lang;  // "en", "de"
    std::span<const Entry> entries;  // sorted by key
};

// Every language that has a file, sorted by code. Constant data, valid for the whole run.
std::span<const Table> all_tables();

}  // namespace qorv::locale_data
