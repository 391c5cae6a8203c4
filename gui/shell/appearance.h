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

    // Starts asking the desktop, once the window is on screen; the answer and later changes arrive as
    // scheme_changed. Nothing to ask by default.
    virtual void follow() {}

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
    // Starts with `last`, the scheme the desktop answered before; touches no bus until follow().
    explicit PortalAppearance(Scheme last = Scheme::NoPreference, QObject* parent = nullptr);

    // Connects to the session bus (synchronous, a few milliseconds with a running bus) and asks
    // asynchronously; the answer may come seconds later when the bus must start the portal first.
    // Once; later calls do nothing.
    void follow() override;

private:
    bool following_ = false;
};

// Maps the portal's reply (a uint32, possibly wrapped in one or two variants) to a scheme.
SystemAppearance::Scheme scheme_from_portal_value(const QVariant& value);

}  // namespace qorv
