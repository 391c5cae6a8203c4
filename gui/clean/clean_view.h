// The Clean up mode's controller: its tab bar, and what starts when the mode is entered or a tab
// shown, which the tabs' own controllers (DevView, SysView) do when told. Owned by the root view.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "gui/shell/mode_view.h"

namespace qorv {

class CleanView : public qorv::ModeView {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The developer preference: without it the mode is the System tab alone, without a tab bar.
    Q_PROPERTY(bool showTabs READ show_tabs NOTIFY tabs_changed)
    Q_PROPERTY(TabValue tab READ tab NOTIFY tabs_changed)

public:
    // The root view's, for its QML (ModeView::singleton).
    static CleanView* create(QQmlEngine* engine, QJSEngine*) { return singleton<CleanView>(engine); }

    // CleanTab.
    enum class TabValue { System = 0, Development = 1 };
    Q_ENUM(TabValue)

    explicit CleanView(AppViewHost* host, QObject* parent = nullptr);

    // The tab bar: stores the tab (ready phase only), then ensure_started in any phase.
    Q_INVOKABLE void set_tab(qorv::CleanView::TabValue tab);
    // Tells the visible tab's controller that it is shown; called on every choice of the mode.
    Q_INVOKABLE void ensure_started();

    bool show_tabs() const { return tabs_.tabs; }
    TabValue tab() const { return tabs_.tab; }

Q_SIGNALS:
    void tabs_changed();
    // The tab is what the mode shows now: its controller starts when it has nothing yet.
    void system_shown();
    void development_shown();

private:
    void refresh() override;

    struct TabsShown {
        TabValue tab = TabValue::System;
        bool tabs = false;
        bool operator==(const TabsShown&) const = default;
    };

    TabsShown tabs_;
};

// The developer preference as published; off when there is none.
bool developer_on();
// Whether the mode's tab is the Development tab: the preference is on and that tab is chosen.
bool development_tab(const Ready& ready);

}  // namespace qorv
