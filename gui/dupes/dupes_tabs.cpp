#include "gui/dupes/dupes_tabs.h"

#include <QVariantMap>
#include <algorithm>
#include <utility>

#include "gui/app/dupes/folders.h"
#include "gui/app/i18n.h"
#include "gui/app/state.h"
#include "gui/shell/qtext.h"

namespace qorv {

void DupesTab::show_list_end(ListEnd now) {
    const ListEnd was = std::exchange(list_end_, std::move(now));
    if (list_end_.more != was.more) Q_EMIT more_changed();
    if (list_end_.selection != was.selection || list_end_.footer_disabled != was.footer_disabled)
        Q_EMIT footer_changed();
}

void DupesFilesView::refresh(const Ready* ready, const DupeResults* r, const std::vector<uint32_t>& visible) {
    Shown now;
    ListEnd end;
    std::vector<GroupCard> cards;
    if (ready && r) {
        now.summary = qtext(files_summary(*r, visible));
        for (size_t i = 0; i < r->size_choices.size(); ++i) {
            now.sizes.push_back(
                QVariantMap{{"text", qtext(i18n::bytes(r->size_choices[i]))}, {"value", int(i)}});
            if (r->size_choices[i] == r->min_size) now.size_index = int(i);
        }
        now.hide_nested = r->hide_nested;
        end.more = qtext(qorv::more_text(visible.size()));
        end.selection = qtext(r->trashing ? translate("dupes.checking") : files_selection_text(*r));
        end.footer_disabled = r->trashing || r->checked_files.empty();
        const size_t n = std::min(visible.size(), CARD_LIMIT);
        cards.reserve(n);
        for (size_t i = 0; i < n; ++i) cards.push_back(card(*r, *ready->scan.tree, ready->chart.root, visible[i]));
    }
    const Shown was = std::exchange(shown_, std::move(now));
    const Shown& is = shown_;
    cards_.set(std::move(cards));
    if (is.summary != was.summary || is.sizes != was.sizes || is.size_index != was.size_index ||
        is.hide_nested != was.hide_nested)
        Q_EMIT header_changed();
    show_list_end(std::move(end));
}

void DupesFoldersView::refresh(const Ready* ready, const DupeResults* r, const std::vector<Finding>& findings) {
    Shown now;
    ListEnd end;
    std::vector<FolderCard> cards;
    if (ready && r) {
        const Tree& tree = *ready->scan.tree;
        now.similarity = qtext(qorv::similarity_label(r->similarity));
        now.summary = qtext(folders_summary(*r, findings));
        end.more = qtext(qorv::more_text(findings.size(), true));
        end.selection = qtext(r->trashing ? translate("dupes.checking") : folders_selection_text(*r, tree));
        end.footer_disabled = r->trashing || r->selected_folder_roots(tree).empty();
        if (r->tab == Tab::Folders && !r->compare) {
            const size_t m = std::min(findings.size(), CARD_LIMIT);
            cards.reserve(m);
            for (size_t i = 0; i < m; ++i) cards.push_back(folder_card(*r, tree, ready->chart.root, findings[i]));
        }
    }
    const Shown was = std::exchange(shown_, std::move(now));
    const Shown& is = shown_;
    cards_.set(std::move(cards));
    if (is.summary != was.summary || is.similarity != was.similarity) Q_EMIT header_changed();
    show_list_end(std::move(end));
}

}  // namespace qorv
