// What the System tab's results screen shows, computed anew from the results on every repaint, and
// the texts of the cleaning flow: the confirmation, whether an item lies in the scanned folders, and
// the notifications after a run. Plain values; the Qt side only lays them out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clean/sys_run.h"
#include "core/clean/sys_targets.h"
#include "core/job.h"
#include "gui/app/clean/sys_state.h"
#include "gui/app/move_outcome.h"

namespace qorv {

// A card with more items than this shows only the large ones and one row summing the rest.
inline constexpr size_t SYS_ROW_LIMIT = 8;
// Items below this go into the summed row of a long card.
inline constexpr uint64_t SYS_SMALL_BYTES = 1 << 20;

// The outcomes of the system cleaner's run, which deletes rather than moves.
inline constexpr MoveWords SYSTEM_WORDS = {{{{"sys.done", nullptr, NoteKind::Success},
                                             {"sys.done_running", nullptr, NoteKind::Warning},
                                             {"sys.done_failed", "sys.done_failed_one", NoteKind::Warning},
                                             {"sys.done_failed", "sys.done_failed_one", NoteKind::Warning}}}};

struct SysRow {
    std::string id;
    std::string label;      // sys_item_label
    bool titled = false;    // the label says what the card's title says: the row shows its path alone
    std::string path_line;  // "~/..." inside the home folder; empty without a path
    std::string badge;      // running, no access or info only; empty for none
    std::string size;
    bool checked = false;
    bool enabled = false;
    bool reveal = false;  // has a path to show in the file manager
    bool operator==(const SysRow&) const = default;
};

struct SysSmallRow {
    std::string text;  // "sys.small"
    std::string size;
    std::vector<std::string> ids;  // the eligible ones among the summed items
    bool checked = false;
    bool enabled = false;
    bool operator==(const SysSmallRow&) const = default;
};

struct SysCard {
    SysCategory category = SysCategory::Info;
    std::string name;  // the category's name in element ids
    std::string title;
    std::string hint;
    std::string total;
    std::vector<std::string> ids;  // eligible ids of every item of the card, summed ones included
    bool checked = false;
    bool mixed = false;  // some of ids selected, not all: the box shows a partly ticked state
    bool enabled = false;
    std::vector<SysRow> rows;
    std::optional<SysSmallRow> small;
    bool operator==(const SysCard&) const = default;
};

struct SysScreen {
    std::string summary;
    std::string blocked;  // empty: no note
    std::vector<SysCard> cards;
    std::string footer;
    bool cleaning = false;  // a run is going on: everything but "show" is disabled
    bool can_clean = false;  // "sys-clean" and "sys-clear-selection"
};

// The name shown for an item: the engine's label (a program or folder name, never translated), except
// for the temporary files, the trash and the installers, which read in the window's language.
std::string sys_item_label(const SysItem& item);

// Who uses an item, as the notes after a run name it: the program, or a few words for a user that is none
// (USE_CHANGED_LATELY and the others of the engine).
std::string sys_user_name(const std::string& user);

// The path shown under an item: "~/" and the rest when it lies inside home by whole components
// (home itself gives "~/"), else the whole path; invalid UTF-8 shows replacement characters.
std::string sys_path_line(std::string_view path, const std::optional<std::string>& home);

// home: HOME as read at drawing time.
SysScreen sys_screen(const SysResults& results, bool developer, uint64_t temp_days, uint64_t installer_days,
                     const std::optional<std::string>& home);

// What a box of the results screen selects or clears: a card's box every eligible id of the card,
// its summed row's box the eligible summed ones, an item's box the item (key is the card's name,
// or the item's id). Empty for a card that is not among cards, or a summed row it does not have.
enum class SysTick : uint8_t { Card, Small, Item };
std::vector<std::string> sys_tick_ids(const std::vector<SysCard>& cards, SysTick tick, const std::string& key);

// The confirmation of a cleaning run over the chosen items.
struct SysConfirm {
    std::string title;
    std::string text;
    std::string ok;
    std::string cancel;
};
SysConfirm sys_confirm(const std::vector<const SysItem*>& chosen);

// Whether some item's path or measured paths lie inside a scan root. Roots and paths are compared
// after resolving them (a root typed as "." or through a link still matches); what cannot be
// resolved is compared as it is, made absolute.
bool sys_inside_roots(const std::vector<const SysItem*>& items, const std::vector<std::string>& roots);

// The notifications after a run, in the order they are shown.
std::vector<MoveNote> sys_run_notes(const JobResult<SysCleanResult>& result, bool inside);

// Starts a cleaning run over copies of the chosen items and the results' targets; false when the
// state holds no results or nothing is chosen. A run still stored is dropped (detached) first.
using SysCleanStarter = std::function<Job<SysCleanResult>(std::vector<SysItem>, std::vector<SysTarget>)>;
bool sys_start_clean(SysState& state, bool developer, const std::vector<std::string>& roots,
                     const SysCleanStarter& start);

// Asks the running cleaning run to stop before its next item; false when none runs.
bool sys_cancel_clean(SysState& state);

// One poll of the running cleaning run. Once the worker has ended the run is cleared, notes holds
// what to show, and the caller measures again (measure_again).
struct SysCleanPoll {
    bool done = false;
    bool measure_again = false;
    std::vector<MoveNote> notes;
};
SysCleanPoll sys_poll_clean(SysState& state);

}  // namespace qorv
