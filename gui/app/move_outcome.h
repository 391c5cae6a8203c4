// What became of one item a flow moved to the trash (the system cleaner deletes for good, with the
// same outcomes), and the notifications every mode tells them in. The modes word an outcome their own
// way: each mode keeps its words, one entry per outcome, beside its texts, so a mode never words one by hand.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/actions.h"

namespace qorv {

enum class MoveOutcome : uint8_t {
    Moved,    // in the trash, or deleted
    Refused,  // left in place for a reason of its own: the trash's, a re-check's, a program using it
    Changed,  // no longer what was confirmed, so it was left alone
    Failed,   // the move itself went wrong
};

// The outcome of a move, or of the re-check before it, that ended with error.
MoveOutcome outcome_of(const ActionError& error);

enum class NoteKind : uint8_t { Info, Success, Warning, Error };

// What one outcome says: its text key, the key for a count of one when the words have a text of its
// own (else null), and the kind of note.
struct MoveSaid {
    const char* key;
    const char* one_key;
    NoteKind kind;
};

// A mode's words for the outcomes, in MoveOutcome's order. A text names the item ({name}, {error}) or
// counts a run ({files} or {count}, {size}; {reason}, or {apps} for programs); `files` words the count
// for {files}, a plain number when null.
struct MoveWords {
    std::array<MoveSaid, 4> said;
    std::string (*files)(uint64_t n) = nullptr;
};

// One item moved to the trash, by name (the words of a TrashTicket, gui/app/trash.h).
inline constexpr MoveWords ITEM_WORDS = {{{{"trash.done", nullptr, NoteKind::Success},
                                           {"trash.failed", nullptr, NoteKind::Error},
                                           {"trash.failed", nullptr, NoteKind::Error},
                                           {"trash.failed", nullptr, NoteKind::Error}}}};

// One notification.
struct MoveNote {
    using Kind = NoteKind;
    Kind kind = Kind::Info;
    std::string text;
    bool operator==(const MoveNote&) const = default;
};

// What a note tells: one item by its name, or a run's count of items with their bytes; and the
// reason of the first that did not move, in words (the system cleaner: the programs holding them).
struct MoveFacts {
    std::string name;
    uint64_t count = 0;
    uint64_t bytes = 0;
    std::string reason;

    static MoveFacts item(std::string name, std::string reason = {}) { return {std::move(name), 0, 0, std::move(reason)}; }
    static MoveFacts run(uint64_t count, uint64_t bytes, std::string reason = {}) {
        return {{}, count, bytes, std::move(reason)};
    }
};

// The note of outcome in the words given.
MoveNote move_note(const MoveWords& words, MoveOutcome outcome, const MoveFacts& facts);

// "reason (name)", as a run names the item its first failure came from.
std::string reason_at(std::string_view reason, std::string_view name);

}  // namespace qorv
