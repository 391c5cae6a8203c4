// The storage mode: everything the storage screen's QML binds to (chart bar, centre label, tooltip,
// legend, list header and rows, status line) made from the host's state at each change, and the
// screen's actions (breadcrumb, back, view and colouring switches, list rows, the context menu and the
// trash confirmation). Owned by the root view like every mode; what the chart needs (bounds, caches,
// the folder rescan, moves in flight) is its own host, a member over the window's.
#pragma once

#include <QObject>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "gui/app/storage/menu.h"
#include "gui/app/storage/pointer.h"
#include "gui/app/trash.h"
#include "gui/storage/list_rows.h"
#include "gui/storage/storage_host.h"
#include "gui/storage/storage_values.h"
#include "gui/shell/confirmation.h"
#include "gui/shell/mode_view.h"

namespace qorv {

// The question of "menu.trash" is the mode's confirm; OK moves the item the question named, when it
// still names it.
class StorageView : public qorv::ModeView {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The window's ready state as the chart reads it, with the chart's own caches.
    Q_PROPERTY(qorv::StorageHost* host READ host CONSTANT)
    Q_PROPERTY(bool dark READ dark WRITE set_dark NOTIFY dark_changed)
    Q_PROPERTY(qorv::ListRows* rows READ rows CONSTANT)

    Q_PROPERTY(bool ready READ is_ready NOTIFY ready_changed)
    Q_PROPERTY(bool backEnabled READ back_enabled NOTIFY bar_changed)
    // From the chart root to the focus.
    Q_PROPERTY(QList<qorv::StorageCrumbValue> crumbs READ crumbs NOTIFY bar_changed)
    Q_PROPERTY(qorv::StorageValues::View viewMode READ view_mode NOTIFY bar_changed)
    Q_PROPERTY(qorv::StorageValues::Colors colorMode READ color_mode NOTIFY bar_changed)
    // In menu order, and the text of the current one.
    Q_PROPERTY(QList<qorv::ColorChoiceValue> colorModes READ color_modes NOTIFY color_modes_changed)
    Q_PROPERTY(QString colorLabel READ color_label NOTIFY bar_changed)

    Q_PROPERTY(bool centreVisible READ centre_visible NOTIFY centre_changed)
    Q_PROPERTY(QString centreTitle READ centre_title NOTIFY centre_changed)
    Q_PROPERTY(QString centreSize READ centre_size NOTIFY centre_changed)
    // Why there is nothing to chart: the focus could not be read. Empty otherwise.
    Q_PROPERTY(QString unreadableText READ unreadable_text NOTIFY centre_changed)
    Q_PROPERTY(QString emptyText READ empty_text NOTIFY centre_changed)
    // The centre disk's radius; centre_room() turns it into the width the label's lines may take.
    Q_PROPERTY(qreal centreRadius READ centre_radius NOTIFY centre_changed)

    Q_PROPERTY(bool tipVisible READ tip_visible NOTIFY tip_changed)
    Q_PROPERTY(qreal tipX READ tip_x NOTIFY tip_changed)
    Q_PROPERTY(qreal tipY READ tip_y NOTIFY tip_changed)
    Q_PROPERTY(QString tipTitle READ tip_title NOTIFY tip_changed)
    Q_PROPERTY(QString tipSize READ tip_size NOTIFY tip_changed)
    Q_PROPERTY(QString tipDetail READ tip_detail NOTIFY tip_changed)

    // The chart for a screen reader.
    Q_PROPERTY(QString chartName READ chart_name NOTIFY chart_changed)
    Q_PROPERTY(QString chartDescription READ chart_description NOTIFY chart_changed)

    // The legend's items; the findings legend's placeholder when there are no findings yet (else empty).
    Q_PROPERTY(qorv::StorageValues::Legend legendKind READ legend_kind NOTIFY legend_changed)
    Q_PROPERTY(QList<qorv::LegendItemValue> legendItems READ legend_items NOTIFY legend_changed)
    Q_PROPERTY(QString legendEmpty READ legend_empty NOTIFY legend_changed)

    Q_PROPERTY(QString listHeader READ list_header NOTIFY list_changed)
    Q_PROPERTY(QString listMore READ list_more NOTIFY list_changed)

    Q_PROPERTY(QString statusSummary READ status_summary NOTIFY status_changed)
    Q_PROPERTY(QString statusRight READ status_right NOTIFY status_changed)

    // The context menu as open_menu() made it last: its entries, and the positions of its separators
    // among them.
    Q_PROPERTY(QList<qorv::StorageMenuEntry> menuEntries READ menu_entries_shown NOTIFY menu_changed)
    Q_PROPERTY(QList<int> menuSeparators READ menu_separators NOTIFY menu_changed)
    // The name of what the menu is for.
    Q_PROPERTY(QString menuTitle READ menu_title NOTIFY menu_changed)

public:
    // The root view's, for its QML (ModeView::singleton).
    static StorageView* create(QQmlEngine* engine, QJSEngine*) { return singleton<StorageView>(engine); }

    // The storage mode of the window host shows; it follows the theme.
    explicit StorageView(AppViewHost* host, QObject* parent = nullptr);

    StorageHost* host() { return &chart_host_; }
    bool dark() const { return dark_; }
    void set_dark(bool dark);
    ListRows* rows() { return &rows_; }

