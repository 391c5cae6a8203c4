#include "gui/shell/shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSGRendererInterface>
#include <time.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <QFont>
#include <QFontInfo>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QShortcut>

#include "gui/app/i18n.h"
#include "gui/app/scene_graph.h"
#include "gui/shell/accessible_item.h"
#include "gui/shell/mode_table.h"
#include "gui/shell/appearance.h"
#include "gui/shell/key_translator.h"
#include "gui/shell/theme.h"
#include "gui/shell/app_view.h"
#include "gui/shell/folder_chooser.h"
#include "gui/shell/qtext.h"

namespace qorv {

void choose_scene_graph() {
    using scene_graph::Choice;
    const Choice choice = scene_graph::choose([](const char* name) { return std::getenv(name); },
                                              scene_graph::render_node_present());
    if (choice == Choice::Software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (choice == Choice::OpenGL) QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

namespace prefs_global {
namespace {
// Leaked on purpose: read until the process ends.
std::optional<Prefs>* value = new std::optional<Prefs>;
}  // namespace

const Prefs* get() { return *value ? &**value : nullptr; }
void set(Prefs prefs) { *value = std::move(prefs); }
}  // namespace prefs_global

namespace {

// Desktops with a global menu bar register this service on the session bus; Qt hands its menu
// bar to it then.
constexpr const char* GLOBAL_MENU_SERVICE = "com.canonical.AppMenu.Registrar";

// Asks the bus, without waiting, whether a global menu bar runs; `found` runs on the answer yes.
template <typename F>
void ask_global_menu(QObject* context, F found) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QString::fromLatin1(GLOBAL_MENU_SERVICE);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [found](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<bool> reply = *w;
        if (!reply.isError() && reply.value()) found();
    });
}

// The process's age from the kernel's start time, in clock ticks (10 ms here); -1 when unknown.
double ms_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22 counts after the command name, which may hold spaces but ends at the last ')'.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field;) ++i;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return -1;
    timespec boot{};
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return -1;
    const double now_ms = double(boot.tv_sec) * 1e3 + double(boot.tv_nsec) / 1e6;
    return now_ms - double(ticks) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

const char* scene_graph_name(QQuickWindow* window) {
    QSGRendererInterface* ri = window->rendererInterface();
    if (!ri) return "unknown";
    switch (ri->graphicsApi()) {
    case QSGRendererInterface::Software: return "software";
    case QSGRendererInterface::OpenGL: return "opengl";
    default: return "other";
    }
}

void print_first_frame(QQuickWindow* window) {
    const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "start: first frame %.0f ms after the process started (at %.6f), scene graph %s\n",
                 ms_since_process_start(), wall, scene_graph_name(window));
    std::fflush(stderr);
}

const QUrl MAIN_QML(QStringLiteral("qrc:/Qorvane/qml/shell/Main.qml"));

// Where the chooser opens, as bytes: HOME as set, else what Qt finds.
std::string home_path() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    return QFile::encodeName(QDir::homePath()).toStdString();
}

}  // namespace

Shell::Shell(ShellOptions options, QObject* parent)
    : QObject(parent),
      folder_(std::move(options.folder)),
      launch_(std::move(options.launch)),
      appearance_(options.appearance),
      chooser_portal_(options.chooser_portal) {
    // Fusion renders the same under the software and the OpenGL scene graph, light and dark.
    // Qt accepts the style only before the first QML that uses the controls.
    if (QQuickStyle::name() != QLatin1String("Fusion")) QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // One rem is the application font's pixel size; bare X servers default to a cramped 12 px.
    QFont font = QGuiApplication::font();
    if (QFontInfo(font).pixelSize() < MIN_REM) {
        font.setPixelSize(MIN_REM);
        QGuiApplication::setFont(font);
    }
    i18n::init(options.prefs.language ? std::optional<std::string_view>(*options.prefs.language) : std::nullopt);
    prefs_global::set(options.prefs);
    translator_ = std::make_unique<KeyTranslator>();
    QCoreApplication::installTranslator(translator_.get());
    if (!appearance_) {
        // The first frame takes the scheme the desktop answered last; the portal is asked after it.
        using Scheme = SystemAppearance::Scheme;
        appearance_ = new PortalAppearance(options.prefs.desktop_dark ? Scheme::Dark : Scheme::NoPreference, this);
        remembers_scheme_ = true;
    }
    settings_entry().attach(this);
}

