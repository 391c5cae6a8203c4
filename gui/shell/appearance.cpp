#include "gui/shell/appearance.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusError>
#include <QDBusVariant>

#include "gui/shell/portal.h"

namespace qorv {
namespace {

constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE_NAMESPACE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME_KEY = "color-scheme";
// A running portal answers in milliseconds; one that the bus must start first may take seconds. Nothing
// waits for it, and an answer that never comes leaves the last scheme known.
constexpr int READ_TIMEOUT_MS = 30000;

// The portal's Settings interface with a real signal, so it can be connected by member pointer.
class PortalSettings : public QDBusAbstractInterface {
    Q_OBJECT
public:
    explicit PortalSettings(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(portal::SERVICE, portal::PATH, SETTINGS_INTERFACE, bus, parent) {}

Q_SIGNALS:
    void SettingChanged(const QString& name_space, const QString& key, const QDBusVariant& value);
};

}  // namespace

void SystemAppearance::set_scheme(Scheme s) {
    if (scheme_ == s) return;
    scheme_ = s;
    Q_EMIT scheme_changed();
}

FixedAppearance::FixedAppearance(Scheme s, QObject* parent) : SystemAppearance(parent) { set_scheme(s); }

SystemAppearance::Scheme scheme_from_portal_value(const QVariant& value) {
    QVariant v = value;
    // Read() answers with a variant inside a variant; SettingChanged and ReadOne with one.
    for (int depth = 0; depth < 3 && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    uint n = v.toUInt(&ok);
    if (!ok) return SystemAppearance::Scheme::NoPreference;
    switch (n) {
    case 1: return SystemAppearance::Scheme::Dark;
    case 2: return SystemAppearance::Scheme::Light;
    default: return SystemAppearance::Scheme::NoPreference;
    }
}

PortalAppearance::PortalAppearance(Scheme last, QObject* parent) : SystemAppearance(parent) { set_scheme(last); }

void PortalAppearance::follow() {
    if (following_) return;
    following_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {  // no desktop session: no preference
        set_scheme(Scheme::NoPreference);
        return;
    }
    auto* settings = new PortalSettings(bus, this);
    connect(settings, &PortalSettings::SettingChanged, this,
            [this](const QString& ns, const QString& key, const QDBusVariant& value) {
                if (ns == QLatin1String(APPEARANCE_NAMESPACE) && key == QLatin1String(COLOR_SCHEME_KEY))
                    set_scheme(scheme_from_portal_value(value.variant()));
            });
    settings->setTimeout(READ_TIMEOUT_MS);
    QDBusPendingCall pending = settings->asyncCall(QStringLiteral("Read"), QString::fromLatin1(APPEARANCE_NAMESPACE),
                                                   QString::fromLatin1(COLOR_SCHEME_KEY));
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> r = *w;
        if (!r.isError()) set_scheme(scheme_from_portal_value(QVariant::fromValue(r.value())));
        // No portal, or one without the setting: no preference. One that did not answer in time tells
        // nothing, and SettingChanged may still come.
        else if (r.error().type() != QDBusError::NoReply && r.error().type() != QDBusError::Timeout)
            set_scheme(Scheme::NoPreference);
    });
}

}  // namespace qorv

#include "appearance.moc"
