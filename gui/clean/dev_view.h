// The Development tab's controller: its search (start, poll, the screens that are not results), the
// results screen's filters, selection and move to the trash. Owned by the root view; every handler acts
// only while the view is ready and holds the state it expects. The mode's tab bar is CleanView's.
#pragma once

#include <QObject>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "gui/app/clean/dev_results.h"
#include "gui/clean/dev_cards.h"
#include "gui/shell/mode_view.h"
#include "gui/shell/poll_task.h"

namespace qorv {

// One choice of the age filter, as the segmented control reads it.
struct DevAgeChoice {
    Q_GADGET
    QML_VALUE_TYPE(devAgeChoice)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(int value MEMBER value)  // days

public:
    QString label;
    int value = 0;
    bool operator==(const DevAgeChoice&) const = default;
};

class DevView : public qorv::ModeView {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Each group announces itself only when one of its values changed.
    Q_PROPERTY(SearchState state READ state NOTIFY state_changed)
    Q_PROPERTY(QString failedText READ failed_text NOTIFY state_changed)
    Q_PROPERTY(QString progressText READ progress_text NOTIFY state_changed)
    // The results screen's header and filters; empty unless the Development tab shows results.
    Q_PROPERTY(QString summary READ summary NOTIFY header_changed)
    Q_PROPERTY(QString unsafeLabel READ unsafe_label NOTIFY header_changed)
    Q_PROPERTY(QString globalLabel READ global_label NOTIFY header_changed)
    Q_PROPERTY(bool showUnsafe READ show_unsafe NOTIFY header_changed)
    Q_PROPERTY(bool showGlobal READ show_global NOTIFY header_changed)
    // The age filter's choices, and the chosen value in days.
    Q_PROPERTY(QList<qorv::DevAgeChoice> ageChoices READ age_choices NOTIFY header_changed)
    Q_PROPERTY(int minAge READ min_age NOTIFY header_changed)
    Q_PROPERTY(int grouping READ grouping NOTIFY header_changed)
    // Below the list and the footer.
    Q_PROPERTY(bool trashing READ trashing NOTIFY footer_changed)
    Q_PROPERTY(bool anySelected READ any_selected NOTIFY footer_changed)
    Q_PROPERTY(QString moreText READ more_text NOTIFY footer_changed)
    Q_PROPERTY(QString footerText READ footer_text NOTIFY footer_changed)
    Q_PROPERTY(qorv::DevCards* cards READ cards CONSTANT)

public:
    // The root view's, for its QML (ModeView::singleton).
    static DevView* create(QQmlEngine* engine, QJSEngine*) { return singleton<DevView>(engine); }

    // The Development tab's search, in the order of DevState.
    enum class SearchState { Idle = 0, Searching = 1, Results = 2, Failed = 3 };
    Q_ENUM(SearchState)

    explicit DevView(AppViewHost* host, QObject* parent = nullptr);

    // The tab came into view (the mode entered, or the tab chosen): searches when it has nothing yet,
    // else lays out what it holds, which it does only on screen.
    Q_INVOKABLE void ensure_started();
    // Reloads the configuration, cancels a running search and starts a new one (or fails).
    Q_INVOKABLE void start();

    // Handlers of the results screen: each acts only while the view is ready and holds results.
    Q_INVOKABLE void set_show_unsafe(bool on);
    Q_INVOKABLE void set_show_global(bool on);
    Q_INVOKABLE void set_min_age(int days);
    Q_INVOKABLE void set_grouping(int grouping);
    Q_INVOKABLE void select_safe();
    Q_INVOKABLE void clear_selection();
    Q_INVOKABLE void toggle(quint32 node);
    // "Move to Trash …": asks through confirm(); OK applies to the results the question was made for.
    Q_INVOKABLE void confirm_trash();

    // One poll of the running search; true when polling is done.
    bool poll();
    bool polling() const { return task_.active(); }

    SearchState state() const { return state_.state; }
    QString failed_text() const { return state_.failed; }
    QString progress_text() const { return state_.progress; }
    QString summary() const { return header_.summary; }
    QString unsafe_label() const { return header_.unsafe_label; }
    QString global_label() const { return header_.global_label; }
    bool show_unsafe() const { return header_.show_unsafe; }
    bool show_global() const { return header_.show_global; }
    QList<DevAgeChoice> age_choices() const { return header_.ages; }
    int min_age() const { return header_.min_age; }
    int grouping() const { return header_.grouping; }
    bool trashing() const { return footer_.trashing; }
    bool any_selected() const { return footer_.any_selected; }
    QString more_text() const { return footer_.more; }
    QString footer_text() const { return footer_.footer; }
    DevCards* cards() { return &cards_; }
    // Moves to the trash that have not been applied yet (tests wait for them).
    int trash_in_flight() const;

Q_SIGNALS:
    void state_changed();
    void header_changed();
    void footer_changed();
    // A run's outcome was applied (or dropped).
    void trash_finished();

private:
    // Recomputes what the screens show from the state (on every repaint of the window or the mode).
    void refresh() override;
    // A filter of the results changed: what it hides is no longer selected.
    void set_filter(bool DevResults::*filter, bool on);
    // The confirmation's OK: moves the selection of these results, when they are still shown.
    void trash_confirmed(uint64_t results_id);

    // One group per signal.
    struct StateShown {
        SearchState state = SearchState::Idle;
        QString failed, progress;
        bool operator==(const StateShown&) const = default;
    };
    struct HeaderShown {
        QString summary, unsafe_label, global_label;
        bool show_unsafe = false, show_global = false;
        QList<DevAgeChoice> ages;
        int min_age = 0, grouping = 0;
        bool operator==(const HeaderShown&) const = default;
    };
    struct FooterShown {
        QString more, footer;
        bool trashing = false, any_selected = false;
        bool operator==(const FooterShown&) const = default;
    };

    PollTask task_;
    StateShown state_;
    HeaderShown header_;
    FooterShown footer_;
    DevCards cards_;
};

}  // namespace qorv
