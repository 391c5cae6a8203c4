// What every mode's controller shares: its host (the ready state, the window's repaint, the
// configuration, the notifications), the mode's results, the repaint after a change of them in its
// scope, showing a node in the chart, revealing a path, and the confirmation its dialog answers.
// Owned by the root view, or in a test by whoever made it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <type_traits>

class QJSEngine;
class QQmlEngine;

#include "gui/app/state.h"
#include "gui/shell/confirmation.h"

namespace qorv {

class AppViewHost;
struct Config;

class ModeView : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(qorv::Confirmation* confirm READ confirm CONSTANT)

public:
    // host: the window it is shown in (the root view's AppViewHost::of, or a test's); the view
    // refreshes at every repaint of the window and at its own mode's.
    ModeView(AppViewHost* host, QObject* parent);

    // What a change can affect. Mode: this mode's screen alone (for storage, the chart too): the frame
    // does not read it, the other modes' screens are not shown, and entering a mode repaints the
    // window. Window: every mode and the frame, for what they read: the phase, the tree, the mode,
    // findings that the chart marks.
    enum class Scope { Mode, Window };

    Confirmation* confirm() { return &confirm_; }

    // Switches to the storage view with the node's parent in focus and the node hovered.
    Q_INVOKABLE void show_in_chart(quint32 node);
    // Opens the file manager at the path (raw bytes).
    Q_INVOKABLE void reveal(const QByteArray& path);

    // How often a change made this view refresh: the tests check that a mode's own change refreshes
    // no other mode.
    int refreshes() const { return refreshes_; }

    // Each controller is a QML singleton of its own class, so a screen names it by type
    // (`DupesView.state`) and the QML lint stops a misspelt one; its create() returns this: the
    // controller of class T that the root view shown by the engine made (AppView::show_in).
    template <class T>
    static T* singleton(QQmlEngine* engine) {
        return static_cast<T*>(singleton_of(engine, T::staticMetaObject));
    }

protected:
    // The ready state, or null in any other phase.
    Ready* ready() const;
    // The results when the view is ready and the mode's state holds them, else null.
    template <class T>
    T* results() const {
        Ready* r = ready();
        return r ? r->modes.find<T>() : nullptr;
    }
    // Whether a change of the results moves findings marks: the System tab's places are not in the tree.
    enum class Marks { Refresh, Keep };
    // The shape of a handler that changes the mode's results: nothing without them; else f(results),
    // which may return false for "nothing to change", then the findings marks and the repaint in
    // scope. True when f changed them.
    template <class T, class F>
    bool edit_results(F&& f, Scope scope = Scope::Mode, Marks marks = Marks::Refresh) {
        T* r = results<T>();
        if (!r) return false;
        if constexpr (std::is_same_v<std::invoke_result_t<F&, T&>, bool>) {
            if (!f(*r)) return false;
        } else {
            f(*r);
        }
        if (marks == Marks::Refresh) ready()->refresh_marks();
        repaint(scope);
        return true;
    }
    // After a change of the results in a longer handler: findings marks, then the repaint in scope.
    void changed_results(Scope scope = Scope::Mode);
    // The repaint after a change of what scope covers.
    void repaint(Scope scope);
    // Reads the configuration file again before a mode's search, telling the user what is wrong with it;
    // the configuration in force.
    const Config& reload_config();
    // Recomputes what the mode's screens show, on every repaint of the window or of the mode.
    virtual void refresh() = 0;
    // The repaint of this mode's screen alone: its refresh, unless it follows changes of its own.
    virtual void repaint_mode() { follow(); }

    // For a mode whose screen also follows changes of its own: it calls follow() from those, the
    // window's repaints included, and ModeView does not.
    enum class Follow { Window, Own };
    ModeView(AppViewHost* host, QObject* parent, Follow follow);
    void follow();

    AppViewHost* const host_;
    Confirmation confirm_;

private:
    // The child of that class, owned by C++; none (with a warning naming the class) when the engine
    // shows no root view or the table of modes made no such controller.
    static ModeView* singleton_of(QQmlEngine* engine, const QMetaObject& cls);

    int refreshes_ = 0;
};

}  // namespace qorv