Shell::~Shell() {
    settings_entry().detach(this);
    // The window and its view go before the translator they read from.
    engine_.reset();
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

void Shell::apply_appearance() {
    const Prefs* prefs = prefs_global::get();
    Appearance a = prefs ? prefs->appearance : Appearance::System;
    bool dark = a == Appearance::Dark || (a == Appearance::System && appearance_->dark());
    Theme& theme = Theme::instance();
    theme.set_dark(dark);
    theme.apply();
}

std::optional<QString> Shell::open_main_window() {
    apply_appearance();
    // A fixed light or dark choice stays; "system" follows every change of the desktop at once.
    connect(appearance_, &SystemAppearance::scheme_changed, this, [this] {
        const Prefs* prefs = prefs_global::get();
        if (!prefs || prefs->appearance == Appearance::System) Theme::instance().set_dark(appearance_->dark());
        if (remembers_scheme_) settings_entry().desktop_dark(appearance_->dark());
    });

    if (launch_) {
        view_ = new AppView(std::move(*launch_), this);
        launch_.reset();
    } else {
        view_ = new AppView(folder_, this);
    }
    chooser_ = new ChooserHost(view_, home_path(), chooser_portal_, this);
    connect(view_, &AppView::folder_chooser_requested, chooser_, [this] { chooser_->request(window_); });

    install_accessible_items();
    engine_ = std::make_unique<QQmlApplicationEngine>();
    view_->show_in(engine_.get());
    QStringList errors;
    connect(engine_.get(), &QQmlEngine::warnings, this, [&errors](const QList<QQmlError>& list) {
        for (const QQmlError& e : list) errors << e.toString();
    });
    engine_->setInitialProperties({
        {QStringLiteral("app"), QVariant::fromValue(view_.data())},
        {QStringLiteral("shell"), QVariant::fromValue(this)},
        // Set once the bus answers, after the first frame.
        {QStringLiteral("globalMenu"), false},
        {QStringLiteral("drawn"), false},
        // The title keeps the language it was created in.
        {QStringLiteral("title"), qtext(translate("app.title"))},
    });
    // The module's files sit in one folder per mode; "import Qorvane" finds its qmldir at the root.
    engine_->addImportPath(QStringLiteral("qrc:/"));
    engine_->load(MAIN_QML);
    disconnect(engine_.get(), &QQmlEngine::warnings, this, nullptr);
    window_ = engine_->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
    if (!window_) return errors.isEmpty() ? QStringLiteral("the main window could not be created") : errors.join('\n');
    view_->set_window(window_);

    auto* quit_key = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), window_, this, &Shell::quit,
                                   Qt::ApplicationShortcut);
    auto* settings_key = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), window_, this, &Shell::open_settings,
                                       Qt::ApplicationShortcut);
    quit_key->setObjectName(QStringLiteral("quit-key"));
    settings_key->setObjectName(QStringLiteral("settings-key"));
    window_->installEventFilter(this);

    window_->resize(WIDTH, HEIGHT);
    if (QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window_->setPosition(area.x() + (area.width() - WIDTH) / 2, area.y() + (area.height() - HEIGHT) / 2);
    }
    window_->show();
    // Bring the application to the front; platforms without a window system have no front.
    if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
        QGuiApplication::platformName() != QLatin1String("minimal")) {
        window_->raise();
        window_->requestActivate();
    }
    // Stamped where the frame is swapped (the render thread, with OpenGL); the rest waits for the UI thread.
    QQuickWindow* shown = window_;
    connect(window_, &QQuickWindow::frameSwapped, this, [this, shown] {
        if (std::getenv("QORV_PROFILE")) print_first_frame(shown);
        QMetaObject::invokeMethod(this, &Shell::after_first_frame, Qt::QueuedConnection);
    }, Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    return std::nullopt;
}

void Shell::after_first_frame() {
    if (window_) window_->setProperty("drawn", true);
    appearance_->follow();
    ask_global_menu(this, [this] {
        if (window_) window_->setProperty("globalMenu", true);
    });
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched == window_) quit();
    return QObject::eventFilter(watched, event);
}


void Shell::install_menus() {
    if (engine_) engine_->retranslate();
}

void Shell::quit() { QCoreApplication::quit(); }

void Shell::open_settings() {
    QWindow* target = QGuiApplication::focusWindow();
    if (!target) target = window_;
    settings_entry().open(target);
}

}  // namespace qorv
