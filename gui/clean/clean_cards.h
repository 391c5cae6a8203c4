// The Development tab's group cards as a list model: replaced only where they changed, so a click on
// one checkbox repaints one card rather than the whole list.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <vector>

#include "gui/app/clean/texts.h"
#include "gui/shell/diffed_list.h"

namespace qorv {

class CleanCards : public DiffedList<CleanCardView> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The cards belong to the Clean up view.")

public:
    enum Role { KindRole = Qt::UserRole + 1, TitleRole, ChangedRole, SizeRole, RowsRole };

    using DiffedList::DiffedList;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Same keys in the same order: only the cards that differ announce a change.
    void set(std::vector<CleanCardView> cards);
    const std::vector<CleanCardView>& cards() const { return rows(); }
};

}  // namespace qorv
