/*
 * Keeps a mode's screen in step with the window's state. A repaint of the window reaches follow()
 * through the host's signal, while a change within one mode goes through repaint_mode(); both
 * normally end in the derived class's refresh().
 */
#include "gui/shell/mode_view.h"

#include <QQmlEngine>

#include "gui/shell/app_view.h"
#include "gui/shell/desktop.h"
#include "gui/shell/notifications.h"
#include "gui/shell/app_view_host.h"

namespace qorv {

ModeView::ModeView(AppViewHost* host, QObject* parent) : ModeView(host, parent, Follow::Window) {}

ModeView::ModeView(AppViewHost* host, QObject* parent, Follow follow)
    : QObject(parent), host_(host), confirm_(this) {
    // Nothing is refreshed yet: refresh() is pure virtual and the derived part does not exist
    // during this constructor.
    if (follow == Follow::Window) connect(host_, &AppViewHost::changed, this, &ModeView::follow);
}

void ModeView::follow() {
    ++refreshes_;
    refresh();
}

Ready* ModeView::ready() const { return host_->ready(); }

void ModeView::changed_results(Scope scope) {
    // Call this only in the ready phase, as ready() is not checked for null here.
    ready()->refresh_marks();
    repaint(scope);
}

void ModeView::repaint(Scope scope) {
    if (scope == Scope::Mode)
        repaint_mode();
    else
        host_->repaint_window();
}

const Config& ModeView::reload_config() {
    // A problem is reported but does not stop the caller, which gets the host's current
    // configuration.
    if (auto problem = host_->reload_config()) host_->notifications().push(Notifications::Kind::Error, *problem);
    return host_->config();
}

void ModeView::show_in_chart(quint32 node) {
    Ready* r = ready();
    // The bounds check must come before is_live(): a tree of 10 nodes takes 0 to 9.
    if (!r || node >= r->scan.tree->size() || !r->scan.tree->is_live(node)) return;
    r->show_in_chart(node);
    repaint(Scope::Window);
}

ModeView* ModeView::singleton_of(QQmlEngine* engine, const QMetaObject& cls) {
    AppView* app = AppView::shown_by(engine);
    const QList<ModeView*> views = app ? app->findChildren<ModeView*>(Qt::FindDirectChildrenOnly) : QList<ModeView*>();
    // The class must match exactly; a controller of a derived class is not found.
    for (ModeView* v : views)
        if (v->metaObject() == &cls) {
            QQmlEngine::setObjectOwnership(v, QQmlEngine::CppOwnership);
            return v;
        }
    qWarning("no %s in the window's root view", cls.className());
    return nullptr;
}

void ModeView::reveal(const QByteArray& path) { show_in_file_manager(path.toStdString()); }

}  // namespace qorv
