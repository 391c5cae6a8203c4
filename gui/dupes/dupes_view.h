// The Duplicates mode's controller: starts, polls and cancels the search, and exposes the state of
// Ready::dupes to the QML screens with the handlers of the Files tab, its filters and footer. Owned
// by the root view; every handler acts only while the view is ready and holds the state it expects.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "gui/app/dupes/results.h"
#include "gui/dupes/dupe_cards.h"
#include "gui/shell/poll_task.h"

namespace qorv {

class AppView;
struct Ready;

class DupesView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Duplicates view belongs to the root view.")

    Q_PROPERTY(int state READ state NOTIFY changed)  // 0 idle, 1 searching, 2 results, 3 failed
    Q_PROPERTY(QString failedText READ failed_text NOTIFY changed)
    Q_PROPERTY(QString phaseText READ phase_text NOTIFY changed)
    Q_PROPERTY(QString progressText READ progress_text NOTIFY changed)
    Q_PROPERTY(double barValue READ bar_value NOTIFY changed)
    Q_PROPERTY(bool barIndeterminate READ bar_indeterminate NOTIFY changed)
    Q_PROPERTY(int tab READ tab NOTIFY changed)
    Q_PROPERTY(QString foldersLabel READ folders_label NOTIFY changed)
    Q_PROPERTY(QString filesLabel READ files_label NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    // [{ text, value }] ascending, and the index of the chosen one.
    Q_PROPERTY(QVariantList sizeChoices READ size_choices NOTIFY changed)
    Q_PROPERTY(int sizeIndex READ size_index NOTIFY changed)
    Q_PROPERTY(bool hideNested READ hide_nested NOTIFY changed)
    Q_PROPERTY(bool showSoftware READ show_software NOTIFY changed)
    Q_PROPERTY(bool unlockEmbedded READ unlock_embedded NOTIFY changed)
    Q_PROPERTY(bool trashing READ trashing NOTIFY changed)
    Q_PROPERTY(QString moreText READ more_text NOTIFY changed)
    Q_PROPERTY(QString selectionText READ selection_text NOTIFY changed)
    Q_PROPERTY(bool footerDisabled READ footer_disabled NOTIFY changed)
    Q_PROPERTY(qorv::DupeCards* cards READ cards CONSTANT)

public:
    explicit DupesView(AppView* app);

    // AppView::start_dupes: cancels a running search, starts a new one or fails.
    Q_INVOKABLE void start();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void set_tab(int tab);
    Q_INVOKABLE void set_size_index(int index);
    Q_INVOKABLE void set_hide_nested(bool on);
    Q_INVOKABLE void set_show_software(bool on);
    Q_INVOKABLE void set_unlock_embedded(bool on);
    Q_INVOKABLE void toggle_file(quint32 node);
    Q_INVOKABLE void keep_one(quint32 group);
    Q_INVOKABLE void clear_files();
    Q_INVOKABLE void show_in_chart(quint32 node);
    Q_INVOKABLE void reveal(const QByteArray& path);

    // One poll of the running search; true when polling is done.
    bool poll();
    bool polling() const { return task_.active(); }

    int state() const;
    QString failed_text() const { return shown_.failed; }
    QString phase_text() const { return shown_.phase; }
    QString progress_text() const { return shown_.progress; }
    double bar_value() const { return shown_.bar.value; }
    bool bar_indeterminate() const { return shown_.bar.indeterminate; }
    int tab() const { return shown_.tab; }
    QString folders_label() const { return shown_.folders_label; }
    QString files_label() const { return shown_.files_label; }
    QString summary() const { return shown_.summary; }
    QVariantList size_choices() const { return shown_.sizes; }
    int size_index() const { return shown_.size_index; }
    bool hide_nested() const { return shown_.hide_nested; }
    bool show_software() const { return shown_.show_software; }
    bool unlock_embedded() const { return shown_.unlock; }
    bool trashing() const { return shown_.trashing; }
    QString more_text() const { return shown_.more; }
    QString selection_text() const { return shown_.selection; }
    bool footer_disabled() const { return shown_.footer_disabled; }
    DupeCards* cards() { return &cards_; }

Q_SIGNALS:
    void changed();

private:
    // The results when the view is ready and holds them, else null.
    DupeResults* results();
    // After a handler's change: findings marks, then the repaint.
    void changed_results();
    // Recomputes what the screens show from the state (on every repaint of the root view).
    void refresh();

    struct Shown {
        QString failed, phase, progress, folders_label, files_label, summary, more, selection;
        SearchBar bar;
        QVariantList sizes;
        int tab = 0, size_index = -1;
        bool hide_nested = true, show_software = false, unlock = false, trashing = false,
             footer_disabled = true;
    };

    AppView* app_;
    PollTask task_;
    Shown shown_;
    DupeCards cards_;
};

}  // namespace qorv
