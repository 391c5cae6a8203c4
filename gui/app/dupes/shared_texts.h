// The Duplicates mode's texts that need no results, which the Development tab words its own with:
// the count words, the outcomes of a run, paths below a folder. Translated, no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/app/move_outcome.h"

namespace qorv {

std::string files_text(uint64_t n);
std::string groups_text(uint64_t n);
std::string folders_text(uint64_t n);
std::string findings_text(uint64_t n);

// The outcomes of a run over duplicate files, and over folders (duplicate folders, development data).
inline constexpr MoveWords FILE_RUN_WORDS = {{{{"dupes.trash_done", nullptr, NoteKind::Success},
                                               {"dupes.trash_partial", nullptr, NoteKind::Error},
                                               {"dupes.trash_partial", nullptr, NoteKind::Error},
                                               {"dupes.trash_partial", nullptr, NoteKind::Error}}},
                                             files_text};
inline constexpr MoveWords FOLDER_RUN_WORDS = {FILE_RUN_WORDS.said, folders_text};

// The part of path below base, or the whole path when it does not lie below it, as lossy UTF-8.
std::string relative_to(std::string_view path, std::string_view base);

}  // namespace qorv
