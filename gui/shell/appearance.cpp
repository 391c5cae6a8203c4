#include "gui/shell/appearance.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "gui/shell/portal.h"

namespace qorv {
namespace {

constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE_NAMESPACE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME_KEY = "color-scheme";
// A running portal answers in milliseconds; one that must be started by the bus may take longer,
// and then the answer arrives asynchronously instead of holding up the first frame.
constexpr int READ_TIMEOUT_MS = 250;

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

PortalAppearance::PortalAppearance(QObject* parent) : SystemAppearance(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;  // no desktop session: no preference
    auto* settings = new PortalSettings(bus, this);
    settings->setTimeout(READ_TIMEOUT_MS);
    connect(settings, &PortalSettings::SettingChanged, this,
            [this](const QString& ns, const QString& key, const QDBusVariant& value) {
                if (ns == QLatin1String(APPEARANCE_NAMESPACE) && key == QLatin1String(COLOR_SCHEME_KEY))
                    set_scheme(scheme_from_portal_value(value.variant()));
            });

    QDBusMessage reply = settings->call(QStringLiteral("Read"), QString::fromLatin1(APPEARANCE_NAMESPACE),
                                        QString::fromLatin1(COLOR_SCHEME_KEY));
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        set_scheme(scheme_from_portal_value(reply.arguments().constFirst()));
        return;
    }
    if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply")) return;
    // Too slow for the first frame: take the answer when it comes.
    settings->setTimeout(-1);
    QDBusPendingCall pending = settings->asyncCall(QStringLiteral("Read"), QString::fromLatin1(APPEARANCE_NAMESPACE),
                                                   QString::fromLatin1(COLOR_SCHEME_KEY));
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> r = *w;
        if (!r.isError()) set_scheme(scheme_from_portal_value(QVariant::fromValue(r.value())));
        w->deleteLater();
    });
}

}  // namespace qorv

#include "appearance.moc"
