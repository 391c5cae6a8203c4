// The rows of the largest-items list as a list model: the focus's largest live children with name,
// size, share, swatch and hover. A new focus, tree or language resets the model; a hover or colour
// change sends one batched notice for the rows it touched.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/app/state.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {

class ListRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the storage view.")

public:
    enum Role { NodeRole = Qt::UserRole + 1, NameRole, SizeRole, ShareRole, SwatchRole, HoveredRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows in line with the state (none outside the ready phase). Cost: one pass over the
    // focus's children when the entries change, else O(rows) plus the swatch search when colours do.
    void update(const Ready* ready, const TileCache& tiles, bool dark);
    // Live children of the focus, shown or not.
    size_t total() const { return total_; }

private:
    struct Row {
        NodeId node = 0;
        QString name;
        QString size;
        double share = 0;
        QColor swatch;
        bool hovered = false;
    };
    struct EntriesKey {
        uint64_t ready_id = 0;
        uint64_t generation = 0;
        std::string_view language;
        bool operator==(const EntriesKey&) const = default;
    };
    struct ColorKey {
        ColorMode color_mode = ColorMode::Structure;
        ViewMode view_mode = ViewMode::Sunburst;
        const MarkMap* marks = nullptr;
        bool dark = false;
        std::optional<TileKey> tiles;
        bool operator==(const ColorKey&) const = default;
    };

    std::vector<Row> rows_;
    size_t total_ = 0;
    std::optional<EntriesKey> entries_key_;
    std::optional<ColorKey> color_key_;
};

}  // namespace qorv
