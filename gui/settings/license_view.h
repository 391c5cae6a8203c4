// The licences dialog's view: the search query and the last clicked package; the matching rows and the
// shown package are derived from the embedded list at each change.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "gui/app/settings/licenses.h"

namespace qorv {

class LicenseView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int shown READ shown NOTIFY changed)
    Q_PROPERTY(QString shownTitle READ shown_title NOTIFY changed)
    Q_PROPERTY(QString shownLicense READ shown_license NOTIFY changed)
    Q_PROPERTY(QString shownRepository READ shown_repository NOTIFY changed)
    Q_PROPERTY(QVariantList shownTexts READ shown_texts NOTIFY changed)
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

    // The search field's whole text.
    Q_INVOKABLE void search(const QString& text);
    Q_INVOKABLE void select(int index);

Q_SIGNALS:
    void changed();

private:
    void refilter();
    const licenses::Package* shown_package() const;

    const licenses::Licenses& list_;
    std::vector<QString> names_, expressions_;  // lower-cased once
    QString query_;
    size_t selected_ = 0;
    std::vector<size_t> matches_;
    bool profile_ = false;
};

}  // namespace qorv
