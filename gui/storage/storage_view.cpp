/*
 * Turns the ready state into the values the storage screen's QML binds to, and QML's calls into
 * changes of that state. An action changes the state and asks for a repaint of the mode; the
 * chart's host then emits its change signal, which leads back to this view and to refresh().
 * refresh() builds each group of values afresh and hands them over together with their signals.
 * The context menu is apart from this: it is built on opening and kept until an action is chosen,
 * so its target is checked again then.
 */
#include "gui/app/storage/mode_state.h"
#include "gui/storage/storage_view.h"

#include <QColor>

#include "core/text.h"
#include "gui/app/storage/chart_mesh.h"
#include "gui/app/storage/list.h"
#include "gui/app/storage/nav.h"
#include "gui/app/storage/screen.h"
#include "gui/app/storage/chart.h"
#include "gui/app/i18n.h"
#include "gui/shell/app_view_host.h"
#include "gui/shell/desktop.h"
#include "gui/shell/notifications.h"
#include "gui/shell/theme.h"
#include "gui/shell/qtext.h"
#include "gui/shell/replace.h"
#include "gui/app/texts.h"
#include "gui/storage/qcolor.h"

namespace qorv {
namespace {

// A node id from QML that names a node of this tree.
std::optional<NodeId> node_of(const Ready& r, int node) {
    // The sign is tested before the cast, which turns away the ellipsis crumb's -1. In a tree of
    // 10 nodes, 0 to 9 pass. Passing says nothing about the node still being live; callers that
    // need that ask the tree.
    if (node < 0 || static_cast<uint32_t>(node) >= r.scan.tree->size()) return std::nullopt;
    return static_cast<NodeId>(node);
}

}  // namespace

// The chart's host follows every repaint of the window, and this view follows the chart's host.
StorageView::StorageView(AppViewHost* host, QObject* parent)
    : ModeView(host, parent, Follow::Own), chart_host_(host, this) {
    // New tiles affect just the list's swatches, so they take the short way through
    // refresh_tiles(); new bounds move the tooltip and need the full refresh.
    connect(&chart_host_, &StorageHost::changed, this, &StorageView::follow);
    connect(&chart_host_, &StorageHost::tiles_changed, this, &StorageView::refresh_tiles);
    connect(&chart_host_, &StorageHost::bounds_changed, this, &StorageView::refresh);
    Theme& theme = Theme::instance();
    connect(&theme, &Theme::changed, this, [this, &theme] { set_dark(theme.dark()); });
    // Set directly rather than through set_dark(), so that the constructor refreshes once, at its
    // end, with the theme already known.
    dark_ = theme.dark();
    refresh();
}

void StorageView::set_dark(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    // Comes before the signal, so the swatches and legend already fit the new theme when QML hears
    // of it.
    refresh();
    Q_EMIT dark_changed();
}

// The common path of the actions: find the ready state, change it, repaint. The repaint follows
// even when the function left the state as it was, so hovering, which comes often, does not go
// through here.
template <class F>
void StorageView::act(F&& f) {
    Ready* r = ready();
    if (!r) return;
    f(*r);
    // The frame names the chart root, which a zoom keeps; the other modes are not on screen.
    repaint(Scope::Mode);
}

void StorageView::repaint_mode() {
    // This view listens to the same signal, so one call brings both the chart and the values here
    // up to date.
    chart_host_.repaint_screen();
}

void StorageView::go_to_crumb(int node) {
    act([&](Ready& r) {
        // The node may have been removed from the tree since QML got its id, hence the test for
        // being live. The qualified name picks the free function; without it this member would be
        // found.
        if (auto n = node_of(r, node); n && r.scan.tree->is_live(*n)) qorv::go_to_crumb(r, *n);
    });
}

void StorageView::back() {
    act([](Ready& r) { zoom_out(r); });
}

void StorageView::set_view_mode(StorageValues::View mode) {
    act([&](Ready& r) { qorv::set_view_mode(r, mode == StorageValues::View::Treemap ? ViewMode::Treemap : ViewMode::Sunburst); });
}

void StorageView::set_color_mode(StorageValues::Colors mode) {
    act([&](Ready& r) {
        // Searches the known modes instead of casting, so a value that matches none of them
        // changes nothing.
        for (ColorMode m : {ColorMode::Structure, ColorMode::FileType, ColorMode::Findings})
            if (colors_value(m) == mode) qorv::set_color_mode(r, m);
    });
}

int StorageView::first_shown_crumb(const QList<qreal>& natural, qreal spacing, qreal width, qreal lead) const {
    std::vector<bool> ellipsis;
    // Negative nodes mark the ellipsis: crumbs with nodes 0, -1 and 7 give false, true, false, in
    // step with the measured widths.
    for (const StorageCrumbValue& c : bar_.crumbs) ellipsis.push_back(c.node < 0);
    return static_cast<int>(qorv::first_shown_crumb({natural.begin(), natural.end()}, ellipsis, spacing, width, lead));
}

void StorageView::hover_row(int node) {
    Ready* r = ready();
    if (!r) return;
    // Repaints just when the call returns true, not on every pointer event.
    if (auto n = node_of(*r, node); n && qorv::hover_row(*r, *n)) repaint(Scope::Mode);
}

void StorageView::press_row(int node) {
    act([&](Ready& r) {
        if (auto n = node_of(r, node)) qorv::press_row(r, *n);
    });
}

void StorageView::open_row(int node) {
    act([&](Ready& r) {
        if (auto n = node_of(r, node); n && r.scan.tree->is_live(*n)) qorv::open_row(r, *n);
    });
}

void StorageView::leave_list() {
    Ready* r = ready();
    if (r && qorv::leave_list(*r)) repaint(Scope::Mode);
}

QList<StorageMenuEntry> StorageView::menu_entries() {
    // Dropped first, so that outside the ready phase no earlier menu is left for menu_activate()
    // to act on.
    menu_.reset();
    Ready* r = ready();
    if (!r) return {};
    menu_ = build_context_menu(*r);
    // Remembered because node ids mean something only in the tree they came from; menu_activate()
    // compares it.
    menu_ready_ = r->id;
    QList<StorageMenuEntry> out;
    for (const MenuEntry& e : menu_->entries) {
        const bool separator = e.action == MenuAction::Separator;
        // The size before appending is the entry's own position. A separator has no text and
        // counts as enabled.
        out.append(StorageMenuEntry{static_cast<int>(out.size()), separator ? QString() : qtext(translate(e.key)),
                                    action_value(e.action), separator || e.enabled});
    }
    return out;
}

void StorageView::open_menu() {
    QList<StorageMenuEntry> entries;
    QList<int> separators;
    // The loop owns the returned list, so its entries can be moved from. The call also sets menu_,
    // which the title below reads.
    for (StorageMenuEntry& e : menu_entries()) {
        if (e.action == StorageValues::Action::Separator)
            separators.append(e.position);
        else
            entries.append(std::move(e));
    }
    menu_entries_ = std::move(entries);
    menu_separators_ = std::move(separators);
    menu_title_ = menu_ && ready() ? qtext(ready()->label(menu_->target)) : QString();
    // Every opening makes the menu again, even one that reads the same.
    Q_EMIT menu_changed();
}

void StorageView::menu_activate(StorageValues::Action action) {
    if (!menu_) return;
    // A copy, so the target and path stay valid here even if the menu is built again during the
    // action.
    const ContextMenu menu = *menu_;
    const MenuAction a = menu_action(action);
    // The path was taken when the menu opened; these two need no tree.
    if (a == MenuAction::RevealOther) {
        if (!menu.path.empty()) show_in_file_manager(menu.path);
        return;
    }
    if (a == MenuAction::CopyPath) {
        copy_to_clipboard(utf8_lossy(menu.path));
        // Nothing on screen changes: the note tells the user, and a screen reader, that it was done.
        host_->notifications().push(Notifications::Kind::Info, translate("menu.path_copied"));
        return;
    }
    Ready* r = ready();
    // The node ids belong to the tree the menu was built for.
    if (!r || r->id != menu_ready_) return;
    switch (a) {
        case MenuAction::ZoomIn:
            act([&](Ready& rr) {
                // The same ready state does not mean the same nodes: the target may have been
                // removed while the menu was open.
                if (rr.scan.tree->is_live(menu.target)) zoom_in(rr, menu.target);
            });
            break;
        case MenuAction::ZoomOut: act([](Ready& rr) { zoom_out(rr); }); break;
        case MenuAction::Rescan:
            if (r->scan.tree->is_live(menu.target)) chart_host_.rescan_folder(menu.target);
            break;
        case MenuAction::Trash:
            // Node 0 and the root of the current place are never offered for trashing from here,
            // whatever entry was activated.
            if (menu.target != 0 && menu.target != r->place.root) confirm_trash(menu.target);
            break;
        default: break;
    }
}

// Asks before anything moves. The ticket fixes what the question names, and the OK callback
// carries that same ticket to StorageHost::trash(), which looks the item up anew, as the tree can
// change while the dialog is open.
void StorageView::confirm_trash(NodeId node) {
    Ready* r = ready();
    if (!r) return;
    TrashTicket ticket = trash_ticket(*r, node);
    // Must come before the ticket is moved into the callback, since the texts are made from it.
    const TrashDialog texts = trash_dialog(*r, ticket);
    confirm_.ask(texts.title, texts.body, texts.ok, texts.cancel, [this, ticket = std::move(ticket)] {
        chart_host_.trash(ticket);
    });
}

void StorageView::tip_measured(qreal width, qreal height) {
    const TooltipSize box{static_cast<float>(width), static_cast<float>(height)};
    // Written as a negated test so that NaN is turned away along with zero and negative sizes. An
    // unchanged size stops here too; otherwise measuring and refreshing could keep setting each
    // other off.
    if (!(box.w > 0 && box.h > 0) || box == tip_box_) return;
    tip_box_ = box;
    refresh();
}

qreal StorageView::centre_room(qreal radius, qreal block) const {
    // The block is centred in the disk, so half its height is passed on: radius 50 and block 40
    // become 50 and 20.
    return chart::centre_text_width(static_cast<float>(radius), static_cast<float>(block / 2));
}

void StorageView::refresh_tiles() {
    const Ready* r = ready();
    // Without a ready state this empties the rows, as update() takes null for that.
    rows_.update(r, chart_host_.caches().tiles, dark_);
}

namespace {

QString ellipsis_text() { return QStringLiteral("\u2026"); }

// A template because Bar is a private type of StorageView: this function cannot name it, but
// refresh() can pass it in.
template <class Bar>
Bar qt_bar(const StorageBar& b) {
    Bar bar;
    bar.back_enabled = b.back_enabled;
    // A crumb without a node becomes the ellipsis, disabled and with node -1, whatever text it
    // had.
    for (const StorageCrumb& c : b.crumbs)
        bar.crumbs.append(c.node ? StorageCrumbValue{qtext(c.text), static_cast<int>(*c.node), true}
                                 : StorageCrumbValue{ellipsis_text(), -1, false});
    bar.view_mode = view_value(b.view_mode);
    bar.color_mode = colors_value(b.color_mode);
    bar.color_label = qtext(b.color_label);
    return bar;
}

}  // namespace

void StorageView::refresh() {
    const Ready* r = ready();
    // Another mode's screen is up: a window repaint reaches this view too, but nothing here is shown,
    // and entering the mode repaints the window.
    if (r && r->modes.mode != Mode::Storage) return;
    // Everything starts at its defaults. Without a ready state these go out unchanged and clear
    // what the screen showed before.
    Bar bar;
    QList<ColorChoiceValue> color_modes;
    Centre centre;
    Tip tip;
    Chart chart;
    LegendState legend;
    ListHead list;
    Status status;
    if (r) {
        const ChartCaches& caches = chart_host_.caches();
        // Has to run before storage_screen(), which takes the total that this call updates.
        rows_.update(r, caches.tiles, dark_);
        const StorageScreen s = storage_screen(*r, caches.bounds, tip_box_, rows_.total(), dark_);
        bar = qt_bar<Bar>(s.bar);
        for (const ColorChoice& c : s.bar.color_modes) color_modes.append(ColorChoiceValue{qtext(c.text), colors_value(c.mode)});
        centre = Centre{s.centre.visible, qtext(s.centre.title), qtext(s.centre.size), s.centre.radius,
                        qtext(s.centre.unreadable), qtext(s.centre.empty)};
        tip = Tip{s.tip.visible, s.tip.x, s.tip.y, qtext(s.tip.title), qtext(s.tip.size), qtext(s.tip.detail)};
        chart = Chart{qtext(s.chart.name), qtext(s.chart.description)};
        legend.kind = legend_value(s.legend.kind);
        for (const LegendItem& i : s.legend.items) legend.items.append(LegendItemValue{qcolor(i.color), qtext(i.text), qtext(i.detail)});
        legend.empty = qtext(s.legend.empty);
        list = ListHead{qtext(s.list.header), qtext(s.list.more)};
        status = Status{qtext(s.status.summary), qtext(s.status.right)};
    } else {
        // The empty tile cache is a mere placeholder; with a null state update() returns before
        // reading it.
        rows_.update(nullptr, TileCache{}, dark_);
    }
    // Each value travels with the signal that announces it. A new group of properties needs a
    // local above, filled in the ready branch, and its own entry here, or QML keeps the old value.
    replace_all(*this, group(ready_, r != nullptr, &StorageView::ready_changed),
                group(bar_, std::move(bar), &StorageView::bar_changed),
                group(color_modes_, std::move(color_modes), &StorageView::color_modes_changed),
                group(centre_, std::move(centre), &StorageView::centre_changed),
                group(tip_, std::move(tip), &StorageView::tip_changed),
                group(chart_, std::move(chart), &StorageView::chart_changed),
                group(legend_, std::move(legend), &StorageView::legend_changed),
                group(list_, std::move(list), &StorageView::list_changed),
                group(status_, std::move(status), &StorageView::status_changed));
}

}  // namespace qorv
