/*
 * Hands the licence rows and text pieces to QML item views, one role per field, and passes each
 * new list to the shared base model with the function that gives an entry its key.
 */
#include "gui/settings/license_rows.h"

#include <utility>

namespace qorv {

QVariant LicenseRows::data(const QModelIndex& index, int role) const {
    const LicenseRow* row = row_at(index);
    if (!row) return {};
    switch (role) {
    case PkgRole: return row->pkg;
    case NameRole: return row->name;
    case VersionRole: return row->version;
    case AccessibleRole: return row->accessible;
    default: return {};
    }
}

QHash<int, QByteArray> LicenseRows::roleNames() const {
    return {{PkgRole, "pkg"}, {NameRole, "name"}, {VersionRole, "version"}, {AccessibleRole, "accessible"}};
}

void LicenseRows::set(std::vector<LicenseRow> rows) {
    replace_keyed(std::move(rows), [](const LicenseRow& r) { return r.pkg; });
}

QVariant LicensePieces::data(const QModelIndex& index, int role) const {
    const LicensePiece* piece = row_at(index);
    if (!piece) return {};
    switch (role) {
    case IsTitleRole: return piece->is_title;
    case TitleRole: return piece->title;
    case TextRole: return piece->text;
    case FlowedRole: return piece->flowed;
    case ColumnsRole: return piece->columns;
    case FirstRole: return piece->first;
    case LastRole: return piece->last;
    default: return {};
    }
}

QHash<int, QByteArray> LicensePieces::roleNames() const {
    return {{IsTitleRole, "isTitle"}, {TitleRole, "title"}, {TextRole, "text"}, {FlowedRole, "flowed"},
            {ColumnsRole, "columns"}, {FirstRole, "first"}, {LastRole, "last"}};
}

void LicensePieces::set(std::vector<LicensePiece> pieces) {
    // The package fills the upper 32 bits and the position the lower 32: package 2, position 5
    // gives 2 * 2^32 + 5. The cast has to come before the shift, and the position must not be
    // negative, or its sign bits would cover the package.
    replace_keyed(std::move(pieces), [](const LicensePiece& p) { return (qint64(p.pkg) << 32) | p.at; });
}

}  // namespace qorv
