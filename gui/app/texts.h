// Message texts shared by all views: read errors, failed actions, entry counts and file categories in words.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "core/actions.h"
#include "core/category.h"
#include "core/config.h"
#include "core/scan.h"
#include "core/tree.h"

namespace qorv {

// The translated reason of the first read error recorded for node; "error.other" when there is none.
// Cost: a linear search of errors.
std::string error_text(std::span<const NodeError> errors, NodeId node);
// Why a move to the trash or a last-minute check failed, in the current language: a refusal of the trash
// names its cause, the kinds the user can act on and the system's errors have words of their own (a rare
// errno its number); only a failure the engine describes itself shows its detail unchanged.
std::string action_reason(const ActionError& error);
// An error kind in words of the current language ("error.permission", "error.not_found", ...).
std::string kind_text(ErrorKind kind);
// Why a scan could not start: an unreadable root names its path and the kind in words; the other
// refusals keep the engine's text.
std::string start_error_text(const StartError& error);
// A configuration that could not be used, in one line of the current language for the window: the file,
// the line and column and the reason ("error.config" around "error.config_at"); the parser's excerpt with
// its marker needs a fixed-width font, so it is left to standard error (ConfigError::display).
std::string config_error_text(const ConfigError& error);
// "1 entry", else "%{count} entries" with thousands separators.
std::string entries_text(uint32_t count);
// The translated name of a file category.
std::string category_name(Category category);
// What a scan found: "status.summary" (its bytes, entries and seconds), and its read errors when
// there were any.
std::string scan_summary(const Tree& tree, std::chrono::nanoseconds elapsed);

}  // namespace qorv
