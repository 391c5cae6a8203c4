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
    // Text of a control that cannot be used now: clearly fainter than the muted text.
    Q_PROPERTY(QColor disabledText READ disabled_text NOTIFY changed)
    // The controls' palette by role name ("button", "mid", "disabledText", ...). Windows bind each
    // role, so a switch at run time reaches controls that already exist.
    Q_PROPERTY(QVariantMap roles READ roles NOTIFY changed)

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

    // The Fusion palette of the current theme.
    QPalette palette() const;
    QVariantMap roles() const;
    // Installs palette() as the application palette.
    void apply() const;

Q_SIGNALS:
    void changed();

private:
    Theme() = default;
    bool dark_ = false;
};

}  // namespace qorv
