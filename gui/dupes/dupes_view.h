// The Duplicates mode's controller: starts, polls and cancels the search, and exposes the state of
// Ready::dupes to the QML screens with the handlers of both tabs, the comparison view, the filters,
// the footer and the two trash flows (every move goes through the application's trash queue). Owned
// by the root view; every handler acts only while the view is ready and holds the state it expects.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <variant>

#include "gui/app/dupes/results.h"
#include "gui/app/dupes/trash.h"
#include "gui/dupes/dupe_cards.h"
#include "gui/shell/mode_view.h"
#include "gui/shell/poll_task.h"

namespace qorv {

class DupesView : public ModeView {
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
    Q_PROPERTY(QString similarityLabel READ similarity_label NOTIFY changed)
    Q_PROPERTY(QString foldersSummary READ folders_summary NOTIFY changed)
    Q_PROPERTY(QString foldersMore READ folders_more NOTIFY changed)
    Q_PROPERTY(QString foldersSelection READ folders_selection NOTIFY changed)
    Q_PROPERTY(bool foldersFooterDisabled READ folders_footer_disabled NOTIFY changed)
    Q_PROPERTY(qorv::FolderCards* folderCards READ folder_cards CONSTANT)
    Q_PROPERTY(bool compareOpen READ compare_open NOTIFY changed)
    // badge, a and b ({letter, path, size}), body (0 running, 1 done, 2 failed), failed, same,
    // sameSize, sections [{id, section, icon, title, size, expanded, rows [{text, size}], more}],
    // errors, loss [{text, danger}].
    Q_PROPERTY(QVariantMap compare READ compare NOTIFY changed)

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
    Q_INVOKABLE void toggle_folder(quint32 node);
    Q_INVOKABLE void keep_one_folders(quint32 group);
    Q_INVOKABLE void clear_folders();
    Q_INVOKABLE void open_compare(quint32 a, quint32 b, double similarity);
    Q_INVOKABLE void close_compare();
    Q_INVOKABLE void toggle_section(int section);
    // The footer's trash button: the files flow's confirmation, or the folders' plans and estimate;
    // asks through confirm().
    Q_INVOKABLE void trash(bool folders);

    // One poll of the running search; true when polling is done.
    bool poll();
    bool polling() const { return task_.active(); }
    // The open comparison's job is still being polled.
    bool comparing() const { return compare_task_.active(); }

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
    QString similarity_label() const { return shown_.similarity; }
    QString folders_summary() const { return shown_.folders_summary; }
    QString folders_more() const { return shown_.folders_more; }
    QString folders_selection() const { return shown_.folders_selection; }
    bool folders_footer_disabled() const { return shown_.folders_footer_disabled; }
    FolderCards* folder_cards() { return &folder_cards_; }
    bool compare_open() const { return shown_.compare_open; }
    QVariantMap compare() const { return shown_.compare; }
    // Runs of this view whose outcome has not come back yet (tests).
    int runs_in_flight() const { return runs_in_flight_; }

Q_SIGNALS:
    void changed();

private:
    // Recomputes what the screens show from the state (on every repaint of the root view).
    void refresh();
    bool poll_compare();
    void prepare_folder_trash();
    // Queues a run on the application's trash queue; its outcomes end in finish_dupe_trash.
    template <class Plans, class Run>
    void queue_run(Plans plans, Run run);
    void show_notes(const std::vector<DupeNote>& notes);

    struct Shown {
        QString failed, phase, progress, folders_label, files_label, summary, more, selection;
        SearchBar bar;
        QVariantList sizes;
        int tab = 0, size_index = -1;
        QString similarity, folders_summary, folders_more, folders_selection;
        QVariantMap compare;
        bool hide_nested = true, show_software = false, unlock = false, trashing = false,
             footer_disabled = true, folders_footer_disabled = true, compare_open = false;
    };
    struct PendingFiles {
        PlanStamp stamp;
    };
    // The confirmation's OK, with the plans behind it.
    void trash_confirmed(std::variant<PendingFiles, FolderTrashPlans> pending);

    PollTask task_;
    PollTask compare_task_;
    Shown shown_;
    DupeCards cards_;
    FolderCards folder_cards_;
    int runs_in_flight_ = 0;
};

}  // namespace qorv
