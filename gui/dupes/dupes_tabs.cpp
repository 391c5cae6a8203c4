/*
 * Fills the two Duplicates tabs from the search results. Each refresh() builds the header, the
 * text under the list and the footer from defaults, so null results clear them, then sets the
 * cards and lastly replaces what differs. The summaries and the text under the list count all
 * visible entries, while show_cards makes cards for a limited number of them.
 */
#include "gui/dupes/dupes_tabs.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "gui/app/dupes/folders.h"
#include "gui/app/i18n.h"
#include "gui/app/state.h"
#include "gui/shell/qtext.h"
#include "gui/shell/replace.h"

namespace qorv {

namespace {

// Both tabs' cards: the first CARD_LIMIT of `count`, card(i) each, with the tree and the folder their
// paths are shown from; none while the tab does not show them.
template <class Cards, class MakeCard>
void show_cards(Cards& cards, const Ready* ready, bool shown, size_t count, MakeCard&& card) {
    // The element type is whatever card(i) returns, which lets one template serve both tabs.
    std::vector<std::invoke_result_t<MakeCard&, size_t>> list;
    std::shared_ptr<const Tree> tree;
    std::string base_path;
    if (ready && shown) {
        const size_t n = std::min(count, CARD_LIMIT);
        list.reserve(n);
        for (size_t i = 0; i < n; ++i) list.push_back(card(i));
        tree = ready->scan.tree;
        base_path = tree->path(ready->place.root);
    }
    // A tab that is not shown gets here with an empty list and no tree, which drops its earlier
    // cards.
    cards.set(std::move(list), std::move(tree), std::move(base_path));
}

}  // namespace

void DupesTab::show_list_end(QString more, Footer footer) {
    replace_all(*this, group(more_, std::move(more), &DupesTab::more_changed),
                group(footer_, std::move(footer), &DupesTab::footer_changed));
}

template <class Selection>
DupesTab::Footer DupesTab::footer_of(const DupeResults& r, bool none_ticked, Selection&& selection) {
    // While a move runs selection() is not called at all, and the footer is off whatever is
    // ticked.
    return {qtext(r.trashing ? translate("dupes.checking") : selection()), r.trashing || none_ticked};
}

void DupesFilesView::refresh(const Ready* ready, const DupeResults* r, const std::vector<uint32_t>& visible) {
    Header now;
    QString more;
    Footer footer;
    if (ready && r) {
        now.summary = qtext(files_summary(*r, visible));
        for (size_t i = 0; i < r->size_choices.size(); ++i) {
            now.sizes.push_back(DupeSizeChoice{qtext(i18n::bytes(r->size_choices[i])), int(i)});
            // With three choices and min_size equal to the last, size_index becomes 2; when none
            // is equal it stays -1.
            if (r->size_choices[i] == r->min_size) now.size_index = int(i);
        }
        now.hide_nested = r->hide_nested;
        more = qtext(qorv::more_text(visible.size()));
        footer = footer_of(*r, r->checked_files.empty(), [&] { return files_selection_text(*r); });
    }
    // The lambda dereferences ready and r unchecked: show_cards calls it only when ready is set
    // and the tab is shown, which needs r.
    show_cards(cards_, ready, r && r->tab == Tab::Files, visible.size(),
               [&](size_t i) { return card(*r, *ready->scan.tree, visible[i]); });
    if (replace(header_, std::move(now))) Q_EMIT header_changed();
    show_list_end(std::move(more), std::move(footer));
}

void DupesFoldersView::refresh(const Ready* ready, const DupeResults* r, const std::vector<Finding>& findings) {
    Header now;
    QString more;
    Footer footer;
    const bool shown = ready && r && r->tab == Tab::Folders && !r->compare;
    if (ready && r) {
        now.similarity = qtext(qorv::similarity_label(r->similarity));
        now.summary = qtext(folders_summary(*r, findings));
        more = qtext(qorv::more_text(findings.size(), true));
        footer = footer_of(*r, r->checked_folders.empty(),
                           [&] { return folders_selection_text(*r, *ready->scan.tree); });
    }
    // Worked out once for the whole list, then shared by every card the lambda makes.
    const FolderToggles toggles = shown ? folder_toggles(*r, findings) : FolderToggles{};
    show_cards(cards_, ready, shown, findings.size(),
               [&](size_t i) { return folder_card(*r, *ready->scan.tree, findings[i], toggles); });
    if (replace(header_, std::move(now))) Q_EMIT header_changed();
    show_list_end(std::move(more), std::move(footer));
}

}  // namespace qorv
