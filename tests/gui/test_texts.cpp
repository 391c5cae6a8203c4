/*
 * Pins the exact wording that the text helpers give for scan errors, entry counts, category names,
 * configuration errors, refused actions and failed starts, plus the compact duration format. The
 * language is global state set by `i18n::init`, and a helper reads it when it is called, so the
 * tests switch it midway and ask again about the same value. Expected strings are compared in
 * full, so rewording a message or its German translation means changing the matching row here. The
 * larger tests are tables: a row holds the input with its expected texts, and a loop builds the
 * error and compares.
 */
#include "gui/app/texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "core/clean/sys_measure.h"
#include "gui/app/i18n.h"

namespace qorv {
namespace {

using namespace std::chrono_literals;

// Keeps the global language from leaking between tests. Many of them finish in German, so a test
// on this fixture may assume English at its start and needs no cleanup of its own.
class Texts : public ::testing::Test {
protected:
    void SetUp() override { i18n::init("en"); }
    // The reset on the way out matters for tests that don't use this fixture, since `SetUp`
    // doesn't run for them and they would inherit the last language chosen.
    void TearDown() override { i18n::init("en"); }
};

// The lookup goes by node id and stops at the first match: node 5 has NotFound and then
// PermissionDenied, so it reads "Not found". The order of the records therefore decides what is
// shown.
TEST_F(Texts, ErrorTextTakesTheFirstRecordOfTheNode) {
    const std::vector<NodeError> errors = {
        {3, ErrorKind::PermissionDenied}, {5, ErrorKind::NotFound}, {5, ErrorKind::PermissionDenied},
        {7, ErrorKind::Changed},          {8, ErrorKind::Other},
    };
    EXPECT_EQ(error_text(errors, 3), "Permission denied");
    EXPECT_EQ(error_text(errors, 5), "Not found");
    EXPECT_EQ(error_text(errors, 7), "Read error");  // only the two kinds above have their own text
    EXPECT_EQ(error_text(errors, 8), "Read error");
    EXPECT_EQ(error_text(errors, 4), "Read error");  // no record
    // An empty list takes the same fallback as a node without a record, so callers need no check
    // beforehand.
    EXPECT_EQ(error_text({}, 0), "Read error");
    i18n::init("de");
    EXPECT_EQ(error_text(errors, 5), "Nicht gefunden");
}

// Only 1 takes the singular, while 0 counts as plural. The thousands separator follows the
// language too: 1234 is "1,234" in English and "1.234" in German.
TEST_F(Texts, EntriesText) {
    EXPECT_EQ(entries_text(0), "0 entries");
    EXPECT_EQ(entries_text(1), "1 entry");
    EXPECT_EQ(entries_text(2), "2 entries");
    EXPECT_EQ(entries_text(1234), "1,234 entries");
    // The largest 32-bit unsigned value: a signed conversion on the way would show up here as a
    // negative number.
    EXPECT_EQ(entries_text(4294967295u), "4,294,967,295 entries");
    i18n::init("de");
    EXPECT_EQ(entries_text(1), "1 Eintrag");
    EXPECT_EQ(entries_text(1234), "1.234 Einträge");
}

// The unit is the largest one that leaves at least 1, so 999ns stays in nanoseconds and 1000ns
// becomes 1µs. The fraction is exact, with trailing zeros dropped: 1'250'000ns gives 1.25ms, and
// 1'000'001ns keeps all six decimals. Negative durations come out as "0ns". The bytes \xC2\xB5 are
// the micro sign in UTF-8.
TEST(DebugDuration, WritesTheUnitAndOnlySignificantDigits) {
    const struct {
        std::chrono::nanoseconds d;
        const char* text;
    } cases[] = {
        {0ns, "0ns"},
        {999ns, "999ns"},
        {1000ns, "1\xC2\xB5s"},
        {830'000ns, "830\xC2\xB5s"},
        {830'500ns, "830.5\xC2\xB5s"},
        {1'250'000ns, "1.25ms"},
        {1'000'001ns, "1.000001ms"},
        {36'000'000ns, "36ms"},
        {1'000'000'001ns, "1.000000001s"},
        {2'500'000'000ns, "2.5s"},
        {-5ns, "0ns"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_duration(c.d), c.text) << c.d.count();
}

TEST_F(Texts, EveryCategoryHasAName) {
    const std::pair<Category, std::string_view> en[] = {
        {Category::Video, "Video"},       {Category::Audio, "Audio"},       {Category::Image, "Images"},
        {Category::Archive, "Archives & disk images"}, {Category::Program, "Programs"},
        {Category::Document, "Documents"}, {Category::Other, "Other"},
    };
    // A new category stops the build until the table gets a row. This compares only the number of
    // rows, so a category listed twice in place of another would still compile.
    static_assert(std::size(en) == CATEGORY_COUNT);
    for (const auto& [c, name] : en) EXPECT_EQ(category_name(c), name);
    i18n::init("de");
    // German names are not spelled out here; it is enough that each differs from its lookup key,
    // which fails if the key itself is shown for want of a translation.
    for (const auto& [c, name] : en) EXPECT_NE(category_name(c), category_key(c));
}

// The window shows a broken configuration in one line: the parser's excerpt and marker line up only in a
// fixed-width font.
TEST_F(Texts, ConfigErrorIsOneLine) {
    auto parsed = Config::parse("[cleaner]\nrecent_days = \"x\"\n");
    ASSERT_FALSE(parsed.ok());
    ConfigError e = std::move(parsed).error();
    EXPECT_EQ(config_error_text(e), "Settings are invalid, keeping the previous ones: " + e.message);  // no file
    e.path = "/home/u/.config/qorvane/config.toml";
    EXPECT_EQ(config_error_text(e), "Settings are invalid, keeping the previous ones: /home/u/.config/qorvane/config.toml, "
                                    "line 2, column 15: invalid type: string \"x\", expected u64");
    // Only the frame around the error is translated, including the words for line and column; the
    // parser's reason stays in English.
    i18n::init("de");
    EXPECT_EQ(config_error_text(e), "Einstellungen fehlerhaft, es gelten die bisherigen: "
                                    "/home/u/.config/qorvane/config.toml, Zeile 2, Spalte 15: invalid type: string "
                                    "\"x\", expected u64");
    // A file that could not be read has no position: its text as it is.
    const ConfigError unreadable{"stream did not contain valid UTF-8", "/c.toml"};
    EXPECT_EQ(config_error_text(unreadable),
              "Einstellungen fehlerhaft, es gelten die bisherigen: /c.toml: stream did not contain valid UTF-8");
}

// PermissionDenied, NotFound and Changed have fixed texts and their detail is dropped, so "EACCES"
// never appears. Other has no text of its own and passes the detail on.
TEST_F(Texts, ActionReason) {
    const std::string detail = "Error during a `trash` operation: Trashing on system internal mounts is not supported";
    EXPECT_EQ(action_reason(ActionError{"/x", ErrorKind::PermissionDenied, "EACCES"}), "Permission denied");
    EXPECT_EQ(action_reason(ActionError{"/x", ErrorKind::NotFound, "No such file (os error 2)"}), "Not found");
    EXPECT_EQ(action_reason(ActionError{"/x", ErrorKind::Changed, "size differs"}), "Changed since the scan");
    EXPECT_EQ(action_reason(ActionError{"/x", ErrorKind::Other, detail}), detail);
    // An empty detail gives an empty reason, with no generic text in its place, so a caller that
    // builds a sentence around it must expect that.
    EXPECT_EQ(action_reason(ActionError{"/x", ErrorKind::Other, ""}), "");
    // A system text may quote the name: it is shown as names are.
    EXPECT_EQ(action_reason(ActionError{"/x", ErrorKind::Other, "Could not move \xE2\x80\xAEgpj.exe:\nno"}),
              "Could not move \\u{202e}gpj.exe:\\nno");
    i18n::init("de");
    EXPECT_EQ(action_reason(ActionError{"/x", ErrorKind::Changed, "size differs"}), "Seit dem Scan verändert");
    EXPECT_EQ(action_reason(ActionError{"/x", ErrorKind::Other, detail}), detail);  // the engine's own words
}

// A system error reaches the window in its language, not as the C library's English text.
TEST_F(Texts, SystemErrorsHaveWordsOfTheirOwn) {
    struct Case {
        int err;
        const char* en;
        const char* de;
    };
    // The last row covers an error number without a phrase of its own: it falls back to a general
    // sentence that carries the number, 130 for EOWNERDEAD on Linux.
    const Case cases[] = {
        {ENOSPC, "no space left on the drive", "kein Platz mehr auf dem Laufwerk"},
        {EROFS, "the drive is read-only", "das Laufwerk ist schreibgeschützt"},
        {EBUSY, "it is in use by the system or a running program", "es wird vom System oder einem laufenden Programm benutzt"},
        {EIO, "the drive reported a read or write error", "das Laufwerk meldete einen Lese- oder Schreibfehler"},
        {EOWNERDEAD, "the system refused it (error 130)", "das System hat es abgelehnt (Fehler 130)"},
    };
    for (const Case& c : cases) {
        const ActionError e = ActionError::from_errno("/x", c.err);
        // The kind has to be Other for the row to mean anything, because the fixed text of another
        // kind would hide the wording under test.
        ASSERT_EQ(e.kind, ErrorKind::Other) << c.err;
        i18n::init("en");
        EXPECT_EQ(action_reason(e), c.en) << c.err;
        i18n::init("de");
        EXPECT_EQ(action_reason(e), c.de) << c.err;
    }
}

// A refusal of the trash says its own cause in the current language, whatever its kind and detail.
TEST_F(Texts, TrashRefusalsNameTheirCause) {
    struct Case {
        TrashCause cause;
        ErrorKind kind;
        const char* en;
        const char* de;
    };
    // OtherOwner and NoTopTrash carry PermissionDenied but must not read "Permission denied": a
    // cause outranks the kind. NoSpace and ReadOnly share their wording with ENOSPC and EROFS
    // above.
    const Case cases[] = {
        {TrashCause::NoHome, ErrorKind::Other, "there is no home folder to hold the Trash",
         "es gibt keinen persönlichen Ordner für den Papierkorb"},
        {TrashCause::HomeTrashLink, ErrorKind::Other, "the Trash folder is a link to a folder that cannot hold it",
         "der Papierkorb-Ordner ist eine Verknüpfung auf einen Ordner, der ihn nicht aufnehmen kann"},
        {TrashCause::TrashLink, ErrorKind::Other, "a folder inside the Trash is a link",
         "ein Ordner im Papierkorb ist eine Verknüpfung"},
        {TrashCause::AcrossMounts, ErrorKind::Other, "cannot move to the trash across mounts",
         "Verschieben in den Papierkorb über Einhängepunkte hinweg nicht möglich"},
        {TrashCause::PathTooLong, ErrorKind::Other, "the path is too long for the Trash",
         "der Pfad ist zu lang für den Papierkorb"},
        {TrashCause::Unreachable, ErrorKind::Other, "the folder lies outside what this program can reach",
         "der Ordner liegt außerhalb dessen, was dieses Programm erreicht"},
        {TrashCause::SystemMount, ErrorKind::Other, "this file system has no Trash (memory or system file system)",
         "dieses Dateisystem hat keinen Papierkorb (Speicher- oder Systemdateisystem)"},
        {TrashCause::OtherOwner, ErrorKind::PermissionDenied, "the Trash folder on this drive belongs to another user",
         "der Papierkorb-Ordner auf diesem Laufwerk gehört einem anderen Benutzer"},
        {TrashCause::NoSpace, ErrorKind::Other, "no space left on the drive", "kein Platz mehr auf dem Laufwerk"},
        {TrashCause::TrashChanged, ErrorKind::Other, "the Trash folder was changed during the move",
         "der Papierkorb-Ordner wurde während des Verschiebens geändert"},
        {TrashCause::NoTopTrash, ErrorKind::PermissionDenied, "no Trash can be made at the top of this drive",
         "im obersten Ordner dieses Laufwerks kann kein Papierkorb angelegt werden"},
        {TrashCause::SeparateFs, ErrorKind::Other, "this folder is a separate file system with no Trash of its own",
         "dieser Ordner ist ein eigenes Dateisystem ohne eigenen Papierkorb"},
        {TrashCause::ReadOnly, ErrorKind::Other, "the drive is read-only", "das Laufwerk ist schreibgeschützt"},
    };
    // The same detail goes into every row and appears in none of the expected texts, which shows
    // that a cause also outranks the detail.
    const std::string detail = "Error during a `trash` operation: the engine's own words";
    for (const char* lang : {"en", "de"}) {
        i18n::init(lang);
        for (const Case& c : cases) {
            const ActionError e{"/x", c.kind, detail, c.cause};
            EXPECT_EQ(action_reason(e), std::string(lang) == "en" ? c.en : c.de) << static_cast<int>(c.cause);
        }
    }
}

// An entry a program uses names the program, or says what uses it in the words the system cleaner shows.
TEST_F(Texts, InUseNamesItsUser) {
    struct Case {
        std::string user;
        const char* en;
        const char* de;
    };
    // `user` holds either a program name, which is put into the sentence as it stands, or one of
    // the `USE_` markers, which selects a whole sentence and must not be shown itself.
    const Case cases[] = {
        {"postgres", "in use by postgres", "in Gebrauch durch postgres"},
        {std::string(USE_OPEN), "in use – a program has it open", "in Gebrauch – ein Programm hat es geöffnet"},
        {std::string(USE_KERNEL), "in use by the system (disk image or swap)",
         "vom System belegt (Laufwerksabbild oder Auslagerung)"},
        {std::string(USE_SOCKET), "in use – a program listens on a socket in it",
         "in Gebrauch – ein Programm lauscht an einem Socket darin"},
        {std::string(USE_UNSEEN), "may be in use – other programs can't be seen from this sandbox",
         "vielleicht in Gebrauch – aus dieser Sandbox sind andere Programme nicht sichtbar"},
        {std::string(USE_CHANGED_LATELY), "may still be in use – changed lately",
         "vielleicht noch in Gebrauch – kürzlich geändert"},
    };
    for (const char* lang : {"en", "de"}) {
        i18n::init(lang);
        for (const Case& c : cases) {
            ActionError e{"/x", ErrorKind::Other, "in use", TrashCause::InUse};
            e.user = c.user;
            EXPECT_EQ(action_reason(e), std::string(lang) == "en" ? c.en : c.de) << c.user;
        }
    }
}

// An unreadable root reads in the current language; the engine's kind names never show.
TEST_F(Texts, StartErrorTextPutsTheKindIntoWords) {
    struct Case {
        ErrorKind kind;
        const char* en;
        const char* de;
    };
    // The path sits in the middle of the English sentence but opens the German one, so the whole
    // sentence has to be translated with a place for the path, not joined from fragments.
    const Case cases[] = {
        {ErrorKind::NotFound, "cannot read /gone: Not found", "/gone nicht lesbar: Nicht gefunden"},
        {ErrorKind::PermissionDenied, "cannot read /gone: Permission denied", "/gone nicht lesbar: Zugriff verweigert"},
        {ErrorKind::Other, "cannot read /gone: Read error", "/gone nicht lesbar: Lesefehler"},
    };
    for (const Case& c : cases) {
        const StartError e{StartError::Root{"/gone", c.kind}};
        i18n::init("en");
        EXPECT_EQ(start_error_text(e), c.en);
        i18n::init("de");
        EXPECT_EQ(start_error_text(e), c.de);
    }
    // The other refusals carry the engine's own description.
    const StartError bad{StartError::InvalidExclude{"[a", "missing ]"}};
    // The language is still German from the last pass of the loop, so equality with `text()` shows
    // that this description is passed through untranslated.
    EXPECT_EQ(start_error_text(bad), bad.text());
}

}  // namespace
}  // namespace qorv
