/*
 * Turns the system cleaner's results into the strings and flags of a screen, and drives a cleaning
 * run from its start to its notifications. sys_screen groups the sorted items into cards, whose
 * ids sys_tick_ids later hands back when a box is ticked. A run lives in SysResults::cleaning:
 * sys_start_clean fills it, sys_cancel_clean only asks its job to stop, and sys_poll_clean clears
 * it once the job has ended. While it is set, the boxes and the clean button are disabled. Sums
 * are kept as byte counts and formatted last.
 */
#include "gui/app/clean/sys_results.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/paths.h"
#include "core/text.h"
#include "gui/app/i18n.h"
#include "gui/app/mode_job.h"
#include "gui/app/texts.h"

namespace qorv {
namespace {

// Translation keys, not texts; they point to string literals, so the struct can be copied and
// returned freely.
struct CategoryTexts {
    const char* title;
    const char* hint;
};

// Application and developer caches have titles of their own but share one hint. Info leaves the
// switch and takes the final return, which also serves as the fallback.
CategoryTexts texts_of(SysCategory c) {
    switch (c) {
    case SysCategory::Browser: return {"sys.cat_browser", "sys.hint_browser"};
    case SysCategory::AppCache: return {"sys.cat_apps", "sys.hint_cache"};
    case SysCategory::Temp: return {"sys.cat_temp", "sys.hint_temp"};
    case SysCategory::Logs: return {"sys.cat_logs", "sys.hint_logs"};
    case SysCategory::Trash: return {"sys.cat_trash", "sys.hint_trash"};
    case SysCategory::Installers: return {"sys.cat_installers", "sys.hint_installers"};
    case SysCategory::DevCache: return {"sys.cat_dev", "sys.hint_cache"};
    case SysCategory::Info: break;
    }
    return {"sys.cat_info", "sys.hint_info"};
}

// Only the hints for temporary files and installers take an age, each from its own setting; the
// other keys are translated without arguments.
std::string hint_of(SysCategory c, uint64_t temp_days, uint64_t installer_days) {
    const char* key = texts_of(c).hint;
    if (c == SysCategory::Temp) return translate(key, {{"age", i18n::age_threshold(temp_days)}});
    if (c == SysCategory::Installers) return translate(key, {{"age", i18n::age_threshold(installer_days)}});
    return translate(key);
}

// The first match wins: an item that is in use and also unreadable shows who uses it, not the
// missing access.
std::string badge_of(const SysItem& i) {
    if (i.running) {
        if (const UnnamedUse* u = unnamed_use(*i.running)) return translate(u->badge);
        return translate("sys.running", {{"app", *i.running}});
    }
    if (i.status) return translate("sys.no_access");
    if (i.info_only) return translate("sys.info_only");
    return {};
}

// Checked when there is something to check and all of it is selected; usable only then and while
// no run is going on.
void check_state(const SysResults& r, const std::vector<std::string>& ids, bool& checked, bool& enabled) {
    // The start value matters for an empty list: without it, a card with nothing eligible would
    // count as fully selected and show a tick.
    bool all = !ids.empty();
    for (const std::string& id : ids) all = all && r.selected.contains(id);
    checked = all;
    enabled = !ids.empty() && !r.cleaning;
}

// Being selected is not enough for a tick: an id still in the selection whose item is no longer
// eligible shows an empty, disabled box.
SysRow row_of(const SysResults& r, const SysItem& i, const std::optional<std::string>& home) {
    SysRow row;
    row.id = i.id;
    row.label = sys_item_label(i);
    row.reveal = !i.path.empty();
    if (row.reveal) row.path_line = sys_path_line(i.path, home);
    row.badge = badge_of(i);
    row.size = i18n::bytes(i.bytes);
    row.checked = sys_eligible(i) && r.selected.contains(i.id);
    row.enabled = sys_eligible(i) && !r.cleaning;
    return row;
}

// The total covers every item handed in, while ids holds just the eligible ones, so a card can
// show a size larger than what its box selects.
SysCard card_of(const SysResults& r, SysCategory c, const std::vector<const SysItem*>& items, uint64_t temp_days,
                uint64_t installer_days, const std::optional<std::string>& home) {
    SysCard card;
    card.category = c;
    card.name = to_string(c);
    card.title = translate(texts_of(c).title);
    card.hint = hint_of(c, temp_days, installer_days);
    uint64_t total = 0;
    for (const SysItem* i : items) {
        total += i->bytes;
        if (sys_eligible(*i)) card.ids.push_back(i->id);
    }
    card.total = i18n::bytes(total);
    check_state(r, card.ids, card.checked, card.enabled);
    // With 3 eligible ids, 1 selected gives mixed, 3 give checked, and none gives neither.
    card.mixed = !card.checked && std::ranges::any_of(card.ids, [&](const std::string& id) { return r.selected.contains(id); });
    // Exactly 8 items still get a row each. With 9, those below 1 MiB (1 << 20 = 1048576 bytes)
    // are summed: 3 small ones leave 6 rows and one summed row. If none is small, all 9 keep their
    // rows.
    const bool cut = items.size() > SYS_ROW_LIMIT;
    uint64_t small_bytes = 0;
    uint64_t small_count = 0;
    SysSmallRow small;
    for (const SysItem* i : items) {
        if (!cut || i->bytes >= SYS_SMALL_BYTES) {
            card.rows.push_back(row_of(r, *i, home));
            // Both strings are already translated here, so the comparison holds in whatever
            // language the window uses.
            card.rows.back().titled = card.rows.back().label == card.title;
            continue;
        }
        ++small_count;
        small_bytes += i->bytes;
        // An ineligible small item counts in the row's number and size but not in its ids; if none
        // is eligible, check_state disables the row's box.
        if (sys_eligible(*i)) small.ids.push_back(i->id);
    }
    if (small_count > 0) {
        small.text = small_count == 1 ? translate("sys.small_one")
                                      : translate("sys.small", {{"count", i18n::count(small_count)}});
        small.size = i18n::bytes(small_bytes);
        check_state(r, small.ids, small.checked, small.enabled);
        card.small = std::move(small);
    }
    return card;
}

// The built-in targets whose engine labels are words rather than names (the engine writes them in
// German) show the window's own text for them; program and folder names stay as they are.
const char* label_key(std::string_view id) {
    // Compares the item's id, not its label, so the result does not depend on the engine's
    // wording. A null return means the engine's label is shown.
    if (id == "temp") return "sys.cat_temp";
    if (id == "trash") return "sys.cat_trash";
    if (id == "installers") return "sys.cat_installers";
    if (id == "app-caches") return "sys.cat_apps";
    return nullptr;
}

// The categories whose unreadable items are named in the note above the cards. Unreadable items of
// other categories are not named there; sys_screen drops those of the two cache categories
// altogether.
bool blocks_note(SysCategory c) {
    return c == SysCategory::Browser || c == SysCategory::Logs || c == SysCategory::Trash;
}

// Resolved as far as the path exists; relative paths against the working folder, as the scan saw them.
std::string resolved(const std::string& path) {
    namespace fs = std::filesystem;
    // The error_code overloads report failure without throwing. If links cannot be resolved, the
    // path is made absolute and "." and ".." are removed by text alone; if even that fails, it is
    // returned unchanged.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    if (ec) {
        p = fs::absolute(fs::path(path), ec);
        if (ec) return path;
        p = p.lexically_normal();
    }
    return p.string();
}

}  // namespace

