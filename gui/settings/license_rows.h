// The licences dialog's rows as typed values: the matching packages and the shown package's texts,
// each list also as a model the dialog's views keep their delegates through.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "gui/shell/diffed_list.h"

namespace qorv {

// A matching package; pkg is its index in the whole list.
struct LicenseRow {
    Q_GADGET
    QML_VALUE_TYPE(licenseRow)
    Q_PROPERTY(int pkg MEMBER pkg)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString version MEMBER version)
    Q_PROPERTY(QString accessible MEMBER accessible)

public:
    int pkg = -1;
    QString name, version, accessible;
    bool operator==(const LicenseRow&) const = default;
};

// One of the shown package's texts, whole.
struct LicenseShownText {
    Q_GADGET
    QML_VALUE_TYPE(licenseShownText)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString text MEMBER text)

public:
    QString title, text;
    bool operator==(const LicenseShownText&) const = default;
};

// A text's title (isTitle, title) or a piece of its box (text, its reflowed form, the width of its
// widest line in characters, and whether it starts or ends the box). pkg is the shown package.
struct LicensePiece {
    Q_GADGET
    QML_VALUE_TYPE(licensePiece)
    Q_PROPERTY(bool isTitle MEMBER is_title)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString flowed MEMBER flowed)
    Q_PROPERTY(int columns MEMBER columns)
    Q_PROPERTY(bool first MEMBER first)
    Q_PROPERTY(bool last MEMBER last)

public:
    int pkg = -1, at = 0;  // the key: the package and the position among its pieces
    bool is_title = false;
    QString title, text, flowed;
    int columns = 0;
    bool first = false, last = false;
    bool operator==(const LicensePiece&) const = default;
};

// The matching packages, keyed by package: a keystroke removes and inserts rows around the ones that
// still match, whose delegates stay.
class LicenseRows : public DiffedList<LicenseRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The rows belong to the licences dialog's view.")

public:
    enum Role { PkgRole = Qt::UserRole + 1, NameRole, VersionRole, AccessibleRole };

    using DiffedList::DiffedList;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Linear in both lists.
    void set(std::vector<LicenseRow> rows);
};

// The shown package's pieces, keyed by package and position: another package resets the model, so its
// text opens at the top.
class LicensePieces : public DiffedList<LicensePiece> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The pieces belong to the licences dialog's view.")

public:
    enum Role { IsTitleRole = Qt::UserRole + 1, TitleRole, TextRole, FlowedRole, ColumnsRole, FirstRole, LastRole };

    using DiffedList::DiffedList;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void set(std::vector<LicensePiece> pieces);
};

}  // namespace qorv
