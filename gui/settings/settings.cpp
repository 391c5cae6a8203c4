#include "gui/settings/settings.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>
#include <iostream>

#include "core/config.h"
#include "gui/app/i18n.h"
#include "gui/shell/desktop.h"
#include "gui/shell/notifications.h"
#include "gui/shell/shell.h"

namespace qorv {
namespace settings {
namespace {

QPointer<Shell>& attached() {
    static QPointer<Shell> shell;
    return shell;
}

Prefs current() {
    const Prefs* p = prefs_global::get();
    return p ? *p : Prefs{};
}

void commit(const Prefs& old, Prefs next) {
    if (next == old) return;
    if (next.language != old.language) {
        i18n::init(next.language ? std::optional<std::string_view>(*next.language) : std::nullopt);
    }
    prefs_global::set(next);
    if (Shell* shell = attached()) {
        if (next.language != old.language) shell->install_menus();
        if (next.appearance != old.appearance) shell->apply_appearance();
    }
    // Saved after the change is in force: a failed save keeps it for the session.
    next.save_or_report(std::cerr);
    Q_EMIT SettingsHost::instance().changed();
    // A repaint, not only its signal: the frame's own texts (the toolbar's tip) are announced by groups
    // that a repaint compares anew.
    if (Shell* shell = attached(); shell && shell->view()) shell->view()->repaint();
}

const QUrl DIALOG_QML(QStringLiteral("qrc:/Qorvane/qml/settings/SettingsDialog.qml"));

}  // namespace

void attach(Shell* shell) { attached() = shell; }
void detach(Shell* shell) {
    if (attached() == shell) attached() = nullptr;
}

void open(QWindow* window) {
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick) return;
    QQmlEngine* engine = qmlEngine(quick);
    if (!engine && attached()) engine = attached()->engine();
    if (!engine) return;
    QQmlComponent component(engine, DIALOG_QML);
    QObject* dialog = component.beginCreate(qmlContext(quick) ? qmlContext(quick) : engine->rootContext());
    if (!dialog) {
        std::fprintf(stderr, "settings: %s\n", component.errorString().toLocal8Bit().constData());
        return;
    }
    dialog->setProperty("parent", QVariant::fromValue(quick->contentItem()));
    component.completeCreate();
    // Owned by JavaScript so that its own destroy() on closing frees it; the window holds it until
    // then, or a garbage collection would take an open dialog away.
    dialog->setParent(quick->contentItem());
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::JavaScriptOwnership);
    QMetaObject::invokeMethod(dialog, "open");
}

void apply_language(std::optional<std::string> language) {
    Prefs old = current(), next = old;
    next.language = std::move(language);
    commit(old, std::move(next));
}

void apply_appearance(Appearance appearance) {
    Prefs old = current(), next = old;
    next.appearance = appearance;
    commit(old, std::move(next));
}

void apply_developer(bool developer) {
    Prefs old = current(), next = old;
    next.developer = developer;
    commit(old, std::move(next));
}

void apply_desktop_dark(bool dark) {
    Prefs old = current(), next = old;
    next.desktop_dark = dark;
    commit(old, std::move(next));
}

void open_config_file() {
    auto path = Config::create_template();
    if (!path) {
        std::cerr << "settings: " << path.error().text() << '\n';
        const auto where = Config::path();
        Notifications::instance().push(
            Notifications::Kind::Error,
            translate("desktop.open_failed", {{"name", where ? *where : std::string()}, {"error", path.error().text()}}));
        return;
    }
    open_with_desktop(QUrl::fromLocalFile(QString::fromStdString(*path)), *path);
}

}  // namespace settings

SettingsHost& SettingsHost::instance() {
    // Owned by C++ and kept to the end: QML singletons and the apply step share it.
    static SettingsHost* host = new SettingsHost;
    return *host;
}

SettingsHost* SettingsHost::create(QQmlEngine*, QJSEngine*) {
    SettingsHost* h = &instance();
    QQmlEngine::setObjectOwnership(h, QQmlEngine::CppOwnership);
    return h;
}

QString SettingsHost::language() const {
    const Prefs* p = prefs_global::get();
    // Exactly "de" or "en" selects a language; a region part or another code shows System.
    if (p && p->language && (*p->language == "de" || *p->language == "en")) return QString::fromStdString(*p->language);
    return {};
}

int SettingsHost::appearance() const {
    const Prefs* p = prefs_global::get();
    return int(p ? p->appearance : Appearance::System);
}

bool SettingsHost::developer() const {
    const Prefs* p = prefs_global::get();
    return p && p->developer;
}

QString SettingsHost::config_path() const {
    auto path = Config::path();
    // Invalid UTF-8 shows as U+FFFD.
    return path ? QString::fromUtf8(path->data(), qsizetype(path->size())) : QStringLiteral("\u2013");
}

void SettingsHost::set_language(const QString& code) {
    settings::apply_language(code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
}

void SettingsHost::set_appearance(int appearance) {
    if (appearance < 0 || appearance > 2) return;
    settings::apply_appearance(Appearance(appearance));
}

void SettingsHost::set_developer(bool developer) { settings::apply_developer(developer); }

void SettingsHost::open_config() { settings::open_config_file(); }

void SettingsHost::open_url(const QString& url) {
    QUrl u(url);
    if (u.scheme() == QLatin1String("https") || u.scheme() == QLatin1String("http")) open_with_desktop(u, url.toStdString());
}

}  // namespace qorv
