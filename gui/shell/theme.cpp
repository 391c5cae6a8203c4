#include "gui/shell/theme.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>

#include "gui/app/marks.h"

namespace qorv {
namespace {

// Text keeps 4.5:1 against every fill it is drawn on (muted text on the track and on a dialog too),
// white on the accent and danger fills as well; the accent, the outlines and the focus ring keep 3:1
// against the fills around them. tests/gui/test_shell_contrast.cpp checks the pairs.
struct Roles {
    QColor background, text, muted, border, danger, track, raised, selected_text, accent, hover;
    QColor base, button, tooltip;
    QColor danger_fill;  // behind white text: the text colour itself is too light for that on dark
};

const Roles& roles_of(bool dark) {
    static const Roles light{
        QColor(0xffffff), QColor(0x1c1c21), QColor(0x686873), QColor(0xe2e2e7), QColor(0xc62828),
        QColor(0xececf0), QColor(0xffffff), QColor(0x1c1c21), QColor(0x2463eb), QColor(0xf2f2f5),
        QColor(0xffffff), QColor(0xf6f6f8), QColor(0x2b2b31), QColor(0xc62828),
    };
    static const Roles night{
        QColor(0x1b1b1f), QColor(0xf1f1f4), QColor(0xa8a8b3), QColor(0x36363d), QColor(0xf78585),
        QColor(0x2a2a30), QColor(0x3a3a41), QColor(0xf8f8fa), QColor(0x2f6fe0), QColor(0x27272d),
        QColor(0x232328), QColor(0x2d2d33), QColor(0x3a3a41), QColor(0xc62828),
    };
    return dark ? night : light;
}

// The colour at `alpha`, as QML's Qt.rgba(c.r, c.g, c.b, alpha) made it.
QColor with_alpha(const QColor& c, float alpha) { return QColor::fromRgbF(c.redF(), c.greenF(), c.blueF(), alpha); }

}  // namespace

Theme& Theme::instance() {
    // Never destroyed: worker threads may outlive main(), and QML may still read it during shutdown.
    static Theme* theme = new Theme;
    return *theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
    Theme* t = &instance();
    QJSEngine::setObjectOwnership(t, QJSEngine::CppOwnership);
    return t;
}

void Theme::set_dark(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    apply();
    Q_EMIT changed();
}

qreal Theme::rem() const { return QFontInfo(QGuiApplication::font()).pixelSize(); }

QColor Theme::background() const { return roles_of(dark_).background; }
QColor Theme::text() const { return roles_of(dark_).text; }
QColor Theme::muted() const { return roles_of(dark_).muted; }
QColor Theme::border() const { return roles_of(dark_).border; }
QColor Theme::danger() const { return roles_of(dark_).danger; }
QColor Theme::danger_fill() const { return roles_of(dark_).danger_fill; }
QColor Theme::track() const { return roles_of(dark_).track; }
QColor Theme::raised() const { return roles_of(dark_).raised; }
QColor Theme::selected_text() const { return roles_of(dark_).selected_text; }
QColor Theme::accent() const { return roles_of(dark_).accent; }
QColor Theme::hover() const { return roles_of(dark_).hover; }
// Still readable (4.5:1 on every fill, the disabled button's included): a disabled control tells itself
// by its flat fill and the lack of the normal text colour, not by fading out.
QColor Theme::disabled_text() const { return muted(); }
QColor Theme::focus_ring() const { return dark_ ? QColor(0x6ea2ff) : roles_of(false).accent; }

// The derived colours are made the way QML's Qt.darker, Qt.lighter and Qt.hsla made them where they were
// first drawn (a factor of 1.025 rounds to 102 percent there), so they paint as they did.
QColor Theme::card() const { return dark_ ? background().lighter(125) : background().darker(102); }
QColor Theme::on_fill() const { return QColor(Qt::white); }
QColor Theme::accent_hover() const { return accent().lighter(108); }
QColor Theme::accent_down() const { return accent().darker(115); }
QColor Theme::danger_hover() const { return danger_fill().darker(108); }
QColor Theme::danger_down() const { return danger_fill().darker(120); }
QColor Theme::dim() const { return QColor::fromRgbF(0, 0, 0, dark_ ? 0.5f : 0.3f); }
QColor Theme::dim_above() const { return QColor::fromRgbF(0, 0, 0, dark_ ? 0.35f : 0.2f); }
QColor Theme::picked() const { return with_alpha(accent(), dark_ ? 0.35f : 0.18f); }
QColor Theme::segment_shadow() const { return QColor::fromRgbF(0, 0, 0, 0.05f); }
QColor Theme::tooltip_shadow() const { return QColor::fromRgbF(0, 0, 0, 0.1f); }
QColor Theme::note_success() const { return dark_ ? QColor(0x4ade80) : QColor(0x16a34a); }
QColor Theme::note_warning() const { return dark_ ? QColor(0xfbbf24) : QColor(0xd97706); }
QColor Theme::warning() const {
    return dark_ ? QColor::fromHslF(0.1f, 0.9f, 0.62f) : QColor::fromHslF(0.08f, 0.9f, 0.33f);
}
QColor Theme::warning_fill() const { return with_alpha(warning(), 0.08f); }
QColor Theme::warning_border() const { return with_alpha(warning(), 0.4f); }
QVariantMap Theme::badges() const {
    const auto colour = [this](const BadgeTone& t) {
        return QVariant::fromValue(QColor::fromHslF(t.hue, t.sat, dark_ ? t.dark : t.light));
    };
    QVariantMap out;
    for (const MarkEntry& e : MARKS) out.insert(QLatin1String(e.name), colour(e.badge()));
    for (const MarkerEntry& e : MARKERS) out.insert(QLatin1String(e.name), colour(e.tone));
    return out;
}

QPalette Theme::palette() const {
    const Roles& r = roles_of(dark_);
    QPalette p;
    p.setColor(QPalette::Window, r.background);
    p.setColor(QPalette::WindowText, r.text);
    p.setColor(QPalette::Base, r.base);
    p.setColor(QPalette::AlternateBase, r.track);
    p.setColor(QPalette::Text, r.text);
    p.setColor(QPalette::Button, r.button);
    p.setColor(QPalette::ButtonText, r.text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, r.accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, r.muted);
    p.setColor(QPalette::ToolTipBase, r.tooltip);
    p.setColor(QPalette::ToolTipText, QColor(0xf4f4f6));
    p.setColor(QPalette::Link, r.accent);
    // Fusion derives its bevels and frames from these.
    p.setColor(QPalette::Light, dark_ ? r.button.lighter(130) : QColor(0xffffff));
    p.setColor(QPalette::Midlight, dark_ ? r.button.lighter(115) : r.button.darker(103));
    p.setColor(QPalette::Mid, dark_ ? r.border.lighter(120) : r.border.darker(110));
    p.setColor(QPalette::Dark, dark_ ? QColor(0x101013) : r.border.darker(130));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, dark_ ? 160 : 60));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled_text());
    p.setColor(QPalette::Disabled, QPalette::Button, r.track);
    p.setColor(QPalette::Disabled, QPalette::Highlight, r.muted);
    return p;
}

