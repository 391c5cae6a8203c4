/*
 * Checks the two steps that end a move to the trash. outcome_of sorts an ActionError into a
 * MoveOutcome, and move_note turns an outcome and its facts into the note for one mode, in the
 * current language. Both tests walk a table and print a label for a row that fails. The second
 * switches the shared language row by row, so the fixture sets it back.
 */
#include "gui/app/move_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/app/clean/sys_results.h"
#include "gui/app/i18n.h"
#include "gui/app/texts.h"

namespace qorv {
namespace {

class MoveOutcomes : public ::testing::Test {
protected:
    // The language set by i18n::init outlives a test, so without this the last row's language
    // would leak into later tests of the same process.
    void TearDown() override { i18n::init("en"); }
};

// The trash cause decides before the error kind: PermissionDenied with NoSpace is Refused, while
// PermissionDenied without a cause is Failed.
TEST_F(MoveOutcomes, AnErrorSaysWhichOutcomeItWas) {
    struct Case {
        const char* name;
        ActionError error;
        MoveOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"changed since the check", {"/d/a", ErrorKind::Changed, {}}, MoveOutcome::Changed},
        // A trash that changed under the move is the trash's refusal; the item is still what was confirmed.
        {"trash changed", {"/d/a", ErrorKind::Other, "x", TrashCause::TrashChanged}, MoveOutcome::Refused},
        {"no space", {"/d/a", ErrorKind::PermissionDenied, "x", TrashCause::NoSpace}, MoveOutcome::Refused},
        {"other owner", {"/d/a", ErrorKind::Other, {}, TrashCause::OtherOwner}, MoveOutcome::Refused},
        {"permission", {"/d/a", ErrorKind::PermissionDenied, {}}, MoveOutcome::Failed},
        {"not found", {"/d/a", ErrorKind::NotFound, {}}, MoveOutcome::Failed},
        {"system error", {"/d/a", ErrorKind::Other, "disk on fire"}, MoveOutcome::Failed},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome_of(c.error), c.outcome) << c.name;
}

// Each mode keeps its own words for the same outcome, in both languages, with its own kind of note.
TEST_F(MoveOutcomes, EachModeTellsAnOutcomeInItsOwnWords) {
    using K = NoteKind;
    struct Case {
        const char* lang;
        // Only a label for the failure message; the words under test come from the pointer below.
        const char* who;
        const MoveWords* words;
        MoveOutcome outcome;
        MoveFacts facts;
        MoveNote note;
    };
    // The system mode warns where the others report an error, and its success note leaves out the
    // count: 4 items with 0 bytes give "0 B freed". A detail replaces the count there, so 2
    // refused items become "chrome, vim".
    const std::vector<Case> cases = {
        {"en", "item", &ITEM_WORDS, MoveOutcome::Moved, MoveFacts::item("a.bin"), {K::Success, "\u201C" "a.bin\u201D is now in the Trash."}},
        {"de", "item", &ITEM_WORDS, MoveOutcome::Changed, MoveFacts::item("a.bin", "Seit dem Scan verändert"),
         {K::Error, "\u201E" "a.bin\u201C konnte nicht in den Papierkorb gelegt werden: Seit dem Scan verändert"}},
        {"en", "files", &FILE_RUN_WORDS, MoveOutcome::Moved, MoveFacts::run(1, 1536), {K::Success, "1 file moved to the Trash, 1.5 KiB freed."}},
        {"en", "files", &FILE_RUN_WORDS, MoveOutcome::Refused, MoveFacts::run(2, 0, "no trash (a)"), {K::Error, "2 files skipped: no trash (a)"}},
        {"de", "folders", &FOLDER_RUN_WORDS, MoveOutcome::Moved, MoveFacts::run(2, 1024), {K::Success, "2 Ordner im Papierkorb, 1,0 KiB frei."}},
        {"en", "folders", &FOLDER_RUN_WORDS, MoveOutcome::Failed, MoveFacts::run(1, 0, "Not found (b)"), {K::Error, "1 folder skipped: Not found (b)"}},
        {"en", "system", &SYSTEM_WORDS, MoveOutcome::Moved, MoveFacts::run(4, 0), {K::Success, "0 B freed"}},
        {"en", "system", &SYSTEM_WORDS, MoveOutcome::Failed, MoveFacts::run(1, 0), {K::Warning, "1 item skipped (in use or no access)"}},
        {"de", "system", &SYSTEM_WORDS, MoveOutcome::Changed, MoveFacts::run(3, 0), {K::Warning, "3 Einträge übersprungen (in Benutzung oder kein Zugriff)"}},
        {"en", "system", &SYSTEM_WORDS, MoveOutcome::Refused, MoveFacts::run(2, 0, "chrome, vim"), {K::Warning, "Skipped because open: chrome, vim"}},
    };
    for (const Case& c : cases) {
        // Must run before move_note, which formats the raw numbers itself: 1024 bytes become "1,0
        // KiB" in German, although the facts were built before the switch.
        i18n::init(c.lang);
        EXPECT_EQ(move_note(*c.words, c.outcome, c.facts), c.note) << c.lang << " " << c.who << " " << int(c.outcome);
    }
}

}  // namespace
}  // namespace qorv
