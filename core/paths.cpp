/*
 * Joins, splits and compares paths as raw bytes, and finds the user's folders from the
 * environment. A prefix test cuts both paths with path_components first, so repeated slashes and
 * inner dots do not make equal folders look different. The folder lookups read through env_var,
 * which copies the value, so a later change of the environment does not affect a result.
 */
#include "core/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qorv {

std::string join_path(std::string_view a, std::string_view b) {
    if (!b.empty() && b.front() == '/') return std::string(b);
    std::string out(a);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(b);
    return out;
}

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t i = 0;
    if (!path.empty() && path.front() == '/') {
        out.emplace_back(path.substr(0, 1));
        i = 1;
    }
    // A leading root makes first false, so "/./a" gives "/" and "a", while "./a/./b" keeps its
    // opening dot and gives ".", "a" and "b".
    bool first = out.empty();
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        if (!part.empty() && (part != "." || first)) out.push_back(part);
        if (!part.empty()) first = false;
        i = end + 1;
    }
    return out;
}

bool path_starts_with(std::string_view path, std::string_view prefix) {
    return components_start_with(path_components(path), path_components(prefix));
}

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> xdg_dir(std::string_view name) {
    std::string var = env_var("FLATPAK_ID") ? "HOST_" + std::string(name) : std::string(name);
    auto value = env_var(var.c_str());
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return value;
}

std::optional<std::string> home_dir() {
    if (auto home = env_var("HOME"); home && !home->empty()) return home;
    // The size is only a hint and may be -1. While getpwuid_r answers ERANGE the buffer doubles,
    // say 1024, 2048, 4096; pw_dir points into it, hence the copy on return.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(hint > 0 ? static_cast<size_t>(hint) : 16384, '\0');
    passwd pw{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
    if (!found || !found->pw_dir || found->pw_dir[0] == '\0') return std::nullopt;
    return std::string(found->pw_dir);
}

std::string state_dir() {
    std::string state;
    // Unlike xdg_dir, this reads the plain variable inside Flatpak too.
    if (auto xdg = env_var("XDG_STATE_HOME"); xdg && xdg->starts_with('/'))
        state = *xdg;
    else if (auto home = env_var("HOME"); home && home->starts_with('/'))
        state = join_path(*home, ".local/state");
    else
        return {};
    return join_path(state, "qorvane");
}

}  // namespace qorv
