// Message texts shared by all views: read errors, failed actions, entry counts and file categories in words.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/actions.h"
#include "core/category.h"
#include "core/config.h"
#include "core/scan.h"
#include "core/tree.h"
#include "gui/app/move_outcome.h"

namespace qorv {

// The translated reason of the first read error recorded for node; "error.other" when there is none.
// Cost: a linear search of errors.
std::string error_text(std::span<const NodeError> errors, NodeId node);
// Why a move to the trash or a last-minute check failed, in the current language: a refusal of the trash
// names its cause, the kinds the user can act on and the system's errors have words of their own (a rare
// errno its number); only a failure the engine describes itself shows its detail unchanged.
std::string action_reason(const ActionError& error);
// The user of an entry that is no program (USE_CHANGED_LATELY and the other names of
// core/clean/sys_measure.h), with the key of the note that tells it and of its short name; null for a
// program's name.
struct UnnamedUse {
    std::string_view user;
    const char* badge;
    const char* name;
};
const UnnamedUse* unnamed_use(std::string_view user);
// Why an entry in use was not moved: "in use by %{app}", or the note of its unnamed user.
std::string in_use_text(std::string_view user);
// An error kind in words of the current language ("error.permission", "error.not_found", ...).
std::string kind_text(ErrorKind kind);
// Why a scan could not start: an unreadable root names its path and the kind in words; the other
// refusals keep the engine's text.
std::string start_error_text(const StartError& error);
// A configuration that could not be used, in one line of the current language for the window: the file,
// the line and column and the reason ("error.config" around "error.config_at"); the parser's excerpt with
// its marker needs a fixed-width font, so it is left to standard error (ConfigError::text).
std::string config_error_text(const ConfigError& error);
// The text `one` for a count of 1, else `many` with the count as %{count} in thousands separators.
std::string count_text(uint64_t n, std::string_view one, std::string_view many);
// "1 entry", else "%{count} entries" with thousands separators.
std::string entries_text(uint32_t count);
// The same for files and for folders.
std::string files_text(uint64_t n);
std::string folders_text(uint64_t n);
// The outcomes of a run over files (duplicate files), and over folders (duplicate folders,
// development data), counted in the words above.
inline constexpr MoveWords FILE_RUN_WORDS = {{{{"trash.run_done", nullptr, NoteKind::Success},
                                               {"trash.run_partial", nullptr, NoteKind::Error},
                                               {"trash.run_partial", nullptr, NoteKind::Error},
                                               {"trash.run_partial", nullptr, NoteKind::Error}}},
                                             files_text};
inline constexpr MoveWords FOLDER_RUN_WORDS = {FILE_RUN_WORDS.said, folders_text};
// The part of path below base, or the whole path when it does not lie below it, as lossy UTF-8.
std::string relative_to(std::string_view path, std::string_view base);
// A duration written with its unit the way the profile lines have always shown it: "830µs",
// "1.25ms", "1.000000001s", "0ns"; all significant fraction digits, no trailing zeros.
std::string debug_duration(std::chrono::nanoseconds d);
// The translated name of a file category.
std::string category_name(Category category);
// What a scan found: "status.summary" (its bytes, entries and seconds), and its read errors when
// there were any.
std::string scan_summary(const Tree& tree, std::chrono::nanoseconds elapsed);

}  // namespace qorv
