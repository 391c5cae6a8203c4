// What every mode's controller shares: the root view's host (the ready state, the repaint, the
// configuration), the mode's results, the repaint after a change of them, showing a node in the
// chart, revealing a path, and the confirmation its dialog answers. Owned by the root view.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "gui/app/state.h"
#include "gui/shell/confirmation.h"

namespace qorv {

class AppView;
class AppViewHost;
struct Config;

class ModeView : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(qorv::Confirmation* confirm READ confirm CONSTANT)

public:
    // Refreshes at every repaint of the root view.
    explicit ModeView(AppView* app);

    Confirmation* confirm() { return &confirm_; }

    // Switches to the storage view with the node's parent in focus and the node hovered.
    Q_INVOKABLE void show_in_chart(quint32 node);
    // Opens the file manager at the path (raw bytes).
    Q_INVOKABLE void reveal(const QByteArray& path);

    // How often a change made this view refresh: the tests check that a hover refreshes no other mode.
    int refreshes() const { return refreshes_; }

protected:
    // The ready state, or null in any other phase.
    Ready* ready() const;
    // The results when the view is ready and the mode's state holds them, else null.
    template <class T>
    T* results() const {
        Ready* r = ready();
        return r ? r->modes.find<T>() : nullptr;
    }
    // After a handler's change of the results: findings marks, then the repaint.
    void changed_results();
    // Reads the configuration file again before a mode's search, telling the user what is wrong with it;
    // the configuration in force.
    const Config& reload_config();
    // Recomputes what the mode's screens show, on every repaint of the root view.
    virtual void refresh() = 0;

    // For a mode whose screen also follows changes of its own: it calls follow() from those, the root
    // view's repaints included, and ModeView does not. app may be null, for a mode shown by a test.
    enum class Follow { Root, Own };
    ModeView(AppView* app, Follow follow);
    void follow();

    AppViewHost* const host_;
    Confirmation confirm_;

private:
    int refreshes_ = 0;
};

}  // namespace qorv
