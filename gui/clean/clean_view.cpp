/*
 * Turns the choice of a tab into stored state and a signal to that tab's controller, and publishes
 * the tab bar's properties as one group. With the developer preference off, the System signal goes
 * out whatever tab is stored.
 */
#include "gui/clean/clean_view.h"

#include "gui/app/clean/dev_mode_state.h"
#include "gui/shell/replace.h"
#include "gui/shell/shell.h"

namespace qorv {

bool developer_on() {
    const Prefs* p = prefs_global::get();
    return p && p->developer;
}

bool development_tab(const Ready& ready) {
    return developer_on() && ready.modes.get<DevModeState>().tab == CleanTab::Development;
}

CleanView::CleanView(AppViewHost* host, QObject* parent) : ModeView(host, parent) {}

void CleanView::set_tab(TabValue tab) {
    Ready* ready = this->ready();
    if (ready)
        ready->modes.get<DevModeState>().tab = tab == TabValue::Development ? CleanTab::Development : CleanTab::System;
    // The tab's controller first: the screen the tab bar swaps in shows that controller's state at once.
    ensure_started();
    if (ready) repaint(Scope::Mode);
}

void CleanView::ensure_started() {
    const Ready* ready = this->ready();
    if (!ready) return;
    if (development_tab(*ready))
        Q_EMIT development_shown();
    else
        Q_EMIT system_shown();
}

void CleanView::refresh() {
    TabsShown tabs;
    tabs.tabs = developer_on();
    // The cast relies on TabValue and CleanTab using the same numbers. Without a ready state the
    // tab stays at System.
    if (const Ready* ready = this->ready()) tabs.tab = TabValue(ready->modes.get<DevModeState>().tab);
    replace_all(*this, group(tabs_, std::move(tabs), &CleanView::tabs_changed));
}

}  // namespace qorv
