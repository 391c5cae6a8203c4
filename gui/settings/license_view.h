// The licences dialog's view: the search query and the last clicked package; the matching rows and the
// shown package are derived from the embedded list at each change.
#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "gui/app/settings/licenses.h"

namespace qorv {

// A list of records for a QML view, replaced whole; the roles are the records' keys.
class RecordModel : public QAbstractListModel {
    Q_OBJECT
public:
    RecordModel(QList<QByteArray> roles, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(QVariantList records);

private:
    QList<QByteArray> roles_;
    QVariantList records_;
};

class LicenseView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // The same as models the views keep their delegates through.
    Q_PROPERTY(QAbstractItemModel* rowModel READ row_model CONSTANT)
    Q_PROPERTY(QAbstractItemModel* pieceModel READ piece_model CONSTANT)
    Q_PROPERTY(int shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString shownTitle READ shown_title NOTIFY shownChanged)
    Q_PROPERTY(QString shownLicense READ shown_license NOTIFY shownChanged)
    Q_PROPERTY(QString shownRepository READ shown_repository NOTIFY shownChanged)
    Q_PROPERTY(QVariantList shownTexts READ shown_texts NOTIFY shownChanged)
    // The shown texts cut at empty lines, so the pane lays out only the pieces in view: {title} for a
    // text's title, {text, first, last} for a piece of its box.
    Q_PROPERTY(QVariantList shownPieces READ shown_pieces NOTIFY shownChanged)
    // With QORV_PROFILE: the time from opening, and from each keystroke, to the next frame on screen.
    Q_PROPERTY(QQuickWindow* window READ window WRITE set_window)
public:
    explicit LicenseView(QObject* parent = nullptr);
    // For tests: a list other than the embedded one; it must outlive the view.
    LicenseView(const licenses::Licenses& list, QObject* parent = nullptr);

    // Trimmed of Unicode white space and lower-cased with full Unicode case mapping.
    static QString normalize(const QString& raw);

    int count() const { return int(list_.packages.size()); }
    QString query() const { return query_; }
    // The indices of the matching packages, ascending.
    const std::vector<size_t>& matches() const { return matches_; }
    // Each match: {index, name, version, accessible}.
    QVariantList rows() const;
    // The selected package when it matches, else the first match; -1 without matches.
    int shown() const;
    QString shown_title() const;
    QString shown_license() const;
    QString shown_repository() const;
    // {title, text} of each valid text index of the shown package, in its order.
    QVariantList shown_texts() const;
    QVariantList shown_pieces() const;
    QAbstractItemModel* row_model() const { return row_model_; }
    QAbstractItemModel* piece_model() const { return piece_model_; }

    QQuickWindow* window() const { return window_; }
    void set_window(QQuickWindow* window);

    // The search field's whole text.
    Q_INVOKABLE void search(const QString& text);
    Q_INVOKABLE void select(int index);

// Apart, and each only on a real change: a rows reset destroys delegates that bind the shown package, so
// the two never share one notification.
Q_SIGNALS:
    void queryChanged();
    void shownChanged();
    void rowsChanged();

private:
    void refilter();
    // Announces what a change of the query or the selection changed: the shown package first.
    void announce(bool rows_changed);
    const licenses::Package* shown_package() const;

    const licenses::Licenses& list_;
    std::vector<QString> names_, expressions_;  // lower-cased once
    QString query_;
    size_t selected_ = 0;
    int shown_ = -1;  // as last announced
    RecordModel* row_model_ = nullptr;
    RecordModel* piece_model_ = nullptr;
    std::vector<size_t> matches_;
    bool profile_ = false;
    QPointer<QQuickWindow> window_;
    QElapsedTimer pending_;  // valid while a profiled change waits for its frame
    QString pending_what_;
};

}  // namespace qorv