    bool is_ready() const { return ready_; }
    bool back_enabled() const { return bar_.back_enabled; }
    QList<StorageCrumbValue> crumbs() const { return bar_.crumbs; }
    StorageValues::View view_mode() const { return bar_.view_mode; }
    StorageValues::Colors color_mode() const { return bar_.color_mode; }
    QList<ColorChoiceValue> color_modes() const { return color_modes_; }
    QString color_label() const { return bar_.color_label; }
    bool centre_visible() const { return centre_.visible; }
    QString centre_title() const { return centre_.title; }
    QString centre_size() const { return centre_.size; }
    QString unreadable_text() const { return centre_.unreadable; }
    QString empty_text() const { return centre_.empty; }
    qreal centre_radius() const { return centre_.radius; }
    // The widest a centre line may be for a label block of height block inside a disk of radius.
    Q_INVOKABLE qreal centre_room(qreal radius, qreal block) const;
    bool tip_visible() const { return tip_.visible; }
    qreal tip_x() const { return tip_.x; }
    qreal tip_y() const { return tip_.y; }
    QString tip_title() const { return tip_.title; }
    QString tip_size() const { return tip_.size; }
    QString tip_detail() const { return tip_.detail; }
    QString chart_name() const { return chart_.name; }
    QString chart_description() const { return chart_.description; }
    StorageValues::Legend legend_kind() const { return legend_.kind; }
    QList<LegendItemValue> legend_items() const { return legend_.items; }
    QString legend_empty() const { return legend_.empty; }
    QString list_header() const { return list_.header; }
    QString list_more() const { return list_.more; }
    QString status_summary() const { return status_.summary; }
    QString status_right() const { return status_.right; }
    QList<StorageMenuEntry> menu_entries_shown() const { return menu_entries_; }
    QList<int> menu_separators() const { return menu_separators_; }
    QString menu_title() const { return menu_title_; }

    // The tooltip box's size as laid out; the box is placed by it from then on.
    Q_INVOKABLE void tip_measured(qreal width, qreal height);

    // Chart bar.
    Q_INVOKABLE void go_to_crumb(int node);
    Q_INVOKABLE void back();
    Q_INVOKABLE void set_view_mode(qorv::StorageValues::View mode);
    Q_INVOKABLE void set_color_mode(qorv::StorageValues::Colors mode);
    // The first crumb shown, for each crumb's unelided width as laid out (separator included), the
    // spacing between them, the room and the lead's width; see first_shown_crumb(). 0 until every
    // crumb was measured.
    Q_INVOKABLE int first_shown_crumb(const QList<qreal>& natural, qreal spacing, qreal width, qreal lead) const;

    // List rows.
    Q_INVOKABLE void hover_row(int node);
    Q_INVOKABLE void press_row(int node);
    Q_INVOKABLE void open_row(int node);
    Q_INVOKABLE void leave_list();

    // The context menu for what is hovered now, else the focus, in order, separators included. Its
    // target is kept for menu_activate().
    QList<StorageMenuEntry> menu_entries();
    // Makes the menu as menu_entries() does, for menuEntries and menuSeparators.
    Q_INVOKABLE void open_menu();
    Q_INVOKABLE void menu_activate(qorv::StorageValues::Action action);

    // Everything above, made again from the state; runs at every change of the host, while the
    // storage mode is shown or there is no ready state.
    void refresh() override;

Q_SIGNALS:
    void dark_changed();
    // Each group of properties announces itself only when one of its values changed.
    void ready_changed();
    void bar_changed();
    // Apart from the bar: the menu makes its entries anew on each notice, which a zoom must not cost.
    void color_modes_changed();
    void centre_changed();
    void tip_changed();
    void chart_changed();
    void legend_changed();
    void list_changed();
    void status_changed();
    void menu_changed();

private:
    // Runs an action on the ready state and repaints the storage screen; nothing at all outside the
    // ready phase.
    template <class F>
    void act(F&& f);
    void confirm_trash(NodeId node);
    void refresh_tiles();

    // The chart draws again with the screen.
    void repaint_mode() override;

    StorageHost chart_host_;
    bool dark_ = false;
    ListRows rows_;
    std::optional<ContextMenu> menu_;
    uint64_t menu_ready_ = 0;  // Ready::id the menu was built for
    QList<StorageMenuEntry> menu_entries_;
    QList<int> menu_separators_;
    QString menu_title_;
    TooltipSize tip_box_;  // assumed until the window measures the box

    struct Bar {
        bool back_enabled = false;
        QList<StorageCrumbValue> crumbs;
        StorageValues::View view_mode = StorageValues::View::Sunburst;
        StorageValues::Colors color_mode = StorageValues::Colors::Structure;
        QString color_label;
        bool operator==(const Bar&) const = default;
    };
    struct Centre {
        bool visible = false;
        QString title, size;
        qreal radius = 0;
        QString unreadable, empty;
        bool operator==(const Centre&) const = default;
    };
    struct Tip {
        bool visible = false;
        qreal x = 0, y = 0;
        QString title, size, detail;
        bool operator==(const Tip&) const = default;
    };
    struct Chart {
        QString name, description;
        bool operator==(const Chart&) const = default;
    };
    struct LegendState {
        StorageValues::Legend kind = StorageValues::Legend::NoLegend;
        QList<LegendItemValue> items;
        QString empty;
        bool operator==(const LegendState&) const = default;
    };
    struct ListHead {
        QString header, more;
        bool operator==(const ListHead&) const = default;
    };
    struct Status {
        QString summary, right;
        bool operator==(const Status&) const = default;
    };

    bool ready_ = false;
    Bar bar_;
    QList<ColorChoiceValue> color_modes_;
    Centre centre_;
    Tip tip_;
    Chart chart_;
    LegendState legend_;
    ListHead list_;
    Status status_;
};

}  // namespace qorv