PaletteRoles Theme::roles() const {
    const QPalette p = palette();
    const auto on = [&](QPalette::ColorRole role) { return p.color(QPalette::Active, role); };
    const auto off = [&](QPalette::ColorRole role) { return p.color(QPalette::Disabled, role); };
    PaletteRoles r;
    r.window = on(QPalette::Window);
    r.windowText = on(QPalette::WindowText);
    r.base = on(QPalette::Base);
    r.alternateBase = on(QPalette::AlternateBase);
    r.text = on(QPalette::Text);
    r.button = on(QPalette::Button);
    r.buttonText = on(QPalette::ButtonText);
    r.brightText = on(QPalette::BrightText);
    r.highlight = on(QPalette::Highlight);
    r.highlightedText = on(QPalette::HighlightedText);
    r.placeholderText = on(QPalette::PlaceholderText);
    r.toolTipBase = on(QPalette::ToolTipBase);
    r.toolTipText = on(QPalette::ToolTipText);
    r.link = on(QPalette::Link);
    r.light = on(QPalette::Light);
    r.midlight = on(QPalette::Midlight);
    r.mid = on(QPalette::Mid);
    r.dark = on(QPalette::Dark);
    r.shadow = on(QPalette::Shadow);
    r.disabledWindowText = off(QPalette::WindowText);
    r.disabledText = off(QPalette::Text);
    r.disabledButtonText = off(QPalette::ButtonText);
    r.disabledButton = off(QPalette::Button);
    r.disabledHighlight = off(QPalette::Highlight);
    return r;
}

void Theme::apply() const { QGuiApplication::setPalette(palette()); }

}  // namespace qorv
