#include "gui/storage/storage_view.h"

#include <QColor>
#include <QVariantMap>
#include <array>
#include <chrono>

#include "core/text.h"
#include "gui/app/storage/chart_mesh.h"
#include "gui/app/storage/labels.h"
#include "gui/app/storage/list.h"
#include "gui/app/storage/nav.h"
#include "gui/app/storage/rescan.h"
#include "gui/app/storage/tooltip.h"
#include "gui/app/storage/chart.h"
#include "gui/app/i18n.h"
#include "gui/shell/app_view_host.h"
#include "gui/shell/desktop.h"
#include "gui/shell/qtext.h"
#include "gui/shell/replace.h"
#include "gui/app/texts.h"

namespace qorv {
namespace {

constexpr std::string_view SEP = " \xC2\xB7 ";
constexpr Category LEGEND_CATEGORIES[] = {Category::Video,   Category::Audio,    Category::Image, Category::Archive,
                                          Category::Program, Category::Document, Category::Other};
constexpr struct {
    Mark mark;
    const char* key;
} LEGEND_MARKS[] = {
    {Mark::Folder, "legend.folder"}, {Mark::Similar, "legend.similar"}, {Mark::File, "legend.file"}, {Mark::Clean, "legend.clean"}};
constexpr struct {
    ColorMode mode;
    const char* key;
} COLOR_MODES[] = {{ColorMode::Structure, "color.structure"}, {ColorMode::FileType, "color.type"}, {ColorMode::Findings, "color.dupes"}};

QColor qcolor(const chart::Hsla& c) {
    const chart::Rgba8 b = chart::to_rgba8(c);
    return QColor(b.r, b.g, b.b, b.a);
}

QVariantMap legend_item(QColor color, const std::string& text, const std::string& detail) {
    return QVariantMap{{"color", color}, {"text", qtext(text)}, {"detail", qtext(detail)}};
}

// A node id from QML that names a node of this tree.
std::optional<NodeId> node_of(const Ready& r, int node) {
    if (node < 0 || static_cast<uint32_t>(node) >= r.scan.tree->size()) return std::nullopt;
    return static_cast<NodeId>(node);
}

}  // namespace

StorageView::StorageView(QObject* parent) : QObject(parent), confirm_(this) {}

void StorageView::set_host(StorageHost* host) {
    if (host_ == host) return;
    if (host_changed_) disconnect(host_changed_);
    if (host_tiles_) disconnect(host_tiles_);
    if (host_bounds_) disconnect(host_bounds_);
    host_ = host;
    if (host_) {
        host_changed_ = connect(host_, &StorageHost::changed, this, &StorageView::refresh);
        host_tiles_ = connect(host_, &StorageHost::tiles_changed, this, &StorageView::refresh_tiles);
        host_bounds_ = connect(host_, &StorageHost::bounds_changed, this, &StorageView::refresh);
    }
    refresh();
    Q_EMIT host_changed();
}

void StorageView::set_app(AppView* app) {
    if (app_ == app) return;
    app_ = app;
    set_host(AppViewHost::of(app));
}

void StorageView::set_dark(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    refresh();
    Q_EMIT dark_changed();
}

template <class F>
void StorageView::act(F&& f) {
    Ready* r = ready();
    if (!r) return;
    f(*r);
    host_->repaint();
}

void StorageView::go_to_crumb(int node) {
    act([&](Ready& r) {
        if (auto n = node_of(r, node); n && r.scan.tree->is_live(*n)) qorv::go_to_crumb(r, *n);
    });
}

void StorageView::back() {
    act([](Ready& r) { zoom_out(r); });
}

void StorageView::set_view_mode(int mode) {
    act([&](Ready& r) { qorv::set_view_mode(r, mode == 1 ? ViewMode::Treemap : ViewMode::Sunburst); });
}

void StorageView::set_color_mode(int mode) {
    act([&](Ready& r) {
        for (const auto& m : COLOR_MODES)
            if (static_cast<int>(m.mode) == mode) qorv::set_color_mode(r, m.mode);
    });
}

void StorageView::hover_row(int node) {
    Ready* r = ready();
    if (!r) return;
    if (auto n = node_of(*r, node); n && qorv::hover_row(*r, *n)) host_->repaint();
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
    if (r && qorv::leave_list(*r)) host_->repaint();
}

QVariantList StorageView::menu_entries() {
    menu_.reset();
    Ready* r = ready();
    if (!r) return {};
    menu_ = build_context_menu(*r);
    menu_ready_ = r->id;
    QVariantList out;
    for (const MenuEntry& e : menu_->entries) {
        if (e.action == MenuAction::Separator)
            out.append(QVariantMap{{"separator", true}});
        else
            out.append(QVariantMap{{"text", qtext(translate(e.key))},
                                   {"action", static_cast<int>(e.action)},
                                   {"enabled", e.enabled},
                                   {"separator", false}});
    }
    return out;
}

void StorageView::menu_activate(int action) {
    if (!menu_) return;
    const ContextMenu menu = *menu_;
    const auto a = static_cast<MenuAction>(action);
    // The path was taken when the menu opened; these two need no tree.
    if (a == MenuAction::RevealOther) {
        if (!menu.path.empty()) show_in_file_manager(menu.path);
        return;
    }
    if (a == MenuAction::CopyPath) {
        copy_to_clipboard(utf8_lossy(menu.path));
        return;
    }
    Ready* r = ready();
    // The node ids belong to the tree the menu was built for.
    if (!r || r->id != menu_ready_) return;
    switch (a) {
        case MenuAction::ZoomIn:
            act([&](Ready& rr) {
                if (rr.scan.tree->is_live(menu.target)) zoom_in(rr, menu.target);
            });
            break;
        case MenuAction::ZoomOut: act([](Ready& rr) { zoom_out(rr); }); break;
        case MenuAction::Rescan:
            if (r->scan.tree->is_live(menu.target)) host_->rescan_folder(menu.target);
            break;
        case MenuAction::Trash:
            if (menu.target != 0 && menu.target != r->chart.root) confirm_trash(menu.target);
            break;
        default: break;
    }
}

void StorageView::confirm_trash(NodeId node) {
    Ready* r = ready();
    if (!r) return;
    TrashTicket ticket = trash_ticket(*r, node);
    const TrashDialog texts = trash_dialog(*r, ticket);
    confirm_.ask(texts.title, texts.body, texts.ok, texts.cancel, [this, ticket = std::move(ticket)] {
        if (host_) host_->trash(ticket);
    });
}

void StorageView::tip_measured(qreal width, qreal height) {
    const TooltipSize box{static_cast<float>(width), static_cast<float>(height)};
    if (!(box.w > 0 && box.h > 0) || box == tip_box_) return;
    tip_box_ = box;
    refresh();
}

qreal StorageView::centre_room(qreal radius, qreal block) const {
    return chart::centre_text_width(static_cast<float>(radius), static_cast<float>(block / 2));
}

void StorageView::refresh_tiles() {
    const Ready* r = ready();
    if (host_) rows_.update(r, host_->caches().tiles, dark_);
}

void StorageView::refresh() {
    const Ready* r = ready();
    Bar bar;
    Centre centre;
    Tip tip;
    LegendState legend;
    ListHead list;
    Status status;
    if (r) {
        const Tree& t = *r->scan.tree;
        const ChartCaches& caches = host_->caches();

        bar.back_enabled = r->chart.focus != r->chart.root;
        for (const Crumb& c : qorv::crumbs(*r)) {
            if (c.ellipsis)
                bar.crumbs.append(QVariantMap{{"text", QStringLiteral("\u2026")}, {"node", -1}, {"enabled", false}});
            else
                bar.crumbs.append(QVariantMap{
                    {"text", qtext(r->crumb_label(c.node))}, {"node", static_cast<int>(c.node)}, {"enabled", true}});
        }
        bar.view_mode = static_cast<int>(r->chart.view_mode);
        bar.color_mode = static_cast<int>(r->chart.color_mode);
        for (const auto& m : COLOR_MODES) {
            bar.color_modes.append(QVariantMap{{"text", qtext(translate(m.key))}, {"value", static_cast<int>(m.mode)}});
            if (m.mode == r->chart.color_mode) bar.color_label = qtext(translate(m.key));
        }

        centre.visible = r->chart.view_mode == ViewMode::Sunburst && !r->chart.arcs.empty();
        if (centre.visible) {
            centre.title = qtext(r->short_label(r->chart.focus));
            centre.size = qtext(i18n::bytes(r->chart.arcs.front().bytes));
            centre.radius = chart::radii(caches.bounds, chart::max_ring(r->chart.arcs)).hole;
        }
        if (auto made = tooltip(*r, caches.bounds, tip_box_)) {
            tip = Tip{true, made->place.left, made->place.top, qtext(made->title), qtext(made->size_line), qtext(made->detail)};
        }

        switch (r->chart.color_mode) {
            case ColorMode::Structure: legend.kind = 0; break;
            case ColorMode::FileType: {
                legend.kind = 1;
                uint64_t sum = 0;
                for (uint64_t v : r->scan.totals) sum += v;
                const double whole = static_cast<double>(std::max<uint64_t>(sum, 1));
                for (Category c : LEGEND_CATEGORIES) {
                    const uint64_t total = r->scan.totals[static_cast<size_t>(c)];
                    if (total == 0) continue;
                    std::string detail = i18n::bytes(total);
                    detail += SEP;
                    detail += i18n::percent(static_cast<double>(total) / whole);
                    legend.items.append(legend_item(qcolor(chart::category_swatch(c, dark_)), category_name(c), detail));
                }
                break;
            }
            case ColorMode::Findings: {
                legend.kind = 2;
                // A running or failed search has no findings to show.
                const bool findings = r->modes.holds_findings();
                if (findings) {
                    for (const auto& m : LEGEND_MARKS)
                        legend.items.append(legend_item(qcolor(chart::mark_swatch(m.mark, dark_)), translate(m.key), {}));
                } else {
                    legend.empty = qtext(translate("legend.none_yet"));
                }
                break;
            }
        }

        rows_.update(r, caches.tiles, dark_);
        list.header = qtext(r->short_label(r->chart.focus) + std::string(SEP) + i18n::bytes(t.node(r->chart.focus).disk_bytes));
        if (rows_.total() > LIST_MAX_ROWS)
            list.more = qtext(translate("list.more", {{"count", i18n::count(rows_.total() - LIST_MAX_ROWS)}}));

        const double seconds = std::chrono::duration<double>(r->scan.elapsed).count();
        std::string summary =
            translate("status.summary", {{"bytes", i18n::bytes(t.node(0).disk_bytes)},
                                         {"entries", i18n::count(t.files + t.dirs + t.symlinks + t.others)},
                                         {"seconds", i18n::decimal(seconds, 2)}});
        if (t.error_count > 0) {
            summary += SEP;
            summary += translate("status.errors", {{"count", i18n::count(t.error_count)}});
        }
        status.summary = qtext(summary);
        status.right = r->scan.subscan ? qtext(rescan_running_text(*r)) : qtext(translate("status.hint"));
    } else {
        rows_.update(nullptr, TileCache{}, dark_);
    }
    if (replace(ready_, r != nullptr)) Q_EMIT ready_changed();
    if (replace(bar_, std::move(bar))) Q_EMIT bar_changed();
    if (replace(centre_, std::move(centre))) Q_EMIT centre_changed();
    if (replace(tip_, std::move(tip))) Q_EMIT tip_changed();
    if (replace(legend_, std::move(legend))) Q_EMIT legend_changed();
    if (replace(list_, std::move(list))) Q_EMIT list_changed();
    if (replace(status_, std::move(status))) Q_EMIT status_changed();
}

}  // namespace qorv
