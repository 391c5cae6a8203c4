#include "gui/dupes/dupes_tabs.h"

#include <algorithm>
#include <utility>

#include "gui/app/dupes/folders.h"
#include "gui/app/i18n.h"
#include "gui/app/state.h"
#include "gui/shell/qtext.h"
#include "gui/shell/replace.h"

namespace qorv {

void DupesTab::show_list_end(QString more, Footer footer) {
    replace_all(*this, group(more_, std::move(more), &DupesTab::more_changed),
                group(footer_, std::move(footer), &DupesTab::footer_changed));
}

void DupesFilesView::refresh(const Ready* ready, const DupeResults* r, const std::vector<uint32_t>& visible) {
    Header now;
    QString more;
    Footer footer;
    std::vector<GroupCard> cards;
    std::shared_ptr<const Tree> tree;
    std::string base_path;
    if (ready && r) {
        now.summary = qtext(files_summary(*r, visible));
        for (size_t i = 0; i < r->size_choices.size(); ++i) {
            now.sizes.push_back(DupeSizeChoice{qtext(i18n::bytes(r->size_choices[i])), int(i)});
            if (r->size_choices[i] == r->min_size) now.size_index = int(i);
        }
        now.hide_nested = r->hide_nested;
        more = qtext(qorv::more_text(visible.size()));
        footer.selection = qtext(r->trashing ? translate("dupes.checking") : files_selection_text(*r));
        footer.disabled = r->trashing || r->checked_files.empty();
        if (r->tab == Tab::Files) {
            const size_t n = std::min(visible.size(), CARD_LIMIT);
            cards.reserve(n);
            for (size_t i = 0; i < n; ++i) cards.push_back(card(*r, *ready->scan.tree, visible[i]));
            tree = ready->scan.tree;
            base_path = tree->path(ready->chart.root);
        }
    }
    cards_.set(std::move(cards), std::move(tree), std::move(base_path));
    if (replace(header_, std::move(now))) Q_EMIT header_changed();
    show_list_end(std::move(more), std::move(footer));
}

void DupesFoldersView::refresh(const Ready* ready, const DupeResults* r, const std::vector<Finding>& findings) {
    Header now;
    QString more;
    Footer footer;
    std::vector<FolderCard> cards;
    std::shared_ptr<const Tree> shared;
    std::string base_path;
    if (ready && r) {
        const Tree& tree = *ready->scan.tree;
        now.similarity = qtext(qorv::similarity_label(r->similarity));
        now.summary = qtext(folders_summary(*r, findings));
        more = qtext(qorv::more_text(findings.size(), true));
        footer.selection = qtext(r->trashing ? translate("dupes.checking") : folders_selection_text(*r, tree));
        footer.disabled = r->trashing || r->checked_folders.empty();
        if (r->tab == Tab::Folders && !r->compare) {
            const size_t m = std::min(findings.size(), CARD_LIMIT);
            const FolderToggles toggles = folder_toggles(*r, findings);
            cards.reserve(m);
            for (size_t i = 0; i < m; ++i) cards.push_back(folder_card(*r, tree, findings[i], toggles));
            shared = ready->scan.tree;
            base_path = tree.path(ready->chart.root);
        }
    }
    cards_.set(std::move(cards), std::move(shared), std::move(base_path));
    if (replace(header_, std::move(now))) Q_EMIT header_changed();
    show_list_end(std::move(more), std::move(footer));
}

}  // namespace qorv
