// The System tab's results screen as plain values: cards and their order, the row cut at 8 with
// the summed row, badges, "~/" paths, the blocked note, the footer and the confirmation texts.
#include <gtest/gtest.h>

#include "gui/app/clean/sys_results.h"
#include "gui/app/i18n.h"
#include "sys_items.h"

using namespace qorv;
using qorv::testing::sys_item;
using qorv::testing::with;
using V = std::vector<std::string>;

namespace {

constexpr uint64_t MiB = 1 << 20;

// The default of 4096 bytes is what reads as "4.0 KiB" in the expected texts.
SysItem item(std::string id, SysCategory c, uint64_t bytes = 4096) { return sys_item(std::move(id), c, bytes); }

// from_report already selects what can be cleaned, so tests that need an empty selection have to
// untick it first.
SysResults results(std::vector<SysItem> items) { return SysResults::from_report(SysReport{std::move(items)}, {}); }

// The fixed values are the minimum ages in days for temporary files and installers, and the home
// folder that paths are shortened against.
SysScreen screen(const SysResults& r, bool developer = false) { return sys_screen(r, developer, 1, 30, "/home/u"); }

// Lists just the rows shown one by one. Items folded into the summed row are found in the card's
// small part.
V row_ids(const SysCard& c) {
    V out;
    for (const SysRow& r : c.rows) out.push_back(r.id);
    return out;
}

// These names are the fixed category names, also used as keys for ticks, and not the translated
// titles.
V card_names(const SysScreen& s) {
    V out;
    for (const SysCard& c : s.cards) out.push_back(c.name);
    return out;
}

class SysScreenTest : public ::testing::Test {
protected:
    void SetUp() override { i18n::init("en"); }
};

}  // namespace

