// Path helpers on raw byte strings, with the joining and component rules the engine relies on,
// and the environment lookups for the user's folders.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

// b appended to a with one '/' between them; an absolute b replaces a, an empty a gives b.
// join("/home/a", "") is "/home/a/".
std::string join_path(std::string_view a, std::string_view b);

// Components of a path: "/" for a leading root, "." only as the first component of a relative
// path, ".." and names as they are; empty parts and inner "." are dropped, so "/usr//x/." and
// "/usr/x" have the same components. Views into the argument.
std::vector<std::string_view> path_components(std::string_view path);

// Whether the components of prefix begin those of path ("/usr" covers "/usr/x", not "/usrlocal").
bool path_starts_with(std::string_view path, std::string_view prefix);
// The same over components already split, the prefix's as views or as strings of their own.
template <class Component>
bool components_start_with(const std::vector<std::string_view>& path, const std::vector<Component>& prefix) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// The variable's value when it is present (an empty value included).
std::optional<std::string> env_var(const char* name);

// An absolute folder from a base-directory variable ("XDG_CACHE_HOME"); inside Flatpak (FLATPAK_ID
// present) only "HOST_" + name is read. Unset, empty or relative values give none, as the base-directory
// rules say.
std::optional<std::string> xdg_dir(std::string_view name);

// HOME when set and not empty, else the home folder of the current user in the password database;
// none when neither gives one.
std::optional<std::string> home_dir();

// The program's state folder: $XDG_STATE_HOME/qorvane when that is absolute, else HOME/.local/state/qorvane;
// empty without either.
std::string state_dir();

}  // namespace qorv
