/*
 * Gets a folder from the user, either from the desktop's portal over D-Bus or from the window's
 * own dialog. The portal route is a chain of asynchronous steps: ask for the interface version,
 * subscribe to the answer, send the request, then receive the choice in a slot. A failed step
 * before the chooser opens leads to the dialog instead. The dialog route works on one
 * FolderChooser, which the remaining methods read or move, emitting changed() so that QML reads
 * the properties again. Both routes end in the view, the portal's with URLs and the dialog's with
 * a raw path.
 */
#include "gui/shell/folder_chooser.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QUrl>
#include <QUuid>

#include "core/text.h"
#include "gui/app/i18n.h"
#include "gui/app/labels.h"
#include "gui/shell/app_view.h"
#include "gui/shell/portal.h"
#include "gui/shell/qtext.h"

namespace qorv {
namespace {

constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
// Choosing folders came with version 3 of the interface; older ones would hand back files.
constexpr uint FOLDERS_SINCE = 3;
// A portal the bus must start first may take a moment; past this the window's dialog opens instead.
constexpr int VERSION_TIMEOUT_MS = 3000;

QString shown(const std::string& raw) { return qtext(shown_name(raw)); }

// The portal wants the path as bytes with a terminating zero.
QByteArray portal_bytes(const std::string& path) {
    QByteArray out(path.data(), qsizetype(path.size()));
    // The zero counts towards the array's size and so travels in the message: "/home/a" goes out
    // as 8 bytes, not 7.
    out.append('\0');
    return out;
}

// An X11 window with id 0x3a00007 gives "x11:3a00007", which lets the desktop place its dialog
// over that window. On other platforms, or when the window is gone, the handle is empty and no
// parent is named.
QString parent_handle(QWindow* window) {
    if (window && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:") + QString::number(window->winId(), 16);
    return {};
}

}  // namespace

QStringList local_paths_of(const QStringList& uris) {
    QStringList out;
    for (const QString& uri : uris) {
        QUrl url(uri);
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) out << url.toLocalFile();
    }
    return out;
}

// home_ is declared before chooser_, so it is already filled when the chooser is built from it.
// From here on chooser_ is only ever replaced, which is why the getters use it without a null
// check.
ChooserHost::ChooserHost(AppView* view, std::string home, bool use_portal, QObject* parent)
    : QObject(parent), view_(view), home_(std::move(home)), use_portal_(use_portal),
      chooser_(std::make_unique<FolderChooser>(home_)) {}

ChooserHost::~ChooserHost() = default;

void ChooserHost::request(QWindow* window) {
    // The flag is tested first, so a host told not to use the portal never touches the session
    // bus.
    if (use_portal_ && QDBusConnection::sessionBus().isConnected())
        ask_portal(window);
    else
        open_dialog();
}

void ChooserHost::open_dialog() {
    // Each opening starts at home, as the portal's does.
    chooser_ = std::make_unique<FolderChooser>(home_, chooser_ && chooser_->show_hidden());
    // The properties are announced before the dialog is asked for, so it opens on the new state.
    Q_EMIT changed();
    Q_EMIT dialog_requested();
}

void ChooserHost::ask_portal(QWindow* window) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(portal::SERVICE), QString::fromLatin1(portal::PATH),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(FILE_CHOOSER) << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, VERSION_TIMEOUT_MS), this);
    // The reply may take up to three seconds and the window can be destroyed meanwhile; the
    // QPointer is then null and parent_handle copes with that.
    QPointer<QWindow> parent_window(window);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, parent_window](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        // An error, the timeout included, counts as version 0 and takes the same way out as an old
        // portal: 2 opens the dialog, 3 goes on.
        uint version = reply.isError() ? 0 : reply.value().variant().toUInt();
        if (version < FOLDERS_SINCE) {
            open_dialog();
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The answer comes as a signal on a request object whose path follows from the token; listen
        // before asking, so that a quick answer is not missed.
        QString token = QStringLiteral("qorv") + QUuid::createUuid().toString(QUuid::Id128);
        // The bus name ":1.42" loses its colon and becomes "1_42", as dots may not stand in an
        // object path. The token's UUID is written as plain hex digits for the same reason, since
        // dashes are not allowed either.
        QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        // The previous token's path has to be unsubscribed before request_path_ is overwritten, as
        // it is needed to name the old connection.
        if (!request_path_.isEmpty())
            bus.disconnect({}, request_path_, QString::fromLatin1(REQUEST), QStringLiteral("Response"), this,
                           SLOT(portal_response(uint, QVariantMap)));
        request_path_ = path;
        bus.connect({}, path, QString::fromLatin1(REQUEST), QStringLiteral("Response"), this,
                    SLOT(portal_response(uint, QVariantMap)));

        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), token);
        options.insert(QStringLiteral("accept_label"), qtext(translate("start.dialog")));
        options.insert(QStringLiteral("modal"), true);
        options.insert(QStringLiteral("multiple"), false);
        options.insert(QStringLiteral("directory"), true);
        options.insert(QStringLiteral("current_folder"), portal_bytes(home_));
        QDBusMessage open = QDBusMessage::createMethodCall(QString::fromLatin1(portal::SERVICE),
                                                           QString::fromLatin1(portal::PATH),
                                                           QString::fromLatin1(FILE_CHOOSER), QStringLiteral("OpenFile"));
        open << parent_handle(parent_window) << qtext(translate("start.choose")) << options;
        // The reply to this call carries only the request's handle. The user's choice arrives
        // later, in portal_response.
        auto* opened = new QDBusPendingCallWatcher(bus.asyncCall(open), this);
        connect(opened, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* o) {
            o->deleteLater();
            QDBusPendingReply<QDBusObjectPath> handle = *o;
            if (handle.isError()) {
                // The portal is there but will not show a chooser: the window's own does.
                open_dialog();
                return;
            }
            // Portals before the token existed name another request path.
            QString actual = handle.value().path();
            // The expected path is already being listened to, so only a differing one needs a
            // further subscription.
            if (!actual.isEmpty() && actual != request_path_) {
                QDBusConnection::sessionBus().connect({}, actual, QString::fromLatin1(REQUEST),
                                                      QStringLiteral("Response"), this,
                                                      SLOT(portal_response(uint, QVariantMap)));
            }
        });
    });
}

