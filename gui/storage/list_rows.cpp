/*
 * Serves the largest-items list to Qt from a vector of finished rows, so data() just hands out
 * stored values. update() does the work by comparing two keys with those of its previous call. A
 * new entries key rebuilds the rows inside a model reset; otherwise the rows stay and are patched
 * in place for hover and colour.
 */
#include "gui/storage/list_rows.h"

#include <algorithm>

#include "gui/app/storage/list.h"
#include "gui/app/i18n.h"
#include "gui/storage/qcolor.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {

int ListRows::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ListRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
    const Row& r = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case NodeRole: return static_cast<int>(r.node);
        case NameRole: return r.name;
        case SizeRole: return r.size;
        case ShareRole: return r.share;
        case SwatchRole: return r.swatch;
        case HoveredRole: return r.hovered;
        default: return {};
    }
}

QHash<int, QByteArray> ListRows::roleNames() const {
    return {{NodeRole, "node"},       {NameRole, "name"},       {SizeRole, "size"},
            {ShareRole, "share"},     {SwatchRole, "swatch"},   {HoveredRole, "hovered"}};
}

void ListRows::update(const Ready* ready, const TileCache& tiles, bool dark) {
    if (!ready) {
        // Forgetting both keys makes the next ready state rebuild the rows, whatever its key is.
        entries_key_.reset();
        color_key_.reset();
        total_ = 0;
        if (!rows_.empty()) {
            beginResetModel();
            rows_.clear();
            endResetModel();
        }
        return;
    }
    const EntriesKey entries{ready->id, chart_of(*ready).generation, i18n::current()};
    // The marks are compared by address, not by content.
    const ColorKey colors{chart_of(*ready).color_mode, chart_of(*ready).view_mode, ready->marks.get(), dark, tiles.key};
    if (entries_key_ != entries) {
        const Tree& t = *ready->scan.tree;
        // At least 1, so a focus of zero bytes gives shares of 0 instead of a division by zero.
        // With a focus of 200 bytes, an entry of 50 gets 0.25.
        const double whole = static_cast<double>(std::max<uint64_t>(t.node(ready->place.focus).disk_bytes, 1));
        std::vector<Row> next;
        // Also fills total_, which counts beyond the rows kept here.
        for (NodeId e : top_entries(*ready, LIST_MAX_ROWS, &total_)) {
            const Node& n = t.node(e);
            Row r;
            r.node = e;
            std::string name = ready->label(e);
            if (n.is_dir()) name += '/';
            r.name = QString::fromStdString(name);
            r.size = QString::fromStdString(i18n::bytes(n.disk_bytes));
            r.share = static_cast<double>(n.disk_bytes) / whole;
            r.swatch = qcolor(swatch_color(*ready, tiles, e, dark));
            r.hovered = chart_of(*ready).hover.is_node(e);
            next.push_back(std::move(r));
        }
        // The new rows are complete before the reset begins; rows_ itself may change only between
        // these two calls.
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
        entries_key_ = entries;
        // The rows were just built in the current colours, so the next call need not recolour
        // them.
        color_key_ = colors;
        return;
    }
    const bool recolor = color_key_ != colors;
    color_key_ = colors;
    std::optional<size_t> first, last;
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& r = rows_[i];
        bool touched = false;
        // Hover is in neither key, so it is compared row by row on each pass.
        const bool hovered = chart_of(*ready).hover.is_node(r.node);
        if (hovered != r.hovered) r.hovered = hovered, touched = true;
        if (recolor) {
            const QColor c = qcolor(swatch_color(*ready, tiles, r.node, dark));
            if (c != r.swatch) r.swatch = c, touched = true;
        }
        if (touched) {
            if (!first) first = i;
            last = i;
        }
    }
    // One range covers everything touched: changes in rows 2 and 7 announce 2 to 7, and the rows
    // between are merely read again.
    if (first)
        Q_EMIT dataChanged(index(static_cast<int>(*first)), index(static_cast<int>(*last)), {SwatchRole, HoveredRole});
}

}  // namespace qorv
