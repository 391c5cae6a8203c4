/*
 * Sorts a failed move into an outcome and words it as a note. The outcome picks the row of the
 * mode's words, and the facts fill its placeholders.
 */
#include "gui/app/move_outcome.h"

#include "gui/app/i18n.h"

namespace qorv {

MoveOutcome outcome_of(const ActionError& error) {
    // Checked first, so a changed item counts as Changed even when a trash cause is set too.
    if (error.kind == ErrorKind::Changed) return MoveOutcome::Changed;
    if (error.cause != TrashCause::None) return MoveOutcome::Refused;
    return MoveOutcome::Failed;
}

MoveNote move_note(const MoveWords& words, MoveOutcome outcome, const MoveFacts& facts) {
    // Indexed by the enum's number, so the table must keep MoveOutcome's order.
    const MoveSaid& said = words.said[size_t(outcome)];
    const std::string count = i18n::count(facts.count), files = words.files ? words.files(facts.count) : count;
    const std::string size = i18n::bytes(facts.bytes);
    const char* key = said.one_key && facts.count == 1 ? said.one_key : said.key;
    // The reason goes in under three names, as the modes' texts use different placeholders for it.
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
