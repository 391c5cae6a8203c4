#include "gui/app/move_outcome.h"

#include "gui/app/dupes/texts.h"
#include "gui/app/i18n.h"

namespace qorv {
namespace {

struct Said {
    const char* key;
    const char* one_key;  // for a count of one, when the words have a text of its own; else null
    NoteKind kind;
};

constexpr size_t OUTCOMES = 4, WORDS = 4;

// Rows: the outcomes in MoveOutcome's order; columns: the words in MoveWords' order. Storage names
// the item (name, error); a run counts it (files or count, size; reason, or apps for programs).
constexpr Said TABLE[OUTCOMES][WORDS] = {
    {{"trash.done", nullptr, NoteKind::Success},
     {"dupes.trash_done", nullptr, NoteKind::Success},
     {"dupes.trash_done", nullptr, NoteKind::Success},
     {"sys.done", nullptr, NoteKind::Success}},
    {{"trash.failed", nullptr, NoteKind::Error},
     {"dupes.trash_partial", nullptr, NoteKind::Error},
     {"dupes.trash_partial", nullptr, NoteKind::Error},
     {"sys.done_running", nullptr, NoteKind::Warning}},
    {{"trash.failed", nullptr, NoteKind::Error},
     {"dupes.trash_partial", nullptr, NoteKind::Error},
     {"dupes.trash_partial", nullptr, NoteKind::Error},
     {"sys.done_failed", "sys.done_failed_one", NoteKind::Warning}},
    {{"trash.failed", nullptr, NoteKind::Error},
     {"dupes.trash_partial", nullptr, NoteKind::Error},
     {"dupes.trash_partial", nullptr, NoteKind::Error},
     {"sys.done_failed", "sys.done_failed_one", NoteKind::Warning}},
};

std::string count_words(MoveWords words, uint64_t n) {
    switch (words) {
    case MoveWords::Files: return files_text(n);
    case MoveWords::Folders: return folders_text(n);
    case MoveWords::Storage:
    case MoveWords::System: break;
    }
    return i18n::count(n);
}

}  // namespace

MoveOutcome outcome_of(const ActionError& error) {
    if (error.kind == ErrorKind::Changed) return MoveOutcome::Changed;
    if (error.cause != TrashCause::None) return MoveOutcome::Refused;
    return MoveOutcome::Failed;
}

MoveNote move_note(MoveWords words, MoveOutcome outcome, const MoveFacts& facts) {
    const Said& said = TABLE[size_t(outcome)][size_t(words)];
    const std::string files = count_words(words, facts.count), count = i18n::count(facts.count);
    const std::string size = i18n::bytes(facts.bytes);
    const char* key = said.one_key && facts.count == 1 ? said.one_key : said.key;
    return MoveNote{said.kind, translate(key, {{"name", facts.name},
                                               {"files", files},
                                               {"count", count},
                                               {"size", size},
                                               {"reason", facts.reason},
                                               {"error", facts.reason},
                                               {"apps", facts.reason}})};
}

std::string reason_at(std::string_view reason, std::string_view name) {
    std::string out(reason);
    out += " (";
    out += name;
    out += ")";
    return out;
}

}  // namespace qorv
