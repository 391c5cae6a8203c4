// Message texts shared by all views: read errors, entry counts and file categories in words.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/category.h"
#include "core/tree.h"

namespace qorv {

// The translated reason of the first read error recorded for node; "error.other" when there is none.
// Cost: a linear search of errors.
std::string error_text(std::span<const NodeError> errors, NodeId node);
// "1 entry", else "%{count} entries" with thousands separators.
std::string entries_text(uint32_t count);
// The translated name of a file category.
std::string category_name(Category category);

}  // namespace qorv
