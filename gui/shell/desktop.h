// The desktop services of the context menu: showing an item in the file manager and copying its path.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <string>
#include <string_view>

namespace qorv {

// The file:// URI of raw path bytes: a relative path is joined to the working directory, "."
// components are dropped, and every byte but unreserved characters and '/' is percent-encoded.
QByteArray file_uri(std::string_view path);
// The folder holding the path, as a file:// URI ("/" for the file-system root itself).
QByteArray parent_uri(std::string_view path);

// Asks the desktop's file manager (org.freedesktop.FileManager1.ShowItems on the session bus) to
// show the item; when no file manager answers, opens the folder holding it. Returns at once; when
// nothing could show it, an error notification "desktop.reveal_failed" says so later.
void show_in_file_manager(const std::string& path);

// Opens the URL with the desktop's handler for it. When the desktop has none, an error notification
// "desktop.open_failed" names `what` (a path or an address as the user knows it). Returns whether a
// handler took the URL.
bool open_with_desktop(const QUrl& url, const std::string& what);

// Puts the text on the clipboard as plain text.
void copy_to_clipboard(const std::string& text);

}  // namespace qorv
