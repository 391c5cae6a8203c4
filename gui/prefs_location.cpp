// Where "gui.toml" lives: beside the configuration file, so everything the program reads is in one folder.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "gui/prefs.h"

namespace qorv {
namespace {

// The configuration file's location: QORV_CONFIG as given, else config.toml in "qorvane" of the XDG
// configuration folder. Kept here until the configuration module provides it.
std::optional<std::filesystem::path> config_path() {
    if (const char* explicit_path = std::getenv("QORV_CONFIG")) return std::filesystem::path(explicit_path);
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        home = pw->pw_dir;
    } else {
        return std::nullopt;
    }
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/')
        base = x;
    else
        base = std::filesystem::path(home) / ".config";
    return base / "qorvane" / "config.toml";
}

}  // namespace

std::optional<std::filesystem::path> Prefs::path() {
    std::optional<std::filesystem::path> config = config_path();
    if (!config) return std::nullopt;
    return path_beside(*config);
}

Prefs Prefs::load() {
    std::optional<std::filesystem::path> file = path();
    return file ? load_from(*file) : Prefs{};
}

std::optional<std::string> Prefs::save() const {
    std::optional<std::filesystem::path> file = path();
    if (!file) return std::string("no settings directory");
    return save_to(*file);
}

bool Prefs::save_or_report(std::ostream& err) const {
    std::optional<std::string> e = save();
    if (e) err << "settings: " << *e << '\n';
    return !e;
}

}  // namespace qorv
