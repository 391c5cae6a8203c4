// The compiled translation tables: both languages complete and consistent, and the German texts that were
// given word for word are the ones compiled in.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "gui/app/i18n.h"

namespace qorv {
namespace {

// Collects the names between "%{" and "}". A multiset is used so that the order does not matter,
// as a translation may move its placeholders, but a name used twice in one language and once in
// the other still counts as a difference. "%{done} von %{total} Funden geprüft" gives done and
// total.
std::multiset<std::string> placeholders(std::string_view text) {
    std::multiset<std::string> names;
    // The search goes on two characters after the last opening, not after its closing brace. A
    // second opening inside an unclosed one is therefore found as well, and the malformed text
    // yields an odd name that the list of known names rejects.
    for (size_t i = text.find("%{"); i != std::string_view::npos; i = text.find("%{", i + 2)) {
        size_t end = text.find('}', i);
        // An opening without a closing brace adds no name and ends the scan. Its percent sign is
        // still in the text, so the count in PlaceholdersAreWellFormedAndKnown comes out one too
        // high and reports it.
        if (end == std::string_view::npos) break;
        // Both offsets leave out the two characters of "%{". In "vor %{count} Tagen" the opening
        // is at 4 and the brace at 11, so this takes 11 - 4 - 2 = 5 characters from position 6,
        // which is "count".
        names.emplace(text.substr(i + 2, end - i - 2));
    }
    return names;
}

TEST(Locales, BothLanguagesCompiledIn) {
    std::vector<std::string_view> langs = i18n::languages();
    // Comparing vectors also fixes the order, de before en. Another language makes this check fail
    // first; the tests that fetch "en" and "de" by name would not cover it until they are
    // extended, while the one that loops over languages() would.
    EXPECT_EQ(langs, (std::vector<std::string_view>{"de", "en"}));
}

// Walks the English table and looks up each key in the German one, then goes the other way to find
// German keys without an English partner. The placeholders need comparing in one direction only,
// since the first walk already meets every key the two tables share.
TEST(Locales, SameKeysAndPlaceholders) {
    const i18n::Map* en = i18n::table("en");
    const i18n::Map* de = i18n::table("de");
    // The tables come as pointers and are dereferenced below, so the test cannot go on without
    // both.
    ASSERT_TRUE(en && de);
    for (const auto& [key, text] : *en) {
        auto it = de->find(key);
        if (it == de->end()) {
            // Reports the key and moves on instead of ending the test, so one run lists all
            // missing texts. The jump to the next key is needed because the iterator points at no
            // entry here and must not be read.
            ADD_FAILURE() << key << " has no German text";
            continue;
        }
        // Fails when a translation drops, adds or renames a placeholder, for example %{count} in
        // one language and %{total} in the other. The call site fills the same names whatever the
        // language, so such a text would lose a value or show the raw placeholder.
        EXPECT_EQ(placeholders(text), placeholders(it->second)) << key;
    }
    for (const auto& entry : *de) EXPECT_TRUE(en->contains(entry.first)) << entry.first << " has no English text";
}

// SameKeysAndPlaceholders only compares the languages with each other, so a name misspelt alike in
// both would pass there. Here each name has to be in a fixed list. A call site that fills a new
// name needs that name added to the list, or the first text using it fails.
TEST(Locales, PlaceholdersAreWellFormedAndKnown) {
    // Every name a call site fills; a misspelt one would stay visible as "%{...}".
    static const std::set<std::string> known = {
        "age",   "app",    "apps",     "bytes",   "bytes_done", "bytes_total", "code", "column", "command", "commands", "count",
        "done",  "entries", "error",   "files",   "findings",   "folders",     "groups",  "line",    "name",     "names",
        "parent", "path",  "percent",  "reason",  "savings",    "seconds",     "size",    "time",     "total"};
    for (std::string_view lang : i18n::languages()) {
        // Dereferenced without a null check, because the language comes from languages() itself.
        for (const auto& [key, text] : *i18n::table(lang)) {
            // An empty placeholder, "%{}", is caught here too: it yields an empty name, which is
            // not in the list.
            for (const std::string& name : placeholders(text)) EXPECT_TRUE(known.contains(name)) << lang << " " << key;
            // Outside placeholders no "%" appears, so fill() never has to guess.
            size_t plain = std::count(text.begin(), text.end(), '%');
            // Each placeholder brings exactly one percent sign, so any surplus is a loose sign or
            // an unclosed opening. A text such as "50 % of it" has one sign and no name, 1 against
            // 0, and fails. A text about percentages has to take the sign in with the filled
            // value.
            EXPECT_EQ(plain, placeholders(text).size()) << lang << " " << key;
            EXPECT_FALSE(text.empty()) << lang << " " << key;
        }
    }
}

// Only the English keys are looked at, since SameKeysAndPlaceholders already demands the same keys
// in German. A key like "clean.by_kind" passes; digits, capitals and hyphens do not.
TEST(Locales, KeysAreDottedLowerCasePaths) {
    for (const auto& entry : *i18n::table("en")) {
        std::string_view key = entry.first;
        // Also rejects an empty key, which the character check below would accept because it has
        // no character to object to.
        EXPECT_NE(key.find('.'), std::string_view::npos) << key;
        // The plain range comparison allows ASCII letters only and does not depend on the C
        // locale, as std::islower would.
        EXPECT_TRUE(std::all_of(key.begin(), key.end(),
                                [](char c) { return (c >= 'a' && c <= 'z') || c == '_' || c == '.'; }))
            << key;
    }
}

// German texts that are fixed word for word.
const std::pair<std::string_view, std::string_view> GIVEN_GERMAN[] = {
    {"age.days", "vor %{count} Tagen"},
    {"age.min_day_one", "≥ 1 Tag"},
    {"age.min_days", "≥ %{count} Tage"},
    {"age.min_month_one", "≥ 1 Monat"},
    {"age.min_months", "≥ %{count} Monate"},
    {"age.min_year_one", "≥ 1 Jahr"},
    {"age.min_years", "≥ %{count} Jahre"},
    {"age.months", "vor %{count} Monaten"},
    {"age.today", "heute"},
    {"age.years", "vor %{count} Jahren"},
    {"age.yesterday", "gestern"},
    {"app.title", "Qorvane"},
    {"clean.age_all", "Alle"},
    {"clean.by_kind", "Nach Art"},
    {"clean.by_project", "Nach Projekt"},
    {"clean.changed", "zuletzt geändert %{age}"},
    {"clean.global_group", "Globale Caches"},
    {"clean.idle_text",
     "Findet Build-Ausgaben, Abhängigkeiten und Caches, die sich neu erzeugen lassen, z. B. target, "
     "node_modules oder .venv. Ein Ordner zählt nur, wenn die passende Projektdatei daneben liegt (z. "
     "B. Cargo.toml) oder er typischen Inhalt hat."},
    {"clean.idle_title", "Entwicklungsdaten aufräumen"},
    {"clean.no_git", "Git nicht geprüft"},
    {"clean.none", "Keine passenden Entwicklungsdaten gefunden."},
    {"clean.progress", "%{done} von %{total} Funden geprüft"},
    {"clean.reason_no_marker", "kein typischer Inhalt"},
    {"clean.reason_no_project", "keine Projektdatei daneben"},
    {"clean.reason_program", "Programmdateien in der Nähe"},
    {"clean.reason_tracked", "enthält von Git verwaltete Dateien"},
    {"clean.rebuild", "neu erzeugen: %{command}"},
    {"clean.rebuild_auto", "wird bei Bedarf neu angelegt"},
    {"clean.rebuild_download", "wird bei Bedarf neu heruntergeladen"},
    {"clean.recent", "aktives Projekt"},
    {"clean.search", "Suchen"},
    {"clean.searching", "Suche Entwicklungsdaten …"},
    {"clean.select_safe", "Alle sicheren auswählen"},
    {"clean.show_global", "Globale Caches zeigen (%{count})"},
    {"clean.show_unsafe", "Unsichere zeigen (%{count})"},
    {"clean.summary", "%{folders} · %{size} frei machbar"},
    {"clean.trash_global", "Globale Caches werden beim nächsten Build neu heruntergeladen."},
    {"clean.trash_rebuild", "Neu erzeugen mit: %{commands}"},
    {"clean.trash_text",
     "Gibt %{size} frei. Direkt vorher wird geprüft, ob sich die Ordner seit dem Scan verändert "
     "haben."},
    {"clean.trash_title", "%{folders} in den Papierkorb legen?"},
    {"clean.trash_unsafe", "Achtung: %{folders} davon sind unsicher. Prüfe sie vorher."},
    {"clean.unchanged", "Projekt unverändert seit"},
    {"color.dupes", "Funde"},
    {"color.structure", "Struktur"},
    {"color.type", "Dateityp"},
    {"dupes.again", "Neu suchen"},
    {"dupes.checking", "Prüfe …"},
    {"dupes.clear", "Auswahl aufheben"},
    {"dupes.copies", "%{count} Kopien · je %{size}"},
    {"count.file_one", "1 Datei"},
    {"count.files", "%{count} Dateien"},
    {"count.folder_one", "1 Ordner"},
    {"count.folders", "%{count} Ordner"},
    {"dupes.lost_if_removed", "Löschen von %{name}: %{files} (%{size}) gehen verloren."},
    {"dupes.progress", "%{done} von %{total} Dateien · %{bytes_done} von %{bytes_total}"},
    {"dupes.reveal", "Zeigen"},
    {"dupes.selected", "%{files} ausgewählt · %{size} frei"},
    {"dupes.show_in_chart", "Im Diagramm"},
    {"dupes.similarity", "Ähnlich ab %{percent}"},
    {"dupes.trash", "In den Papierkorb …"},
    {"dupes.trash_anyway", "Trotzdem in den Papierkorb"},
    {"trash.run_done", "%{files} im Papierkorb, %{size} frei."},
    {"trash.run_partial", "%{files} übersprungen: %{reason}"},
    {"error.config", "Einstellungen fehlerhaft, es gelten die bisherigen: %{error}"},
    {"kind.dir", "Ordner"},
    {"kind.file", "Datei"},
    {"kind.other", "Sonstiges"},
    {"kind.symlink", "Symlink"},
    {"legend.clean", "Entwicklungsdaten"},
    {"legend.file", "Doppelte Dateien"},
    {"legend.folder", "Identische Ordner"},
    {"legend.none_yet", "Noch keine Funde – unter „Duplikate“ oder „Aufräumen“ suchen."},
    {"legend.similar", "Ähnliche Ordner"},
    {"licenses.none", "Keine Treffer"},
    {"licenses.search", "Paket oder Lizenz suchen"},
    {"licenses.source", "Quellcode"},
    {"licenses.summary", "Qorvane baut auf %{count} Open-Source-Paketen auf. Danke an alle, die daran mitarbeiten."},
    {"licenses.title", "Open-Source-Lizenzen"},
    {"list.more", "… und %{count} weitere"},
    {"list.title", "Größte Einträge"},
    {"menu.quit", "Qorvane beenden"},
    {"menu.settings", "Einstellungen …"},
    {"rescan.running", "Scanne %{name} neu …"},
    {"scan.progress", "%{entries} Einträge · %{bytes}"},
    {"settings.about", "Info"},
    {"settings.appearance", "Erscheinungsbild"},
    {"settings.cleanup", "Aufräumen"},
    {"settings.dark", "Dunkel"},
    {"settings.developer", "Entwicklungsdaten anzeigen"},
    {"settings.developer_text",
     "node_modules, Build-Ordner und Caches von Entwickler-Werkzeugen (npm, Cargo, pip, Gradle …)"},
    {"settings.general", "Allgemein"},
    {"settings.language", "Sprache"},
    {"settings.licenses", "Open-Source-Lizenzen …"},
    {"settings.light", "Hell"},
    {"settings.open_file", "Datei öffnen"},
    {"settings.search", "Suche und Schutz"},
    {"settings.search_text",
     "Ausschlüsse, Mindestgrößen, geschützte Pfade und Aufräum-Regeln stehen in einer kommentierten "
     "Textdatei. Änderungen gelten ab dem nächsten Scan bzw. der nächsten Suche."},
    {"settings.system", "System"},
    {"settings.title", "Einstellungen"},
    {"start.text", "Wähle einen Ordner oder ein Laufwerk. Qorvane zeigt die Belegung als Sunburst-Diagramm."},
    {"status.errors", "%{count} nicht lesbar"},
    {"status.hint", "Klick zoomt hinein, Rechtsklick öffnet das Menü."},
    {"status.summary", "%{bytes} belegt · %{entries} Einträge · Scan in %{seconds} s"},
    {"sys.blocked",
     "Qorvane darf %{names} nicht lesen. Prüfe Eigentümer und Zugriffsrechte dieser Ordner oder ob eine "
     "Sandbox (Flatpak oder Snap) den Zugriff verwehrt."},
    {"sys.cat_apps", "App-Caches"},
    {"sys.cat_browser", "Browser-Caches"},
    {"sys.cat_dev", "Entwickler-Caches"},
    {"sys.cat_info", "Nur zur Info"},
    {"sys.cat_installers", "Installationsdateien"},
    {"sys.cat_logs", "Protokolle und Absturzberichte"},
    {"sys.cat_temp", "Temporäre Dateien"},
    {"sys.cat_trash", "Papierkorb"},
    {"sys.clean", "Leeren …"},
    {"sys.clean_ok", "Leeren"},
    {"sys.cleaning", "Leere … %{done} von %{total}"},
    {"sys.confirm_installers", "%{size} Installationsdateien wandern in den Papierkorb."},
    {"sys.confirm_permanent",
     "%{size} werden endgültig gelöscht. Caches und temporäre Dateien entstehen bei Bedarf neu."},
    {"sys.confirm_running",
     "Caches von Programmen, die gerade laufen, werden übersprungen. Am besten Browser vorher "
     "schließen."},
    {"sys.confirm_title", "%{size} freigeben?"},
    {"sys.confirm_trash", "Der Papierkorb wird geleert. Das lässt sich nicht rückgängig machen."},
    {"sys.done", "%{size} freigegeben"},
    {"sys.done_failed", "%{count} Einträge übersprungen (in Benutzung oder kein Zugriff)"},
    {"sys.done_rescan", "Ein Teil lag im gescannten Ordner. „Erneut scannen“ aktualisiert die Ansicht."},
    {"sys.done_running", "Übersprungen, weil geöffnet: %{apps}"},
    {"sys.hint_browser", "Entstehen beim Surfen neu. Seiten laden danach einmal langsamer; Anmeldungen bleiben."},
    {"sys.hint_cache", "Entstehen bei Bedarf neu. Programme starten danach einmal etwas langsamer."},
    {"sys.hint_info", "Groß, aber wertvoll. Qorvane löscht sie nie – bei Bedarf selbst prüfen."},
    {"sys.hint_installers", "Installer in Downloads, %{age} alt. Wandern in den Papierkorb."},
    {"sys.hint_logs", "Werden nur zur Fehlersuche gebraucht."},
    {"sys.hint_temp", "Nur Einträge %{age} alt."},
    {"sys.hint_trash", "Wird endgültig geleert und lässt sich nicht wiederherstellen."},
    {"sys.idle_text",
     "Misst Caches von Programmen und Browsern, temporäre Dateien, Protokolle, den Papierkorb und "
     "alte Installationsdateien. Unabhängig vom gescannten Ordner."},
    {"sys.idle_title", "System aufräumen"},
    {"sys.info_only", "nur Anzeige"},
    {"sys.measure", "Messen"},
    {"sys.measure_again", "Neu messen"},
    {"sys.measuring", "Messe Caches und temporäre Dateien …"},
    {"sys.no_access", "kein Zugriff"},
    {"sys.running", "%{app} läuft – erst schließen"},
    {"sys.selected", "%{count} ausgewählt · %{size} frei"},
    {"sys.small", "%{count} kleinere Einträge"},
    {"sys.summary", "%{size} können frei werden"},
    {"sys.tab_dev", "Entwicklung"},
    {"sys.tab_system", "System"},
    {"toolbar.back_tip", "Eine Ebene zurück"},
    {"toolbar.colors", "Färbung"},
    {"tooltip.entries", "%{count} Einträge"},
    {"tooltip.entry_one", "1 Eintrag"},
    {"tooltip.share", "%{percent} von %{parent}"},
    {"tooltip.small", "Kleinkram: %{count} Einträge"},
    {"tooltip.zoom_out", "Klicken zum Hinauszoomen"},
    {"trash.cancel", "Abbrechen"},
    {"trash.done", "„%{name}“ liegt jetzt im Papierkorb."},
    {"trash.failed", "„%{name}“ konnte nicht in den Papierkorb gelegt werden: %{error}"},
    {"trash.ok", "In den Papierkorb"},
    {"trash.title", "„%{name}“ in den Papierkorb legen?"},
    {"view.sunburst", "Sunburst"},
    {"view.treemap", "Treemap"},
};

// Goes from the given list to the table, so German texts that are not on the list may change
// freely. Changing a listed one means editing both the translation and the list. The comparison is
// byte for byte, so the form of quotes, dashes and the ellipsis counts as much as the words.
TEST(Locales, GivenGermanTextsAreUsedAsGiven) {
    const i18n::Map* de = i18n::table("de");
    ASSERT_TRUE(de);
    for (const auto& [key, text] : GIVEN_GERMAN) {
        auto it = de->find(key);
        // A missing key ends the test here, since the next line reads the entry. A text that
        // merely differs is reported with its key and the loop goes on.
        ASSERT_NE(it, de->end()) << key;
        EXPECT_EQ(it->second, text) << key;
    }
}

}  // namespace
}  // namespace qorv
