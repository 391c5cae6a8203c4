// The desktop services of the context menu: showing an item in the file manager and copying its path.
#pragma once

#include <QByteArray>
#include <string>
#include <string_view>

namespace qorv {

// The file:// URI of raw path bytes: a relative path is joined to the working directory, "."
// components are dropped, and every byte but unreserved characters and '/' is percent-encoded.
QByteArray file_uri(std::string_view path);
// The folder holding the path, as a file:// URI ("/" for the file-system root itself).
QByteArray parent_uri(std::string_view path);

// Asks the desktop's file manager (org.freedesktop.FileManager1.ShowItems on the session bus) to
// show the item; when no file manager answers, opens the folder holding it. Returns at once.
void show_in_file_manager(const std::string& path);

// Puts the text on the clipboard as plain text.
void copy_to_clipboard(const std::string& text);

}  // namespace qorv
