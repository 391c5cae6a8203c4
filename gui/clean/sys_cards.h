// The System tab's cards as a list model, and each card's items as a list model of its own: both are
// replaced only where they changed, so a tick updates its boxes in place and the delegates (and the
// keyboard focus in them) stay.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <map>
#include <string>
#include <vector>

#include "gui/app/clean/sys_results.h"
#include "gui/shell/card_model.h"

namespace qorv {

// A long card's row summing its small items; shown is false on a card without one.
struct SysSmallLine {
    Q_GADGET
    QML_VALUE_TYPE(sysSmallLine)
    Q_PROPERTY(bool shown MEMBER shown)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString size MEMBER size)
    Q_PROPERTY(bool checked MEMBER checked)
    Q_PROPERTY(bool enabled MEMBER enabled)

public:
    bool shown = false;
    QString text, size;
    bool checked = false, enabled = false;
    bool operator==(const SysSmallLine&) const = default;
};

// One card's items.
class SysItems : public CardModel<SysRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The items belong to the System tab's cards.")

public:
    enum Role { IdRole = Qt::UserRole + 1, LabelRole, TitledRole, PathLineRole, BadgeRole, SizeRole, RevealRole, CheckedRole, EnabledRole };

    explicit SysItems(QObject* parent = nullptr);

    // Keyed by id: a tick changes its row in place.
    void set(std::vector<SysRow> rows);

protected:
    QVariant value(const SysRow& row, int role) const override;
};

// The cards, keyed by their category's name; a card's row holds its head, its items are in rows.
class SysCards : public CardModel<SysCard> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The cards belong to the System tab's view.")

public:
    enum Role { NameRole = Qt::UserRole + 1, TitleRole, HintRole, TotalRole, CheckedRole, MixedRole, EnabledRole, SmallRole, RowsRole };

    explicit SysCards(QObject* parent = nullptr);

    // The heads go into the rows, each card's items into its own model.
    void set(std::vector<SysCard> cards);

protected:
    QVariant value(const SysCard& card, int role) const override;

private:
    SysItems* items_of(const std::string& name);

    // One model per category ever shown (a handful), kept so a card that comes back reuses it.
    std::map<std::string, SysItems*> items_;
};

}  // namespace qorv
