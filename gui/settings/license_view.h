// The licences dialog's view: the search query and the last clicked package; the matching rows and the
// shown package are derived from the embedded list at each change.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "gui/app/settings/licenses.h"
#include "gui/settings/license_rows.h"

namespace qorv {

class LicenseView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(QList<qorv::LicenseRow> rows READ rows NOTIFY rowsChanged)
    // The same as models the views keep their delegates through.
    Q_PROPERTY(qorv::LicenseRows* rowModel READ row_model CONSTANT)
    Q_PROPERTY(qorv::LicensePieces* pieceModel READ piece_model CONSTANT)
    Q_PROPERTY(int shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString shownTitle READ shown_title NOTIFY shownChanged)
    Q_PROPERTY(QString shownLicense READ shown_license NOTIFY shownChanged)
    Q_PROPERTY(QString shownRepository READ shown_repository NOTIFY shownChanged)
    Q_PROPERTY(QList<qorv::LicenseShownText> shownTexts READ shown_texts NOTIFY shownChanged)
    // The shown texts cut at empty lines, so the pane lays out only the pieces in view: a title row for
    // each text, then the pieces of its box.
    Q_PROPERTY(QList<qorv::LicensePiece> shownPieces READ shown_pieces NOTIFY shownChanged)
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
    // Each match, in order.
    QList<LicenseRow> rows() const;
    // The selected package when it matches, else the first match; -1 without matches.
    int shown() const;
    QString shown_title() const;
    QString shown_license() const;
    QString shown_repository() const;
    // Each valid text index of the shown package, in its order.
    QList<LicenseShownText> shown_texts() const;
    QList<LicensePiece> shown_pieces() const;
    LicenseRows* row_model() const { return row_model_; }
    LicensePieces* piece_model() const { return piece_model_; }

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
    // Cost one pass over the matches, and over the shown package's texts.
    std::vector<LicenseRow> make_rows() const;
    std::vector<LicensePiece> make_pieces() const;

    const licenses::Licenses& list_;
    std::vector<QString> names_, expressions_;  // lower-cased once
    QString query_;
    size_t selected_ = 0;
    int shown_ = -1;  // as last announced
    LicenseRows* row_model_ = nullptr;
    LicensePieces* piece_model_ = nullptr;
    std::vector<size_t> matches_;
    bool profile_ = false;
    QPointer<QQuickWindow> window_;
    QElapsedTimer pending_;  // valid while a profiled change waits for its frame
    QString pending_what_;
};

}  // namespace qorv
