/*
 * Lists the folders inside a folder straight from disk and keeps the user's place among them.
 * Every move goes through go_to, which normalises the path, drops the pick and reads the new
 * listing before it returns; refresh reads the same folder again and finds the pick by name. The
 * pick is an index into the current listing, so the two must change together. A folder that can't
 * be opened still becomes the current one, with no names and the errno kept.
 */
#include "gui/app/chooser.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.h"

namespace qorv {
namespace {

// Without trailing separators, so that joining and going up see one form; "" becomes ".".
std::string normalised(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) path.push_back('.');
    return path;
}

// Letters compare without case, as file managers list them; ties by bytes, so the order is total.
bool name_before(const std::string& a, const std::string& b) {
    auto fa = [](char x, char y) { return lower_ascii(x) < lower_ascii(y); };
    // "Makefile" and "makefile" are equal in both passes, so the byte comparison decides and puts
    // the capital first.
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), fa)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), fa)) return false;
    return a < b;
}

}  // namespace

SubfolderListing list_subfolders(const std::string& folder, bool hidden) {
    SubfolderListing out;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Saved before close, which may overwrite errno. Once fdopendir succeeds the stream owns
        // fd, and closedir closes it.
        out.error = errno;
        ::close(fd);
        return out;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; a zero errno set before each call
        // tells them apart. Names read before a failure stay in the list.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            out.error = errno;
            break;
        }
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        if (!hidden && name.front() == '.') continue;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st{};
            // Flags 0 follow a link to its target, so a link to a folder counts and a dangling one
            // is left out.
            is_dir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir) out.names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(out.names.begin(), out.names.end(), name_before);
    return out;
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::optional<std::string> parent_path(const std::string& path) {
    std::string p = normalised(path);
    if (p == "/") return std::nullopt;
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    // For "/usr" the slash is at 0 and the part before it is empty, which would normalise to ".",
    // so the root is named outright.
    return normalised(slash == 0 ? std::string("/") : p.substr(0, slash));
}

FolderChooser::FolderChooser(std::string start, bool show_hidden)
    : folder_(normalised(std::move(start))), show_hidden_(show_hidden) {
    refresh();
}

void FolderChooser::pick(std::optional<size_t> row) {
    picked_ = row && *row < listing_.names.size() ? row : std::nullopt;
}

bool FolderChooser::enter(size_t row) {
    if (row >= listing_.names.size()) return false;
    go_to(join_path(folder_, listing_.names[row]));
    return true;
}

bool FolderChooser::up() {
    auto parent = parent_path(folder_);
    if (!parent) return false;
    go_to(*parent);
    return true;
}

void FolderChooser::go_to(std::string path) {
    folder_ = normalised(std::move(path));
    picked_.reset();
    listing_ = list_subfolders(folder_, show_hidden_);
}

void FolderChooser::set_show_hidden(bool on) {
    if (on == show_hidden_) return;
    show_hidden_ = on;
    refresh();
}

void FolderChooser::refresh() {
    std::optional<std::string> was;
    // Kept by name because rows shift: with "src" picked at row 2, a new folder "bin" moves it to
    // row 3.
    if (picked_) was = listing_.names[*picked_];
    listing_ = list_subfolders(folder_, show_hidden_);
    picked_.reset();
    if (!was) return;
    auto it = std::find(listing_.names.begin(), listing_.names.end(), *was);
    if (it != listing_.names.end()) picked_ = size_t(it - listing_.names.begin());
}

std::string FolderChooser::chosen() const {
    return picked_ ? join_path(folder_, listing_.names[*picked_]) : folder_;
}

}  // namespace qorv