// Up to eight items are all shown, whatever their size. From nine on, those below 1 MiB are folded
// into one summed row and the larger ones stay.
TEST_F(SysScreenTest, RowCutAtEight) {
    struct Case {
        const char* name;
        std::vector<uint64_t> sizes;
        V rows;
        std::optional<std::string> small;
    };
    // Exactly 1 MiB stays a row and one byte less is summed, which gives two rows and "7 smaller
    // items". A single small item among nine is summed as well, and nine large ones all stay, so
    // eight is not an upper limit. The ascending sizes of the first case show that rows keep the
    // order of the report.
    const Case cases[] = {
        {"eight small", {1, 2, 3, 4, 5, 6, 7, 8}, V{"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"}, std::nullopt},
        {"nine small", {9, 8, 7, 6, 5, 4, 3, 2, 1}, V{}, "9 smaller items"},
        {"the 1 MiB edge", {2 * MiB, MiB, MiB - 1, 10, 10, 10, 10, 10, 10}, V{"a0", "a1"}, "7 smaller items"},
        {"one small", {MiB, MiB, MiB, MiB, MiB, MiB, MiB, MiB, 10}, V{"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"},
         "1 smaller item"},
        {"nine large", {MiB, MiB, MiB, MiB, MiB, MiB, MiB, MiB, MiB},
         V{"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<SysItem> items;
        // The id carries the position, so the expected rows can be read against the list of sizes.
        for (size_t k = 0; k < c.sizes.size(); ++k)
            items.push_back(item("a" + std::to_string(k), SysCategory::AppCache, c.sizes[k]));
        SysResults r = results(items);
        SysScreen s = screen(r);
        ASSERT_EQ(s.cards.size(), 1u) << c.name;
        EXPECT_EQ(row_ids(s.cards[0]), c.rows) << c.name;
        // An assertion, because the text below is read from the optional and may be touched only
        // when both sides agree.
        ASSERT_EQ(s.cards[0].small.has_value(), c.small.has_value()) << c.name;
        if (c.small) {
            EXPECT_EQ(s.cards[0].small->text, *c.small) << c.name;
        }
    }
}

TEST_F(SysScreenTest, SummedRowAndCategoryCheckboxCoverTheSmallItems) {
    std::vector<SysItem> items;
    for (int k = 0; k < 9; ++k) items.push_back(item("a" + std::to_string(k), SysCategory::AppCache, 100));
    // One item above the edge keeps its row; the other eight, of 100 bytes each, go into the
    // summed row.
    items[0].bytes = 2 * MiB;
    items[8].running = "steam";  // summed, counted, but not selectable
    SysResults r = results(items);
    SysScreen s = screen(r);
    const SysCard& card = s.cards[0];
    ASSERT_TRUE(card.small);
    // Text and size cover all eight small items, 8 * 100 = 800 B, including the running a8. The
    // ids hold just the seven that can be ticked.
    EXPECT_EQ(card.small->text, "8 smaller items");
    EXPECT_EQ(card.small->size, "800 B");
    EXPECT_EQ(card.small->ids, (V{"a1", "a2", "a3", "a4", "a5", "a6", "a7"}));
    EXPECT_TRUE(card.small->checked);
    // a0 and the seven selectable small items. The box is checked although a8 is not selected,
    // since items that cannot be ticked do not count.
    EXPECT_EQ(card.ids.size(), 8u);
    EXPECT_TRUE(card.checked);
    // 2 MiB and 800 bytes round to 2.0 MiB.
    EXPECT_EQ(card.total, "2.0 MiB");

    r.toggle(card.ids, false);  // the category checkbox unchecks the summed ones too
    EXPECT_TRUE(r.selected.empty());
    // A screen is a snapshot of the results, so it has to be built again after each change to the
    // selection.
    s = screen(r);
    EXPECT_FALSE(s.cards[0].checked);
    EXPECT_FALSE(s.cards[0].small->checked);
    r.toggle(s.cards[0].small->ids, true);
    EXPECT_EQ(r.selected.size(), 7u);
    // The summed items are ticked again but a0 is not, so the card's box stays unchecked.
    EXPECT_FALSE(screen(r).cards[0].checked);
}

// A category box is ticked only when all of its items are; some of them ticked shows it partly
// ticked, and a summed item counts like a shown one.
TEST_F(SysScreenTest, CategoryBoxIsMixedWhenSomeItemsAreTicked) {
    struct Case {
        const char* name;
        V selected;
        bool checked, mixed;
    };
    const Case cases[] = {
        {"none", {}, false, false},
        {"one shown item", {"a0"}, false, true},
        {"one summed item", {"a5"}, false, true},
        {"all", {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}, true, false},
    };
    std::vector<SysItem> items;
    for (int k = 0; k < 9; ++k) items.push_back(item("a" + std::to_string(k), SysCategory::AppCache, 100));
    items[0].bytes = 2 * MiB;
    for (const Case& c : cases) {
        SysResults r = results(items);
        // Clears the preselection, so that each case holds exactly the items it names.
        r.toggle(screen(r).cards[0].ids, false);
        r.toggle(c.selected, true);
        const SysCard card = screen(r).cards[0];
        EXPECT_EQ(card.checked, c.checked) << c.name;
        // checked and mixed are never both true: none gives neither, some gives mixed and all
        // gives checked.
        EXPECT_EQ(card.mixed, c.mixed) << c.name;
    }
}

// A box names its card or item; the ids it stands for come from the cards as shown.
TEST_F(SysScreenTest, TicksSelectWhatTheirBoxStandsFor) {
    // Nine application caches force a summed row, while the single trash item makes a card without
    // one.
    std::vector<SysItem> items;
    for (int k = 0; k < 9; ++k) items.push_back(item("a" + std::to_string(k), SysCategory::AppCache, 100));
    items[0].bytes = 2 * MiB;
    items[8].running = "steam";  // summed, but not selectable
    items.push_back(item("trash", SysCategory::Trash));
    const SysScreen s = screen(results(items));
    struct Case {
        const char* name;
        SysTick tick;
        std::string key;
        V ids;
    };
    // For Card and Small the key is the card's name, for Item it is the item's id. "Trash" and
    // "trash" are therefore different keys. A card that is not shown, or has no summed row, gives
    // an empty list and no error. The running a8 is absent from both lists.
    const Case cases[] = {
        {"a card's box", SysTick::Card, "AppCache", V{"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"}},
        {"its summed row", SysTick::Small, "AppCache", V{"a1", "a2", "a3", "a4", "a5", "a6", "a7"}},
        {"a short card has no summed row", SysTick::Small, "Trash", V{}},
        {"a card not shown", SysTick::Card, "Logs", V{}},
        {"an item", SysTick::Item, "trash", V{"trash"}},
    };
    for (const Case& c : cases) EXPECT_EQ(sys_tick_ids(s.cards, c.tick, c.key), c.ids) << c.name;
}

TEST_F(SysScreenTest, BadgesEligibilityAndBlockedNote) {
    SysResults r = results({
        // Only running: nothing else keeps it out of the summary.
        with(item("chrome", SysCategory::Browser), [](SysItem& i) { i.running = "chrome"; }),
        with(item("chromium", SysCategory::Browser), [](SysItem& i) { i.status = ErrorKind::PermissionDenied; }),
        item("brave", SysCategory::Browser),
        with(item("app-caches/locked", SysCategory::AppCache), [](SysItem& i) { i.status = ErrorKind::PermissionDenied; }),
        // Users that are no program: a few words, never a program's name.
        with(item("a", SysCategory::Trash), [](SysItem& i) { i.running = std::string(USE_CHANGED_LATELY); }),
        with(item("b", SysCategory::Trash), [](SysItem& i) { i.running = std::string(USE_UNSEEN); }),
        with(item("c", SysCategory::Trash), [](SysItem& i) { i.running = std::string(USE_KERNEL); }),
        with(item("trash", SysCategory::Trash), [](SysItem& i) { i.status = ErrorKind::Other; }),
        with(item("info", SysCategory::Info), [](SysItem& i) { i.info_only = true; }),
        // Running as well as unreadable and info-only: the running badge wins.
        with(item("info/opera", SysCategory::Info),
             [](SysItem& i) {
                 // All three obstacles at once, to fix their order: "info only" and "no access"
                 // would both fit here, but the user can act on the running program.
                 i.running = "opera";
                 i.status = ErrorKind::PermissionDenied;
                 i.info_only = true;
             }),
    });
    // Writes to the set directly and so passes by the rule that keeps running items out of the
    // selection.
    r.selected.insert("chrome");  // selected but not eligible: shows unchecked
    SysScreen s = screen(r);
    EXPECT_EQ(card_names(s), (V{"Browser", "Trash", "Info"}));  // the unreadable app cache is shown nowhere
    struct Row {
        const char* badge;
        bool checked, enabled;
    };
    // The row count is asserted before the loop, since the loop indexes both lists. Inside a
    // lambda the assertion leaves just the lambda, and the test goes on with the next card.
    auto expect_rows = [](const SysCard& card, const std::vector<Row>& want) {
        ASSERT_EQ(card.rows.size(), want.size()) << card.name;
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(card.rows[k].badge, want[k].badge) << card.name << k;
            EXPECT_EQ(card.rows[k].checked, want[k].checked) << card.name << k;
            EXPECT_EQ(card.rows[k].enabled, want[k].enabled) << card.name << k;
        }
    };
    // The rows are chrome, chromium and brave in the order of the report. Brave has no obstacle
    // and is the one row that is ticked and enabled.
    expect_rows(s.cards[0], {{"chrome is running – close it first", false, false},
                             {"no access", false, false},
                             {"", true, true}});
    EXPECT_EQ(s.cards[2].rows[0].badge, "info only");
    EXPECT_EQ(s.cards[2].rows[1].badge, "opera is running – close it first");
    // The markers set above turn into words here. The last row shows that the status Other reads
    // as "no access", just like a refused permission.
    expect_rows(s.cards[1], {{"may still be in use – changed lately", false, false},
                             {"may be in use – other programs can't be seen from this sandbox", false, false},
                             {"in use by the system (disk image or swap)", false, false},
                             {"no access", false, false}});
    // A card with nothing selectable: unchecked and disabled.
    EXPECT_FALSE(s.cards[1].checked);
    EXPECT_FALSE(s.cards[1].enabled);
    // Names chromium and the trash. Opera is unreadable too, but it is running and info-only, and
    // the locked application cache has no row, so neither is mentioned.
    EXPECT_EQ(s.blocked,
              "Qorvane may not read chromium, Trash. Check the owner and access rights of these folders, or "
              "whether a sandbox (Flatpak or Snap) keeps them out of reach.");
    // Only brave counts: running, unreadable and info-only items could not be freed.
    EXPECT_EQ(s.summary, "4.0 KiB can be freed");
}

// The engine labels three targets with German words: the window shows its own text for them, in
// either language, on the rows and in the blocked note; program and folder names stay as given.
TEST_F(SysScreenTest, TargetLabelsInTheWindowLanguage) {
    auto labelled = [](std::string id, SysCategory c, std::string label) {
        return with(item(std::move(id), c), [&](SysItem& i) { i.label = std::move(label); });
    };
    // The labels are set as the engine gives them, in German, and the results are built once for
    // both languages. The window's text must therefore be chosen when the screen is built.
    SysResults r = results({
        labelled("browser-chrome", SysCategory::Browser, "Google Chrome"),
        labelled("app-caches/thumbnails", SysCategory::AppCache, "thumbnails"),
        labelled("temp", SysCategory::Temp, "Temporäre Dateien"),
        with(labelled("trash", SysCategory::Trash, "Papierkorb"), [](SysItem& i) { i.status = ErrorKind::Other; }),
        labelled("installers", SysCategory::Installers, "Installationsdateien"),
    });
    struct Case {
        const char* lang;
        V labels;
        const char* blocked_names;
    };
    const Case cases[] = {
        {"en", {"Google Chrome", "thumbnails", "Temporary files", "Trash", "Installers"}, "may not read Trash."},
        {"de", {"Google Chrome", "thumbnails", "Temporäre Dateien", "Papierkorb", "Installationsdateien"},
         "darf Papierkorb nicht"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // Switches the global language before the screen is made; the fixture sets it back to
        // English for the next test.
        i18n::init(c.lang);
        SysScreen s = screen(r);
        V labels, repeated;
        for (const SysCard& card : s.cards)
            for (const SysRow& row : card.rows) {
                labels.push_back(row.label);
                // titled marks a row whose card title already says the same. Browser and
                // application cache rows keep their own names, so they are expected to be unmarked
                // and give an empty string here.
                repeated.push_back(row.titled ? row.label : "");
            }
        EXPECT_EQ(labels, c.labels);
        // Under a card of the same title a row does not say it again.
        EXPECT_EQ(repeated, (V{"", "", c.labels[2], c.labels[3], c.labels[4]}));
        // Looks for just the part with the name, because the sentence around it differs between
        // the languages.
        EXPECT_NE(s.blocked.find(c.blocked_names), std::string::npos) << s.blocked;
    }
}

TEST_F(SysScreenTest, DeveloperCachesOnlyWithThePreference) {
    SysResults r = results({item("chrome", SysCategory::Browser, 1000), item("app-caches/pip", SysCategory::DevCache, 500)});
    // Selected in both cases. Without the preference the item is still in the set, yet it must not
    // count in the footer, which says "1 selected".
    r.selected.insert("app-caches/pip");
    struct Case {
        bool developer;
        V cards;
        const char* summary;
        const char* footer;
    };
    // 1000 bytes stay below 1024 and are written in bytes, while 1000 + 500 = 1500 bytes become
    // 1.5 KiB.
    const Case cases[] = {
        {false, V{"Browser"}, "1000 B can be freed", "1 selected · 1000 B freed"},
        {true, V{"Browser", "DevCache"}, "1.5 KiB can be freed", "2 selected · 1.5 KiB freed"},
    };
    for (const Case& c : cases) {
        SysScreen s = screen(r, c.developer);
        EXPECT_EQ(card_names(s), c.cards);
        EXPECT_EQ(s.summary, c.summary);
        EXPECT_EQ(s.footer, c.footer);
    }
}

TEST_F(SysScreenTest, HintsWithTheConfiguredAges) {
    SysResults r = results({item("temp", SysCategory::Temp), item("installers", SysCategory::Installers)});
    struct Case {
        uint64_t temp, installer;
        const char* temp_hint;
        const char* installer_hint;
    };
    // The ages are given in days and put into the largest fitting unit: 30 days read as 1 month
    // and 365 as 1 year. One day and seven days check singular and plural.
    const Case cases[] = {
        {1, 30, "Only entries ≥ 1 day old.", "Installers in Downloads, ≥ 1 month old. Moved to the trash."},
        {7, 365, "Only entries ≥ 7 days old.", "Installers in Downloads, ≥ 1 year old. Moved to the trash."},
    };
    for (const Case& c : cases) {
        // Called directly, as the helper fixes both ages. No home folder is given, which must not
        // disturb the hints.
        SysScreen s = sys_screen(r, false, c.temp, c.installer, std::nullopt);
        ASSERT_EQ(s.cards.size(), 2u);
        EXPECT_EQ(s.cards[0].hint, c.temp_hint);
        EXPECT_EQ(s.cards[1].hint, c.installer_hint);
    }
}

TEST(SysPathLine, HomeByWholeComponents) {
    struct Case {
        const char* path;
        std::optional<std::string> home;
        const char* line;
    };
    // A slash at the end of the home folder makes no difference, and the home folder itself
    // becomes "~/". "/home/user2" merely begins with the same characters and stays whole. An empty
    // home counts as none; otherwise each absolute path would match. A byte that is not valid
    // UTF-8 becomes the replacement character U+FFFD. Line breaks and the marks that turn the
    // writing direction are written as escapes, so a name cannot break the line or show its ending
    // in a false order.
    const Case cases[] = {
        {"/home/u/.cache/x", "/home/u", "~/.cache/x"},
        {"/home/u/.cache/x", "/home/u/", "~/.cache/x"},
        {"/home/u", "/home/u", "~/"},
        {"/home/user2/x", "/home/u", "/home/user2/x"},
        {"/home/u/x", std::nullopt, "/home/u/x"},
        {"/home/u/x", "", "/home/u/x"},
        {"/tmp/\xff", "/home/u", "/tmp/\xEF\xBF\xBD"},
        {"/home/u/\xE2\x80\xAEgpj.exe", "/home/u", "~/\\u{202e}gpj.exe"},
        {"/tmp/a\nb\xE2\x80\x8F", "/home/u", "/tmp/a\\nb\\u{200f}"},
    };
    for (const Case& c : cases) EXPECT_EQ(sys_path_line(c.path, c.home), c.line) << c.path;
}

TEST_F(SysScreenTest, EmptyReportAndARunningClean) {
    SysResults r = results({});
    // An empty report still gives whole sentences with zeros, but no card and no blocked note.
    SysScreen s = screen(r);
    EXPECT_EQ(s.summary, "0 B can be freed");
    EXPECT_TRUE(s.blocked.empty());
    EXPECT_TRUE(s.cards.empty());
    EXPECT_EQ(s.footer, "0 selected · 0 B freed");
    // Nothing is selected, so there is nothing to clean.
    EXPECT_FALSE(s.can_clean);

    r = results({item("chrome", SysCategory::Browser)});
    EXPECT_TRUE(screen(r).can_clean);
    // A filled cleaning member is what marks a run as under way; no job is needed for the screen
    // to show it.
    r.cleaning.emplace();
    // Items done and items in all; both appear in the footer with separators, in place of the
    // selection.
    r.cleaning->progress = {1234, 5678};
    s = screen(r);
    EXPECT_EQ(s.footer, "Cleaning … 1,234 of 5,678");
    EXPECT_TRUE(s.cleaning);
    EXPECT_FALSE(s.can_clean);
    // During a run the boxes are locked but keep their ticks, so the user still sees what is being
    // cleaned. Showing the folder stays possible, as it changes nothing.
    EXPECT_FALSE(s.cards[0].enabled);
    EXPECT_FALSE(s.cards[0].rows[0].enabled);
    EXPECT_TRUE(s.cards[0].rows[0].checked);
    EXPECT_TRUE(s.cards[0].rows[0].reveal);
}

TEST_F(SysScreenTest, ConfirmationParagraphs) {
    SysItem cache = item("chrome", SysCategory::Browser, 2048);
    SysItem trash = item("trash", SysCategory::Trash, 1024);
    // A second trash item, to show that the sentence on emptying the trash appears once and not
    // per item.
    SysItem trash2 = item("trash2", SysCategory::Trash, 1024);
    // An item that is not permanent goes to the trash, so its bytes belong in the installers'
    // sentence and not in the sum of what is deleted for good.
    SysItem inst = with(item("installers", SysCategory::Installers, 3072), [](SysItem& i) { i.permanent = false; });
    const std::string permanent = "will be deleted permanently. Caches and temporary files are rebuilt when needed.";
    const std::string emptied = "The trash will be emptied. This can't be undone.";
    const std::string running = "Caches of programs that are running are skipped. Best close your browsers first.";
    struct Case {
        const char* name;
        std::vector<const SysItem*> chosen;
        std::string title, text;
    };
    // The paragraphs keep a fixed order: deleted for good, trash emptied, installers moved,
    // running programs. In the last case 2048 + 1024 + 1024 bytes make the 4.0 KiB, so the trash
    // counts as deleted, and with 3072 bytes of installers the title reaches 7.0 KiB. The
    // paragraph on running programs is there even when just installers are chosen.
    const Case cases[] = {
        {"only installers", {&inst}, "Free 3.0 KiB?", "3.0 KiB of installers will be moved to the trash.\n\n" + running},
        {"caches", {&cache}, "Free 2.0 KiB?", "2.0 KiB " + permanent + "\n\n" + running},
        {"everything", {&cache, &trash, &trash2, &inst}, "Free 7.0 KiB?",
         "4.0 KiB " + permanent + "\n\n" + emptied + "\n\n3.0 KiB of installers will be moved to the trash.\n\n" + running},
    };
    for (const Case& c : cases) {
        SysConfirm d = sys_confirm(c.chosen);
        EXPECT_EQ(d.title, c.title) << c.name;
        EXPECT_EQ(d.text, c.text) << c.name;
        EXPECT_EQ(d.ok, "Clean");
        EXPECT_EQ(d.cancel, "Cancel");
    }
}