std::string sys_item_label(const SysItem& item) {
    const char* key = label_key(item.id);
    return key ? translate(key) : item.label;
}

std::string sys_user_name(const std::string& user) {
    const UnnamedUse* u = unnamed_use(user);
    return u ? translate(u->name) : user;
}

std::string sys_path_line(std::string_view path, const std::optional<std::string>& home) {
    if (home && !home->empty() && path_starts_with(path, *home)) {
        // Cutting by components rather than by length means a trailing slash on home does no harm:
        // with home "/home/u/", the path "/home/u/.cache/x" still becomes "~/.cache/x".
        const auto all = path_components(path);
        const size_t skip = path_components(*home).size();
        std::string rest;
        for (size_t k = skip; k < all.size(); ++k) {
            if (!rest.empty()) rest += '/';
            rest += all[k];
        }
        return shown_name("~/" + rest);
    }
    return shown_name(path);
}

// Cards are built from the items visible in the given mode, the footer and the button from the
// chosen ones. Nothing is stored, so a changed selection or setting shows at the next call.
SysScreen sys_screen(const SysResults& r, bool developer, uint64_t temp_days, uint64_t installer_days,
                     const std::optional<std::string>& home) {
    SysScreen s;
    const std::vector<const SysItem*> items = r.items(developer);
    uint64_t freeable = 0;
    std::string blocked;
    for (const SysItem* i : items) {
        // The summary counts what could be freed now, regardless of the selection: unreadable,
        // used and info-only items are left out, though they still count in their card's total.
        if (!i->status && !i->running && !i->info_only) freeable += i->bytes;
        if (i->status && blocks_note(i->category)) {
            if (!blocked.empty()) blocked += ", ";
            blocked += sys_item_label(*i);
        }
    }
    s.summary = translate("sys.summary", {{"size", i18n::bytes(freeable)}});
    if (!blocked.empty()) s.blocked = translate("sys.blocked", {{"names", blocked}});

    // The items are sorted by category, so each category forms one run.
    for (size_t k = 0; k < items.size();) {
        // The inner loop advances k and takes at least one item each time, so the outer loop ends.
        // Unsorted items would yield two cards of the same name, and sys_tick_ids would find just
        // the first.
        const SysCategory c = items[k]->category;
        std::vector<const SysItem*> of_card;
        for (; k < items.size() && items[k]->category == c; ++k) {
            // Unreadable caches get neither a row nor a share in the card's total; a category left
            // with no items gets no card.
            const bool hidden = (c == SysCategory::AppCache || c == SysCategory::DevCache) && items[k]->status;
            if (!hidden) of_card.push_back(items[k]);
        }
        if (!of_card.empty()) s.cards.push_back(card_of(r, c, of_card, temp_days, installer_days, home));
    }

    const std::vector<const SysItem*> chosen = r.chosen(developer);
    s.cleaning = r.cleaning.has_value();
    // During a run the footer shows its progress instead of the selection.
    if (r.cleaning) {
        s.footer = translate("sys.cleaning", {{"done", i18n::count(r.cleaning->progress.done)},
                                              {"total", i18n::count(r.cleaning->progress.total)}});
    } else {
        uint64_t bytes = 0;
        for (const SysItem* i : chosen) bytes += i->bytes;
        s.footer = translate("sys.selected", {{"count", i18n::count(chosen.size())}, {"size", i18n::bytes(bytes)}});
    }
    s.can_clean = !r.cleaning && !chosen.empty();
    return s;
}

