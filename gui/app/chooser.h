// The window's own folder chooser, used where the desktop offers none: which folder is shown, which
// of its subfolders the user picked, and what Open scans. Paths are raw bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qorv {

struct SubfolderListing {
    std::vector<std::string> names;  // sorted; "." and ".." left out
    int error = 0;                   // errno of opening or reading the folder, 0 when it was read
};

// The folders inside `folder` (a symbolic link to a folder counts as one), hidden ones only when asked.
SubfolderListing list_subfolders(const std::string& folder, bool hidden);

// "/" joined without doubling the separator.
std::string join_path(const std::string& folder, const std::string& name);
// The folder above; none for "/" and for a path without a separator.
std::optional<std::string> parent_path(const std::string& path);

class FolderChooser {
public:
    explicit FolderChooser(std::string start, bool show_hidden = false);

    const std::string& folder() const { return folder_; }
    const std::vector<std::string>& subfolders() const { return listing_.names; }
    int error() const { return listing_.error; }
    std::optional<size_t> picked() const { return picked_; }
    bool show_hidden() const { return show_hidden_; }
    bool can_go_up() const { return parent_path(folder_).has_value(); }

    // A row picked by the user; out of range or none clears the pick.
    void pick(std::optional<size_t> row);
    // Shows a subfolder; false (and nothing changes) for a row that does not exist.
    bool enter(size_t row);
    // Shows the folder above, nothing picked: Open must not scan the folder just left unasked.
    bool up();
    void go_to(std::string path);
    void set_show_hidden(bool on);
    // Lists the shown folder again, keeping the pick when that subfolder is still there.
    void refresh();

    // What Open scans: the picked subfolder, else the folder shown, which needs no subfolders at all.
    std::string chosen() const;

private:
    std::string folder_;
    bool show_hidden_;
    SubfolderListing listing_;
    std::optional<size_t> picked_;
};

}  // namespace qorv
