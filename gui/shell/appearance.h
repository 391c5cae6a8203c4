// The desktop's light or dark preference and its changes, from the desktop portal or set by hand.
#pragma once

#include <QObject>

namespace qorv {

class SystemAppearance : public QObject {
    Q_OBJECT
public:
    // The values of the portal's "color-scheme" setting.
    enum class Scheme { NoPreference = 0, Dark = 1, Light = 2 };

    using QObject::QObject;
    Scheme scheme() const { return scheme_; }
    bool dark() const { return scheme_ == Scheme::Dark; }

Q_SIGNALS:
    void scheme_changed();

protected:
    void set_scheme(Scheme s);

private:
    Scheme scheme_ = Scheme::NoPreference;
};

// A scheme set by the caller: tests, and the fallback when no desktop session exists.
class FixedAppearance : public SystemAppearance {
    Q_OBJECT
public:
    explicit FixedAppearance(Scheme s = Scheme::NoPreference, QObject* parent = nullptr);
    void set(Scheme s) { set_scheme(s); }
};

// org.freedesktop.appearance color-scheme from the portal's Settings interface on the session bus,
// followed through its SettingChanged signal. Without a bus or a portal: no preference (light).
class PortalAppearance : public SystemAppearance {
    Q_OBJECT
public:
    explicit PortalAppearance(QObject* parent = nullptr);
};

// Maps the portal's reply (a uint32, possibly wrapped in one or two variants) to a scheme.
SystemAppearance::Scheme scheme_from_portal_value(const QVariant& value);

}  // namespace qorv
