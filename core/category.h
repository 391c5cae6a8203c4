// File categories by extension: colour, tooltip type line, per-category totals.
#pragma once

#include <cstdint>
#include <string_view>

namespace qorv {

enum class Category : uint8_t {
    Video = 0,
    Audio = 1,
    Image = 2,
    Archive = 3,
    Program = 4,
    Document = 5,
    Other = 6,
};

inline constexpr int CATEGORY_COUNT = 7;

// Category of a file name (raw bytes; a scan root may be a path). Looks at the last extension only.
Category category_of(std::string_view name);

// Translation key of the category's name ("category.video", ...).
const char* category_key(Category c);

}  // namespace qorv
