// Moving paths to the desktop trash, and the error record of that move and of the last-minute re-checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/tree.h"

namespace qorv {

struct ActionError {
    std::string path;  // raw bytes, as given
    ErrorKind kind = ErrorKind::Other;
    std::string detail;  // shown to the user only for ErrorKind::Other

    // An operating-system error about path: the mapped kind and os_error_text(err).
    static ActionError from_errno(std::string path, int err);

    bool operator==(const ActionError&) const = default;
};

// ActionError { path: "...", kind: NotFound, detail: "..." } with quotes, backslashes, control
// characters and bytes that are not UTF-8 escaped.
std::string debug_string(const ActionError& e);
// "Ok(())" or "Err(" + debug_string(error) + ")".
std::string debug_string(const Result<Ok, ActionError>& r);

// Moves each path in order to the user's trash, following the freedesktop trash layout, after checking
// that the entry itself still exists (a symbolic link is moved as the link). The first failure stops
// the call; paths moved before it stay in the trash and nothing is rolled back. Blocks while the trash
// service works, so call it off the UI thread. Safe to call from several threads.
Result<Ok, ActionError> move_to_trash(const std::vector<std::string>& paths);

}  // namespace qorv