// QtDBus finds this slot by the signature text in SLOT(), so a changed name or parameter list
// still compiles but the answer no longer arrives.
void ChooserHost::portal_response(uint response, const QVariantMap& results) {
    // 0 chosen, 1 dismissed, 2 failed: only a choice does anything.
    if (response != 0 || !view_) return;
    QList<QUrl> folders;
    // Missing "uris" give an empty list, which is passed on as it is.
    for (const QString& path : local_paths_of(results.value(QStringLiteral("uris")).toStringList()))
        folders << QUrl::fromLocalFile(path);
    view_->folder_chosen(folders);
}

QString ChooserHost::folder() const { return shown(chooser_->folder()); }

// A row's position here is its index in subfolders(), and pick() and enter() hand that index back.
// Sorting or filtering only this list would make a click act on another folder.
QStringList ChooserHost::rows() const {
    QStringList out;
    for (const auto& name : chooser_->subfolders()) out << shown(name);
    return out;
}

// Row 0 is a valid pick, so the test is whether a value is present; -1 stands for none.
int ChooserHost::picked() const { return chooser_->picked() ? int(*chooser_->picked()) : -1; }
bool ChooserHost::can_up() const { return chooser_->can_go_up(); }
bool ChooserHost::show_hidden() const { return chooser_->show_hidden(); }

void ChooserHost::set_show_hidden(bool on) {
    chooser_->set_show_hidden(on);
    Q_EMIT changed();
}

bool ChooserHost::unreadable() const { return chooser_->error() != 0; }

QString ChooserHost::status() const {
    if (unreadable())
        return qtext(translate("chooser.unreadable"));
    // chosen() is also what accept() passes to the view, so the text names the very folder that
    // will be scanned.
    return qtext(translate("chooser.target", {{"path", shown_name(chooser_->chosen())}}));
}

void ChooserHost::pick(int row) {
    // A negative row clears the pick. Cast directly, -1 would become a huge index.
    chooser_->pick(row < 0 ? std::nullopt : std::optional<size_t>(size_t(row)));
    Q_EMIT changed();
}

void ChooserHost::enter(int row) {
    // The sign is checked before the cast, and changed() is emitted only if the chooser really
    // moved.
    if (row >= 0 && chooser_->enter(size_t(row))) Q_EMIT changed();
}

void ChooserHost::up() {
    if (chooser_->up()) Q_EMIT changed();
}

void ChooserHost::accept() {
    // Raw bytes straight to the scan: a name that is not UTF-8 survives.
    if (view_) view_->start({chooser_->chosen()});
}

}  // namespace qorv
