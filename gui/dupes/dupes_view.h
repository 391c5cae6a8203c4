// The Duplicates mode's controller: starts, polls and cancels the search, exposes the mode's
// DupeState to the QML screens with the handlers of both tabs, the comparison view, the filters,
// the footer and the two trash flows (every move goes through the application's trash queue), and
// hands what the tabs and the comparison show to their own views. Owned by the root view; every
// handler acts only while the view is ready and holds the state it expects.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "gui/app/dupes/folders.h"
#include "gui/app/dupes/results.h"
#include "gui/app/dupes/trash.h"
#include "gui/dupes/dupes_compare_view.h"
#include "gui/dupes/dupes_tabs.h"
#include "gui/shell/mode_view.h"
#include "gui/shell/poll_task.h"

namespace qorv {

class DupesView : public qorv::ModeView {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Each group announces itself only when one of its values changed; the tabs and the comparison
    // have their own views with their own groups.
    Q_PROPERTY(StateKind state READ state NOTIFY state_changed)
    Q_PROPERTY(QString failedText READ failed_text NOTIFY state_changed)
    Q_PROPERTY(QString phaseText READ phase_text NOTIFY search_changed)
    Q_PROPERTY(QString progressText READ progress_text NOTIFY search_changed)
    Q_PROPERTY(double barValue READ bar_value NOTIFY search_changed)
    Q_PROPERTY(bool barIndeterminate READ bar_indeterminate NOTIFY search_changed)
    Q_PROPERTY(TabValue tab READ tab NOTIFY tabs_changed)
    Q_PROPERTY(QString foldersLabel READ folders_label NOTIFY tabs_changed)
    Q_PROPERTY(QString filesLabel READ files_label NOTIFY tabs_changed)
    // The filters both tabs show.
    Q_PROPERTY(bool showSoftware READ show_software NOTIFY filters_changed)
    Q_PROPERTY(bool unlockEmbedded READ unlock_embedded NOTIFY filters_changed)
    // The similarity slider (percent); it keeps its value across scans.
    Q_PROPERTY(double similarity READ similarity NOTIFY slider_changed)
    Q_PROPERTY(qorv::DupesFilesView* files READ files CONSTANT)
    Q_PROPERTY(qorv::DupesFoldersView* folders READ folders CONSTANT)
    Q_PROPERTY(qorv::DupesCompareView* compare READ compare CONSTANT)

public:
    // The root view's, for its QML (ModeView::singleton).
    static DupesView* create(QQmlEngine* engine, QJSEngine*) { return singleton<DupesView>(engine); }

    // The alternatives of DupeState, in its order.
    enum class StateKind { Idle = 0, Searching = 1, Results = 2, Failed = 3 };
    Q_ENUM(StateKind)
    // The tabs, as Tab.
    enum class TabValue { Folders = 0, Files = 1 };
    Q_ENUM(TabValue)

    explicit DupesView(AppViewHost* host, QObject* parent = nullptr);

    // Cancels a running search, then starts a new one or fails.
    Q_INVOKABLE void start();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void set_tab(qorv::DupesView::TabValue tab);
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
    // Moves the similarity slider, kept within its range; the results follow the kept value.
    Q_INVOKABLE void set_similarity(double value);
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

    StateKind state() const;
    QString failed_text() const { return state_.failed; }
    QString phase_text() const { return search_.phase; }
    QString progress_text() const { return search_.progress; }
    double bar_value() const { return search_.bar.value; }
    bool bar_indeterminate() const { return search_.bar.indeterminate; }
    TabValue tab() const { return tabs_.tab; }
    QString folders_label() const { return tabs_.folders_label; }
    QString files_label() const { return tabs_.files_label; }
    bool show_software() const { return filters_.show_software; }
    bool unlock_embedded() const { return filters_.unlock; }
    double similarity() const { return slider_.value; }
    DupesFilesView* files() { return &files_; }
    DupesFoldersView* folders() { return &folders_; }
    DupesCompareView* compare() { return &compare_; }
    // Runs of this view whose outcome has not come back yet (tests).
    int trash_in_flight() const;

Q_SIGNALS:
    void state_changed();
    void search_changed();
    void tabs_changed();
    void filters_changed();
    void slider_changed();

private:
    // Recomputes what the screens show from the state (on every repaint of the window or the mode);
    // only the groups whose values changed announce themselves.
    void refresh() override;
    // A filter of the results changed: what it hides is no longer selected.
    void set_filter(bool DupeResults::*filter, bool on);
    bool poll_compare();
    void prepare_folder_trash();
    // Queues a run on the application's trash queue; its outcomes end in finish_dupe_trash.
    template <class Plans, class Run>
    void queue_run(Plans plans, Run run);
    void show_notes(const std::vector<MoveNote>& notes);

    // The confirmations' OK: the files flow plans from the state it was asked in, the folders flow
    // runs the plans it was asked with.
    void trash_files_confirmed(PlanStamp stamp);
    void trash_folders_confirmed(FolderTrashPlans plans);

    // This view's own groups, one per signal.
    struct StateShown {
        StateKind state = StateKind::Idle;
        QString failed;
        bool operator==(const StateShown&) const = default;
    };
    struct SearchShown {
        QString phase, progress;
        SearchBar bar;
        bool operator==(const SearchShown&) const = default;
    };
    struct TabsShown {
        TabValue tab = TabValue::Folders;
        QString folders_label, files_label;
        bool operator==(const TabsShown&) const = default;
    };
    struct FiltersShown {
        bool show_software = false, unlock = false;
        bool operator==(const FiltersShown&) const = default;
    };

    SimilaritySlider slider_;
    double shown_similarity_ = 0;
    PollTask task_;
    PollTask compare_task_;
    StateShown state_;
    SearchShown search_;
    TabsShown tabs_;
    FiltersShown filters_;
    DupesFilesView files_;
    DupesFoldersView folders_;
    DupesCompareView compare_;
};

}  // namespace qorv
