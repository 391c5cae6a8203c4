// The System tab's controller: starts and polls the measurement and the cleaning run, and exposes
// the state of Ready::sys to the QML screens with the handlers of the results screen. Owned by the
// root view; every handler acts only while the view is ready and holds the state it expects.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "core/config.h"
#include "gui/app/clean/sys_results.h"
#include "gui/shell/mode_view.h"
#include "gui/shell/poll_task.h"

namespace qorv {

class SysView : public ModeView {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The System tab's view belongs to the root view.")

    Q_PROPERTY(MeasureState state READ state NOTIFY changed)
    Q_PROPERTY(double barValue READ bar_value NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString blocked READ blocked NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(bool cleaning READ cleaning NOTIFY changed)
    Q_PROPERTY(bool canClean READ can_clean NOTIFY changed)
    // The cards without their check states: replaced only when their content changes, so a tick
    // keeps the delegates (and the keyboard focus) where they are.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cards_changed)
    // "cat-{name}", "small-{name}" and "item-{id}" -> { checked, enabled }.
    Q_PROPERTY(QVariantMap checks READ checks NOTIFY changed)

public:
    // In the order of SysState.
    enum class MeasureState { Idle = 0, Measuring = 1, Results = 2 };
    Q_ENUM(MeasureState)

    explicit SysView(AppView* app);

    // AppView::start_sys_measure.
    Q_INVOKABLE void start();
    // The frame's first measurement: only from the idle state.
    Q_INVOKABLE void ensure_started();
    Q_INVOKABLE void toggle(const QStringList& ids, bool on);
    Q_INVOKABLE void clear_selection();
    // Asks through confirm(); OK starts the run with the selection as it is then.
    Q_INVOKABLE void confirm_clean();
    // Opens the file manager at the item's path.
    Q_INVOKABLE void reveal_item(const QString& id);

    // One poll of the measurement and of the cleaning run; true when that polling is over.
    bool poll_measure();
    bool poll_clean();
    bool measuring() const { return measure_task_.active(); }
    bool clean_polling() const { return clean_task_.active(); }

    // Tests point the measurement at fake folders (the temporary folder above all).
    using OptionsSource = std::function<std::optional<SysOptions>(const Config&)>;
    void set_options_source(OptionsSource source) { options_source_ = std::move(source); }

    MeasureState state() const;
    double bar_value() const { return shown_.bar; }
    QString summary() const { return shown_.summary; }
    QString blocked() const { return shown_.blocked; }
    QString footer() const { return shown_.footer; }
    bool cleaning() const { return shown_.cleaning; }
    bool can_clean() const { return shown_.can_clean; }
    QVariantList cards() const { return cards_; }
    QVariantMap checks() const { return shown_.checks; }

Q_SIGNALS:
    void changed();
    void cards_changed();

private:
    // The confirmation's OK.
    void run_clean();
    void refresh() override;

    struct Shown {
        QString summary, blocked, footer;
        QVariantMap checks;
        double bar = 0;
        bool cleaning = false, can_clean = false;
    };

    PollTask measure_task_;
    PollTask clean_task_;
    OptionsSource options_source_;
    Shown shown_;
    QVariantList cards_;
};

}  // namespace qorv
