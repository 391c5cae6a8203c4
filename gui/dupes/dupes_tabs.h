// What the Files and the Folders tab show: the header (summary and the tab's own controls), the text
// under the list, the footer and the cards. Each group announces itself only when one of its values
// changed, so a tick repaints the footer and one card rather than the header too.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "gui/app/dupes/results.h"
#include "gui/dupes/dupe_cards.h"

namespace qorv {

struct Ready;

// One choice of the Files tab's smallest size: its text and its index, as set_size_index takes it.
struct DupeSizeChoice {
    Q_GADGET
    QML_VALUE_TYPE(dupeSizeChoice)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(int value MEMBER value)

public:
    QString text;
    int value = 0;
    bool operator==(const DupeSizeChoice&) const = default;
};

// What both tabs show under their list and in their footer: the text under the list, the selection's
// text and whether the footer's buttons are off.
class DupesTab : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(QString moreText READ more_text NOTIFY more_changed)
    Q_PROPERTY(QString selectionText READ selection_text NOTIFY footer_changed)
    Q_PROPERTY(bool footerDisabled READ footer_disabled NOTIFY footer_changed)

public:
    using QObject::QObject;

    QString more_text() const { return more_; }
    QString selection_text() const { return footer_.selection; }
    bool footer_disabled() const { return footer_.disabled; }

Q_SIGNALS:
    void more_changed();
    void footer_changed();

protected:
    struct Footer {
        QString selection;
        bool disabled = true;
        bool operator==(const Footer&) const = default;
    };
    // Takes the new values; each of the two groups announces itself only when it changed.
    void show_list_end(QString more, Footer footer);
    // A tab's footer over the results: "checking" and off while a move runs, else selection()'s words
    // and off when nothing of the tab is ticked. Defined in dupes_tabs.cpp, which alone calls it.
    template <class Selection>
    static Footer footer_of(const DupeResults& r, bool none_ticked, Selection&& selection);

private:
    QString more_;
    Footer footer_;
};

class DupesFilesView : public qorv::DupesTab {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Files tab belongs to the Duplicates view.")

    Q_PROPERTY(QString summary READ summary NOTIFY header_changed)
    // The choices ascending, and the index of the chosen one.
    Q_PROPERTY(QList<qorv::DupeSizeChoice> sizeChoices READ size_choices NOTIFY header_changed)
    Q_PROPERTY(int sizeIndex READ size_index NOTIFY header_changed)
    Q_PROPERTY(bool hideNested READ hide_nested NOTIFY header_changed)
    Q_PROPERTY(qorv::DupeCards* cards READ cards CONSTANT)

public:
    explicit DupesFilesView(QObject* parent) : DupesTab(parent), cards_(this) {}

    // r: the results while the Duplicates mode shows them, else null; visible: their visible groups. The
    // cards are made only while the tab is chosen.
    void refresh(const Ready* ready, const DupeResults* r, const std::vector<uint32_t>& visible);

    QString summary() const { return header_.summary; }
    QList<DupeSizeChoice> size_choices() const { return header_.sizes; }
    int size_index() const { return header_.size_index; }
    bool hide_nested() const { return header_.hide_nested; }
    DupeCards* cards() { return &cards_; }

Q_SIGNALS:
    void header_changed();

private:
    struct Header {
        QString summary;
        QList<DupeSizeChoice> sizes;
        int size_index = -1;
        bool hide_nested = true;
        bool operator==(const Header&) const = default;
    };
    Header header_;
    DupeCards cards_;
};

class DupesFoldersView : public qorv::DupesTab {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Folders tab belongs to the Duplicates view.")

    Q_PROPERTY(QString summary READ summary NOTIFY header_changed)
    Q_PROPERTY(QString similarityLabel READ similarity_label NOTIFY header_changed)
    Q_PROPERTY(qorv::FolderCards* cards READ cards CONSTANT)

public:
    explicit DupesFoldersView(QObject* parent) : DupesTab(parent), cards_(this) {}

    // r: as for the Files tab; findings: its visible findings. The cards are made only while the tab
    // is chosen and no comparison takes the list's place.
    void refresh(const Ready* ready, const DupeResults* r, const std::vector<Finding>& findings);

    QString summary() const { return header_.summary; }
    QString similarity_label() const { return header_.similarity; }
    FolderCards* cards() { return &cards_; }

Q_SIGNALS:
    void header_changed();

private:
    struct Header {
        QString summary, similarity;
        bool operator==(const Header&) const = default;
    };
    Header header_;
    FolderCards cards_;
};

}  // namespace qorv
