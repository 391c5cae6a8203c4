// Colour roles of the light and dark themes and the root font size, as QML binds them.
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qorv {

// The controls' palette by QPalette's role names; "disabledText" and the like are a role's disabled
// colour. Named properties, so that tools check the names QML binds.
struct PaletteRoles {
    Q_GADGET
    QML_VALUE_TYPE(paletteRoles)
    Q_PROPERTY(QColor window MEMBER window)
    Q_PROPERTY(QColor windowText MEMBER windowText)
    Q_PROPERTY(QColor base MEMBER base)
    Q_PROPERTY(QColor alternateBase MEMBER alternateBase)
    Q_PROPERTY(QColor text MEMBER text)
    Q_PROPERTY(QColor button MEMBER button)
    Q_PROPERTY(QColor buttonText MEMBER buttonText)
    Q_PROPERTY(QColor brightText MEMBER brightText)
    Q_PROPERTY(QColor highlight MEMBER highlight)
    Q_PROPERTY(QColor highlightedText MEMBER highlightedText)
    Q_PROPERTY(QColor placeholderText MEMBER placeholderText)
    Q_PROPERTY(QColor toolTipBase MEMBER toolTipBase)
    Q_PROPERTY(QColor toolTipText MEMBER toolTipText)
    Q_PROPERTY(QColor link MEMBER link)
    Q_PROPERTY(QColor light MEMBER light)
    Q_PROPERTY(QColor midlight MEMBER midlight)
    Q_PROPERTY(QColor mid MEMBER mid)
    Q_PROPERTY(QColor dark MEMBER dark)
    Q_PROPERTY(QColor shadow MEMBER shadow)
    Q_PROPERTY(QColor disabledWindowText MEMBER disabledWindowText)
    Q_PROPERTY(QColor disabledText MEMBER disabledText)
    Q_PROPERTY(QColor disabledButtonText MEMBER disabledButtonText)
    Q_PROPERTY(QColor disabledButton MEMBER disabledButton)
    Q_PROPERTY(QColor disabledHighlight MEMBER disabledHighlight)

public:
    QColor window, windowText, base, alternateBase, text, button, buttonText, brightText;
    QColor highlight, highlightedText, placeholderText, toolTipBase, toolTipText, link, light, midlight;
    QColor mid, dark, shadow;
    QColor disabledWindowText, disabledText, disabledButtonText, disabledButton, disabledHighlight;
    bool operator==(const PaletteRoles&) const = default;
};

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(qreal rem READ rem NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    Q_PROPERTY(QColor dangerFill READ danger_fill NOTIFY changed)
    Q_PROPERTY(QColor track READ track NOTIFY changed)
    Q_PROPERTY(QColor raised READ raised NOTIFY changed)
    Q_PROPERTY(QColor selectedText READ selected_text NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor hover READ hover NOTIFY changed)
    // The keyboard focus ring: at least 3:1 against the background, the track and a raised segment.
    Q_PROPERTY(QColor focusRing READ focus_ring NOTIFY changed)
    // Text of a control that cannot be used now: readable, but not in the normal text colour.
    Q_PROPERTY(QColor disabledText READ disabled_text NOTIFY changed)
    // The fill of a result card: a step off the background, towards the text.
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    // Text and marks on the accent and danger fills.
    Q_PROPERTY(QColor onFill READ on_fill NOTIFY changed)
    Q_PROPERTY(QColor accentHover READ accent_hover NOTIFY changed)
    Q_PROPERTY(QColor accentDown READ accent_down NOTIFY changed)
    Q_PROPERTY(QColor dangerHover READ danger_hover NOTIFY changed)
    Q_PROPERTY(QColor dangerDown READ danger_down NOTIFY changed)
    // What a modal dialog lays over the window, and over a dialog it opened from.
    Q_PROPERTY(QColor dim READ dim NOTIFY changed)
    Q_PROPERTY(QColor dimAbove READ dim_above NOTIFY changed)
    // A picked row: a tint of the accent under the normal text colour.
    Q_PROPERTY(QColor picked READ picked NOTIFY changed)
    // The soft shadows under a raised segment and under the chart's tooltip.
    Q_PROPERTY(QColor segmentShadow READ segment_shadow NOTIFY changed)
    Q_PROPERTY(QColor tooltipShadow READ tooltip_shadow NOTIFY changed)
    // A notification's stripe for a success and for a warning.
    Q_PROPERTY(QColor noteSuccess READ note_success NOTIFY changed)
    Q_PROPERTY(QColor noteWarning READ note_warning NOTIFY changed)
    // Text that asks for a second look without being an error, and the note box drawn in it.
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor warningFill READ warning_fill NOTIFY changed)
    Q_PROPERTY(QColor warningBorder READ warning_border NOTIFY changed)
    // Badges on a card and the markers of a copy's class by the name the table of marks gives them
    // (gui/app/marks.h: Theme.badges.folder, Theme.badges.embedded, ...), each readable as small text
    // in its colour alone (4.5:1). A plain value for QML, since the names come from the table.
    Q_PROPERTY(QVariant badges READ badge_values NOTIFY changed)
    // The controls' palette by role. Windows bind each role, so a switch at run time reaches controls
    // that already exist.
    Q_PROPERTY(qorv::PaletteRoles roles READ roles NOTIFY changed)

public:
    // The one instance, owned by C++; QML gets it through create().
    static Theme& instance();
    static Theme* create(QQmlEngine*, QJSEngine*);

    bool dark() const { return dark_; }
    // Switches the roles and the application palette (Fusion draws the controls from it).
    void set_dark(bool dark);

    // One rem: the pixel size of the application font.
    qreal rem() const;

    QColor background() const;
    QColor text() const;
    QColor muted() const;
    QColor border() const;
    QColor danger() const;
    QColor danger_fill() const;
    QColor track() const;
    QColor raised() const;
    QColor selected_text() const;
    QColor accent() const;
    QColor hover() const;
    QColor focus_ring() const;
    QColor disabled_text() const;
    QColor card() const;
    QColor on_fill() const;
    QColor accent_hover() const;
    QColor accent_down() const;
    QColor danger_hover() const;
    QColor danger_down() const;
    QColor dim() const;
    QColor dim_above() const;
    QColor picked() const;
    QColor segment_shadow() const;
    QColor tooltip_shadow() const;
    QColor note_success() const;
    QColor note_warning() const;
    QColor warning() const;
    QColor warning_fill() const;
    QColor warning_border() const;
    // Every mark's and marker's badge colour (QColor) by its name; a new map at each call.
    QVariantMap badges() const;
    QVariant badge_values() const { return badges(); }

    // The Fusion palette of the current theme.
    QPalette palette() const;
    PaletteRoles roles() const;
    // Installs palette() as the application palette.
    void apply() const;

Q_SIGNALS:
    void changed();

private:
    Theme() = default;
    bool dark_ = false;
};

}  // namespace qorv
