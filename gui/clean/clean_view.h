// The Clean up mode's controller: the tab bar, and the Development tab's search (start, poll, the
// screens that are not results). Owned by the root view; every handler acts only while the view is
// ready and holds the state it expects. The System tab has a controller of its own.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "gui/app/clean/results.h"
#include "gui/shell/poll_task.h"

namespace qorv {

class AppView;
struct Ready;

class CleanView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Clean up view belongs to the root view.")

    // The developer preference: without it the mode is the System tab alone, without a tab bar.
    Q_PROPERTY(bool showTabs READ show_tabs NOTIFY changed)
    Q_PROPERTY(int tab READ tab NOTIFY changed)  // CleanTab
    Q_PROPERTY(int state READ state NOTIFY changed)  // 0 idle, 1 searching, 2 results, 3 failed
    Q_PROPERTY(QString failedText READ failed_text NOTIFY changed)
    Q_PROPERTY(QString progressText READ progress_text NOTIFY changed)

public:
    explicit CleanView(AppView* app);

    // The tab bar: stores the tab (ready phase only), then ensure_started in any phase.
    Q_INVOKABLE void set_tab(int tab);
    // Starts the visible tab's job when that tab has nothing yet; called on every choice of the mode.
    Q_INVOKABLE void ensure_started();
    // Reloads the configuration, cancels a running search and starts a new one (or fails).
    Q_INVOKABLE void start();

    // One poll of the running search; true when polling is done.
    bool poll();
    bool polling() const { return task_.active(); }

    bool show_tabs() const { return shown_.tabs; }
    int tab() const { return shown_.tab; }
    int state() const { return shown_.state; }
    QString failed_text() const { return shown_.failed; }
    QString progress_text() const { return shown_.progress; }

Q_SIGNALS:
    void changed();
    // The System tab is what the mode shows now: its controller measures when it has nothing yet.
    void system_shown();

private:
    // Recomputes what the screens show from the state (on every repaint of the root view).
    void refresh();

    struct Shown {
        QString failed, progress;
        int tab = 0, state = 0;
        bool tabs = false;
    };

    AppView* app_;
    PollTask task_;
    Shown shown_;
};

// The developer preference as published; off when there is none.
bool developer_on();

}  // namespace qorv