std::vector<std::string> sys_tick_ids(const std::vector<SysCard>& cards, SysTick tick, const std::string& key) {
    // An item's key is its id already and is returned without looking it up in the cards.
    if (tick == SysTick::Item) return {key};
    for (const SysCard& c : cards) {
        if (c.name != key) continue;
        if (tick == SysTick::Card) return c.ids;
        return c.small ? c.small->ids : std::vector<std::string>{};
    }
    return {};
}

// Splits the sum by what happens to the items: deleted for good, or moved to the trash. Emptying
// the trash gets a paragraph of its own, whatever its size.
SysConfirm sys_confirm(const std::vector<const SysItem*>& chosen) {
    uint64_t permanent = 0;
    uint64_t to_trash = 0;
    bool trash = false;
    for (const SysItem* i : chosen) {
        (i->permanent ? permanent : to_trash) += i->bytes;
        trash = trash || i->category == SysCategory::Trash;
    }
    // Later paragraphs bring their own empty line in front. When nothing is deleted permanently
    // the text would begin with one, which the trim at the end removes.
    std::string text;
    if (permanent > 0) text += translate("sys.confirm_permanent", {{"size", i18n::bytes(permanent)}});
    if (trash) text += "\n\n" + translate("sys.confirm_trash");
    if (to_trash > 0) text += "\n\n" + translate("sys.confirm_installers", {{"size", i18n::bytes(to_trash)}});
    text += "\n\n" + translate("sys.confirm_running");
    return {translate("sys.confirm_title", {{"size", i18n::bytes(permanent + to_trash)}}), std::string(trim_white_space(text)),
            translate("sys.clean_ok"), translate("trash.cancel")};
}

bool sys_inside_roots(const std::vector<const SysItem*>& items, const std::vector<std::string>& roots) {
    // The roots are resolved once, ahead of the items, since resolving asks the file system. Empty
    // roots are skipped, as are empty paths below, so neither can count as a match.
    std::vector<std::string> bases;
    for (const std::string& root : roots)
        if (!root.empty()) bases.push_back(resolved(root));
    auto inside = [&](const std::string& path) {
        if (path.empty()) return false;
        const std::string p = resolved(path);
        for (const std::string& b : bases)
            if (path_starts_with(p, b)) return true;
        return false;
    };
    // Both the item's own path and its measured paths are tried, as an item may have no path of
    // its own; the first match ends the search.
    for (const SysItem* i : items) {
        if (inside(i->path)) return true;
        for (const std::string& p : i->paths)
            if (inside(p)) return true;
    }
    return false;
}

