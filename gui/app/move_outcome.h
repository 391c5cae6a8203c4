// What became of one item a flow moved to the trash (the system cleaner deletes for good, with the
// same outcomes), and the notifications every mode tells them in. The modes word an outcome their own
// way: one table keyed by the outcome holds each mode's words, so a mode never words one by hand.
#pragma once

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

// Whose words tell an outcome.
enum class MoveWords : uint8_t {
    Storage,  // one item, by name
    Files,    // a run over duplicate files
    Folders,  // a run over folders: duplicate folders, development data
    System,   // the system cleaner's run
};

enum class NoteKind : uint8_t { Info, Success, Warning, Error };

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
MoveNote move_note(MoveWords words, MoveOutcome outcome, const MoveFacts& facts);

// "reason (name)", as a run names the item its first failure came from.
std::string reason_at(std::string_view reason, std::string_view name);

}  // namespace qorv
