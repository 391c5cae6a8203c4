// The Development tab's group cards as a list model: replaced only where they changed, so a click on
// one checkbox repaints one card rather than the whole list.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "gui/app/clean/dev_texts.h"
#include "gui/shell/card_model.h"

namespace qorv {

// One finding of a card, as its row reads it.
struct DevMemberRow {
    Q_GADGET
    QML_VALUE_TYPE(cleanMemberRow)
    Q_PROPERTY(quint32 node MEMBER node)
    Q_PROPERTY(QString badge MEMBER badge)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(QByteArray fullPath MEMBER full_path)  // raw bytes, for "Show"
    Q_PROPERTY(QString age MEMBER age)
    Q_PROPERTY(QString size MEMBER size)
    Q_PROPERTY(QString hint MEMBER hint)
    Q_PROPERTY(QString labels MEMBER labels)
    Q_PROPERTY(QString why MEMBER why)
    Q_PROPERTY(QString note MEMBER note)
    Q_PROPERTY(bool selected MEMBER selected)

public:
    quint32 node = 0;
    QString badge, path;
    QByteArray full_path;
    QString age, size, hint, labels, why, note;
    bool selected = false;
    bool operator==(const DevMemberRow&) const = default;
};

class DevCards : public CardModel<DevCardView> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The cards belong to the Clean up view.")

public:
    enum Role { KindRole = Qt::UserRole + 1, TitleRole, ChangedRole, SizeRole, RowsRole };

    explicit DevCards(QObject* parent = nullptr);

    // Same keys in the same order: only the cards that differ announce a change.
    void set(std::vector<DevCardView> cards);
    const std::vector<DevCardView>& cards() const { return rows(); }

protected:
    QVariant value(const DevCardView& card, int role) const override;
};

}  // namespace qorv