std::vector<MoveNote> sys_run_notes(const JobResult<SysCleanResult>& result, bool inside) {
    // A run without a result gives a single note: information when it was cancelled, an error
    // otherwise.
    if (!result.ok())
        return {result.error() == JobError::Cancelled ? MoveNote{NoteKind::Info, translate("sys.clean_cancelled")}
                                                      : MoveNote{NoteKind::Error, translate("sys.clean_failed")}};
    const SysCleanResult& r = result.value();
    std::vector<MoveNote> notes;
    // Added even when nothing was removed, so a finished run has at least this note.
    notes.push_back(move_note(SYSTEM_WORDS, MoveOutcome::Moved, MoveFacts::run(r.removed, r.freed)));
    // The run does not tell a changed entry from one it could not remove.
    if (r.failed > 0) notes.push_back(move_note(SYSTEM_WORDS, MoveOutcome::Failed, MoveFacts::run(r.failed, 0)));
    // The count is the number of users in the list, and their names take the place of the reason.
    if (!r.running.empty()) {
        std::string apps;
        for (const std::string& a : r.running) apps += (apps.empty() ? "" : ", ") + sys_user_name(a);
        notes.push_back(move_note(SYSTEM_WORDS, MoveOutcome::Refused,
                                  MoveFacts::run(r.running.size(), 0, std::move(apps))));
    }
    // An entry that could not get its name back is hidden under its private one: where it is, and why.
    for (const SysCleanResult::Stranded& e : r.stranded)
        notes.push_back({NoteKind::Warning, translate("sys.done_stranded", {{"name", e.name},
                                                                            {"path", e.path},
                                                                            {"reason", SysError{e.error, {}}.text()}})});
    // The cleaned entries lay in the scanned folders, so the scan on display may no longer match
    // the disk.
    if (inside) notes.push_back({NoteKind::Info, translate("sys.done_rescan")});
    return notes;
}

bool sys_start_clean(SysState& state, bool developer, const std::vector<std::string>& roots,
                     const SysCleanStarter& start) {
    auto* r = std::get_if<SysResults>(&state);
    if (!r) return false;
    const std::vector<const SysItem*> chosen = r->chosen(developer);
    if (chosen.empty()) return false;
    // Worked out before the run: once entries are deleted, links in their paths could no longer be
    // followed.
    const bool inside = sys_inside_roots(chosen, roots);
    // The worker gets copies, because chosen only points into the results, which stay with the
    // window.
    std::vector<SysItem> items;
    items.reserve(chosen.size());
    for (const SysItem* i : chosen) items.push_back(*i);
    r->cleaning.reset();
    SysCleaning c;
    // Until the run's first report (it may wait behind moves to the trash): none of them done yet.
    c.progress.total = items.size();
    // items is moved away here, so its size has to be read before this line.
    c.job.emplace(start(std::move(items), r->targets));
    c.inside = inside;
    // Stored only once the job exists; if start throws, the state is left without a run.
    r->cleaning = std::move(c);
    return true;
}

bool sys_cancel_clean(SysState& state) {
    auto* r = std::get_if<SysResults>(&state);
    if (!r || !r->cleaning || !r->cleaning->job) return false;
    // The run stays stored after the request, so the screen remains disabled until sys_poll_clean
    // sees the worker end.
    r->cleaning->job->request_cancel();
    return true;
}

SysCleanPoll sys_poll_clean(SysState& state) {
    auto* r = std::get_if<SysResults>(&state);
    // With no run there is nothing to wait for: done is true, but no new measurement is asked for.
    if (!r || !r->cleaning || !r->cleaning->job) return {true, false, {}};
    // The callback copies the latest progress into the run, where sys_screen reads it for the
    // footer.
    auto result =
        take_finished<SystemProgress>(*r->cleaning, [](SysCleaning& c, SystemProgress latest) { c.progress = latest; });
    if (!result) return {false, false, {}};
    // Copied out first, because the reset below destroys the run that holds it.
    const bool inside = r->cleaning->inside;
    r->cleaning.reset();
    return {true, true, sys_run_notes(std::move(*result), inside)};
}

}  // namespace qorv
