// Where "gui.toml" lives: beside the configuration file, so everything the program reads is in one folder.
#include <ostream>

#include "core/config.h"
#include "gui/app/prefs.h"

namespace qorv {

std::optional<std::filesystem::path> Prefs::path() {
    std::optional<std::string> config = Config::path();
    if (!config) return std::nullopt;
    return path_beside(*config);
}

Prefs Prefs::load(std::ostream* err) {
    std::optional<std::filesystem::path> file = path();
    return file ? load_from(*file, err) : Prefs{};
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
