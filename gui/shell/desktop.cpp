/*
 * Turns raw path bytes into file URIs and hands them to the desktop. Paths are first made absolute
 * as text, without touching links, then encoded byte by byte. Showing an item tries the file
 * manager over the session bus and falls back to opening its folder; only when that fails too does
 * the user get a notification.
 */
#include "gui/shell/desktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "gui/app/i18n.h"
#include "gui/shell/notifications.h"
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qorv {
namespace {

std::string working_directory() {
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        // Only a buffer that is too small is worth another try. Any other failure, such as a
        // deleted working directory, makes relative paths start at the root.
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

// Absolute, without empty or "." components; ".." is kept, since resolving it could cross a link.
std::string absolute(std::string_view path) {
    // With /home/u as working directory, "./a//b/../c/" gives "/home/u/a/b/../c": the dot, the
    // double slash and the trailing slash go.
    std::string full = !path.empty() && path.front() == '/' ? std::string(path) : working_directory() + "/" + std::string(path);
    std::string out;
    size_t i = 0;
    while (i < full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string_view part(full.data() + i, j - i);
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        i = j + 1;
    }
    return out.empty() ? "/" : out;
}

QByteArray encode(const std::string& abs) {
    QByteArray uri("file://");
    static constexpr char HEX[] = "0123456789ABCDEF";
    // Unsigned, so a byte above 127 still gives an index from 0 to 15 below: 0xC3 becomes "%C3", a
    // space "%20". Working on bytes keeps names that are not valid UTF-8 intact.
    for (unsigned char c : abs) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 15];
        }
    }
    return uri;
}

// Without a file manager on the bus the folder is opened instead; Qt reports a missing handler only
// on standard error, so the user hears of it here.
void open_parent(const std::string& path) {
    if (QDesktopServices::openUrl(QUrl::fromEncoded(parent_uri(path)))) return;
    Notifications::instance().push(
        Notifications::Kind::Error,
        translate("desktop.reveal_failed", {{"name", path}, {"error", translate("desktop.no_handler")}}));
}

}  // namespace

QByteArray file_uri(std::string_view path) { return encode(absolute(path)); }

QByteArray parent_uri(std::string_view path) {
    std::string abs = absolute(path);
    const size_t slash = abs.rfind('/');
    // An absolute path has a slash at 0 at least, so rfind() cannot fail. "/a/b" is cut to "/a";
    // for "/a" the slash itself is kept, giving "/".
    abs.resize(slash == 0 ? 1 : slash);
    return encode(abs);
}

void show_in_file_manager(const std::string& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open_parent(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(file_uri(path))} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The reply comes after this function has returned, so the lambda holds its own copy of path.
    // An error reply, as when no file manager owns the name, leads to the folder.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher* w) {
        if (w->isError()) open_parent(path);
        w->deleteLater();
    });
}

bool open_with_desktop(const QUrl& url, const std::string& what) {
    if (QDesktopServices::openUrl(url)) return true;
    Notifications::instance().push(
        Notifications::Kind::Error,
        translate("desktop.open_failed", {{"name", what}, {"error", translate("desktop.no_handler")}}));
    return false;
}

void copy_to_clipboard(const std::string& text) {
    // Sets what an explicit paste reads; the X11 primary selection stays as it was.
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

}  // namespace qorv
