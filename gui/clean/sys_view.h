// The System tab's controller: starts and polls the measurement and the cleaning run, and exposes
// its SysState to the QML screens with the handlers of the results screen. Owned by the
// root view; every handler acts only while the view is ready and holds the state it expects.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "core/config.h"
#include "gui/app/clean/sys_results.h"
#include "gui/clean/sys_cards.h"
#include "gui/shell/mode_view.h"
#include "gui/shell/poll_task.h"

namespace qorv {

class SysView : public qorv::ModeView {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Each group announces itself only when one of its values changed.
    Q_PROPERTY(MeasureState state READ state NOTIFY measure_changed)
    Q_PROPERTY(double barValue READ bar_value NOTIFY measure_changed)
    Q_PROPERTY(QString summary READ summary NOTIFY header_changed)
    Q_PROPERTY(QString blocked READ blocked NOTIFY header_changed)
    Q_PROPERTY(QString footer READ footer NOTIFY footer_changed)
    Q_PROPERTY(bool cleaning READ cleaning NOTIFY footer_changed)
    Q_PROPERTY(bool canClean READ can_clean NOTIFY footer_changed)
    // The cards with their check states, changed in place by a tick.
    Q_PROPERTY(qorv::SysCards* cards READ cards CONSTANT)

public:
    // The root view's, for its QML (ModeView::singleton).
    static SysView* create(QQmlEngine* engine, QJSEngine*) { return singleton<SysView>(engine); }

    // In the order of SysState.
    enum class MeasureState { Idle = 0, Measuring = 1, Results = 2 };
    Q_ENUM(MeasureState)

    explicit SysView(AppViewHost* host, QObject* parent = nullptr);

    // Reads the configuration again and measures anew, from the idle screen or the results.
    Q_INVOKABLE void start();
    // The frame's first measurement: only from the idle state.
    Q_INVOKABLE void ensure_started();
    // A card's box (by the card's name), its summed row's box, an item's box (by its id).
    Q_INVOKABLE void toggle_card(const QString& name, bool on);
    Q_INVOKABLE void toggle_small(const QString& name, bool on);
    Q_INVOKABLE void toggle_item(const QString& id, bool on);
    Q_INVOKABLE void clear_selection();
    // Asks through confirm(); OK starts the run with the selection as it is then.
    Q_INVOKABLE void confirm_clean();
    // Stops the run before its next item; what it removed stays removed, and the tab measures again.
    Q_INVOKABLE void cancel_clean();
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
    double bar_value() const { return measure_.bar; }
    QString summary() const { return header_.summary; }
    QString blocked() const { return header_.blocked; }
    QString footer() const { return footer_.footer; }
    bool cleaning() const { return footer_.cleaning; }
    bool can_clean() const { return footer_.can_clean; }
    SysCards* cards() { return &cards_; }

Q_SIGNALS:
    void measure_changed();
    void header_changed();
    void footer_changed();

private:
    // The confirmation's OK.
    void run_clean();
    void refresh() override;

    // Selects or clears the ids a box stands for.
    void toggle(SysTick tick, const QString& key, bool on);

    // One group per signal.
    struct MeasureShown {
        MeasureState state = MeasureState::Idle;
        double bar = 0;
        bool operator==(const MeasureShown&) const = default;
    };
    struct HeaderShown {
        QString summary, blocked;
        bool operator==(const HeaderShown&) const = default;
    };
    struct FooterShown {
        QString footer;
        bool cleaning = false, can_clean = false;
        bool operator==(const FooterShown&) const = default;
    };

    PollTask measure_task_;
    PollTask clean_task_;
    OptionsSource options_source_;
    MeasureShown measure_;
    HeaderShown header_;
    FooterShown footer_;
    SysCards cards_;
};

}  // namespace qorv
