// A failed move to the trash or last-minute check, in words for the user.
#pragma once

#include <string>
#include <string_view>

#include "core/tree.h"

namespace qorv {

// The three kinds the user can act on have translated texts; for any other failure the engine's own
// detail is shown unchanged.
std::string action_reason(ErrorKind kind, std::string_view detail);

// For the engine's error record (path, kind, detail).
template <class ActionErrorLike>
std::string action_reason(const ActionErrorLike& error) {
    return action_reason(error.kind, error.detail);
}

}  // namespace qorv
