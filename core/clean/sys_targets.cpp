#include "core/clean/sys_targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "core/clean/dev_rules.h"
#include "core/paths.h"
#include "core/text.h"

namespace qorv {
namespace {

constexpr std::array<std::string_view, 40> DEV_CACHE_NAMES = {
    "node-gyp", "ms-playwright", "puppeteer", "Cypress", "Homebrew", "composer", "typescript", "pypoetry", "uv",
    "pre-commit", "ruff", "mypy", "Jedi", "deno", "bazel", "ccache", "sccache", "electron", "electron-builder",
    "prebuild", "js-v8flags", "vscode-cpptools", "org.swift.swiftpm", "CocoaPods", "org.carthage.CarthageKit",
    "com.apple.dt.Xcode", "com.apple.dt.xcodebuild", "com.apple.dt.xcdevice", "com.apple.ibtool", "JetBrains",
    "copilot", "huggingface", "torch", "bun.sh", "dev.trunkrs.trunk", "mise", "go-build", "pip", "yarn", "pnpm",
};

// The XDG_*_DIR entries of the user-dirs file, in file order: "$HOME/..." or an absolute path,
// shell-quoted; other values are not valid entries.
std::vector<std::pair<std::string, std::string>> user_dirs(const std::string& home) {
    // The user-dirs file is read where the desktop keeps it, also inside a sandbox.
    auto xdg = env_var("XDG_CONFIG_HOME");
    std::string config = xdg && !xdg->empty() && xdg->front() == '/' ? *xdg : join_path(home, ".config");
    std::ifstream in(join_path(config, "user-dirs.dirs"));
    std::vector<std::pair<std::string, std::string>> out;
    std::string line;
    while (in && std::getline(in, line)) {
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        size_t eq = l.find('=');
        if (l.substr(0, 4) != "XDG_" || eq == std::string_view::npos || l.substr(0, eq).size() < 8 ||
            l.substr(eq - 4, 4) != "_DIR")
            continue;
        std::string key(l.substr(0, eq));
        l.remove_prefix(eq + 1);
        std::string value;
        bool quoted = !l.empty() && l.front() == '"';
        if (quoted) l.remove_prefix(1);
        for (size_t i = 0; i < l.size(); ++i) {
            char c = l[i];
            if (quoted && c == '"') break;
            if (!quoted && (c == ' ' || c == '\t' || c == '#')) break;
            if (c == '\\' && i + 1 < l.size()) c = l[++i];
            value.push_back(c);
        }
        constexpr std::string_view home_var = "$HOME";
        if (value.substr(0, home_var.size()) == home_var &&
            (value.size() == home_var.size() || value[home_var.size()] == '/')) {
            std::string rest = value.substr(home_var.size());
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            out.emplace_back(key, rest.empty() ? home : join_path(home, rest));
        } else if (!value.empty() && value.front() == '/') {
            out.emplace_back(key, value);
        }
    }
    return out;
}

std::optional<std::string> user_download_dir(const std::string& home) {
    std::optional<std::string> found;  // a later line wins
    for (auto& [key, path] : user_dirs(home))
        if (key == "XDG_DOWNLOAD_DIR") found = path;
    return found;
}

// The deepest folder on the way to the absolute `path` that opens, links followed as the kernel follows
// them: the folder itself when it exists, else the nearest one above it.
UniqueFd open_nearest(const std::string& path) {
    UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::string_view part : path_components(path)) {
        if (part == "/") continue;
        UniqueFd next(::openat(fd.get(), std::string(part).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next) break;
        fd = std::move(next);
    }
    return fd;
}

DirId id_of(const struct stat& st) { return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}; }

// The user folders a desktop names in the user-dirs file; one the file does not name (or a missing file)
// is taken at its usual place in the home.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> USUAL_USER_DIRS = {{
    {"XDG_DESKTOP_DIR", "Desktop"},
    {"XDG_DOCUMENTS_DIR", "Documents"},
    {"XDG_DOWNLOAD_DIR", "Downloads"},
    {"XDG_MUSIC_DIR", "Music"},
    {"XDG_PICTURES_DIR", "Pictures"},
    {"XDG_PUBLICSHARE_DIR", "Public"},
    {"XDG_TEMPLATES_DIR", "Templates"},
    {"XDG_VIDEOS_DIR", "Videos"},
}};

// The home and the user folders.
std::vector<std::string> user_folders(const std::string& home) {
    std::vector<std::string> out{home};
    auto named = user_dirs(home);
    for (auto& [key, path] : named) out.push_back(path);
    for (auto [key, name] : USUAL_USER_DIRS)
        if (std::none_of(named.begin(), named.end(), [&](const auto& n) { return n.first == key; }))
            out.push_back(join_path(home, name));
    return out;
}

// The folders that hold the user's settings, data and state: every spelling the environment gives (the
// host's too inside a sandbox) and the usual ones, as any of them may be where they really are.
std::vector<std::string> settings_folders(const std::string& home) {
    std::vector<std::string> out;
    for (auto [name, usual] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                               std::pair{"XDG_STATE_HOME", ".local/state"}}) {
        out.push_back(join_path(home, usual));
        for (const std::string& var : {std::string(name), "HOST_" + std::string(name)}) {
            auto v = env_var(var.c_str());
            if (v && !v->empty() && v->front() == '/') out.push_back(*v);
        }
    }
    return out;
}

// Whether the folder at `path`, links followed, is a guarded one. A path that leads nowhere is not:
// nothing is there to lose.
bool guarded(const std::string& path, const std::vector<DirId>& guard) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && std::find(guard.begin(), guard.end(), id_of(st)) != guard.end();
}

// Whether the folder at `path`, links followed, is one of `folders` itself (not one above them).
bool is_one_of(const std::string& path, const std::vector<std::string>& folders) {
    struct stat st, other;
    if (::stat(path.c_str(), &st) != 0) return false;
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
        return ::stat(f.c_str(), &other) == 0 && id_of(other) == id_of(st);
    });
}

// Whether the folder at `path` (links followed; one that does not exist yet by the nearest above it) is the
// folder at `folder` or lies inside it, by identity.
bool within(const std::string& path, const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return false;
    const std::vector<DirId> up = guarded_dirs({path});
    return std::find(up.begin(), up.end(), id_of(st)) != up.end();
}

// A cache or data folder from the environment, emptied for good: refused when it is a guarded folder or
// belongs to someone else.
std::optional<std::string> base_dir(std::string_view name, const std::vector<DirId>& guard) {
    auto dir = sysclean::xdg_dir(name);
    if (!dir || guarded(*dir, guard)) return std::nullopt;
    struct stat st;
    if (::stat(dir->c_str(), &st) == 0 && st.st_uid != ::geteuid()) return std::nullopt;
    return dir;
}

// The trash folder and both folders in it are emptied; none may be a guarded one or hold one.
bool trash_allowed(const std::string& data, const std::vector<DirId>& guard) {
    return !guarded(join_path(data, "Trash"), guard) && !guarded(join_path(data, "Trash/files"), guard) &&
           !guarded(join_path(data, "Trash/info"), guard);
}

}  // namespace

std::vector<DirId> guarded_dirs(const std::vector<std::string>& starts) {
    std::vector<DirId> out;
    for (const std::string& start : starts) {
        UniqueFd fd = open_nearest(start);
        while (fd) {
            struct stat st;
            if (::fstat(fd.get(), &st) != 0) break;
            DirId id = id_of(st);
            if (std::find(out.begin(), out.end(), id) != out.end()) break;  // so is everything above it
            out.push_back(id);
            fd.reset(::openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));  // the root is its own ".."
        }
    }
    return out;
}

const char* to_string(SysCategory c) {
    switch (c) {
        case SysCategory::Browser: return "Browser";
        case SysCategory::AppCache: return "AppCache";
        case SysCategory::Temp: return "Temp";
        case SysCategory::Logs: return "Logs";
        case SysCategory::Trash: return "Trash";
        case SysCategory::Installers: return "Installers";
        case SysCategory::DevCache: return "DevCache";
        case SysCategory::Info: break;
    }
    return "Info";
}

const std::vector<std::string>& app_cache_exceptions() {
    static const std::vector<std::string> names = {
        "CloudKit", "com.apple.bird", "com.apple.cloudd", "com.apple.akd", "com.apple.nsurlsessiond",
        "com.apple.containermanagerd", "com.apple.homed", "com.apple.HomeKit", "com.apple.passd",
        "com.apple.ap.adprivacyd", "FamilyCircle", std::string(APP_ID),
    };
    return names;
}

bool is_dev_cache_name(std::string_view name) {
    return std::any_of(DEV_CACHE_NAMES.begin(), DEV_CACHE_NAMES.end(),
                       [&](std::string_view n) { return equals_ascii_nocase(n, name); });
}

namespace sysclean {

SysTarget target(std::string_view id, SysCategory category, std::string_view label, std::string path, SysMode mode,
                 std::vector<std::string> processes) {
    SysTarget t;
    t.id = id;
    t.label = label;
    t.category = category;
    t.path = std::move(path);
    t.processes = std::move(processes);
    t.mode = std::move(mode);
    return t;
}

SysItem item(const SysTarget& target, std::string_view id, std::string_view label, std::string path,
             SysItemKind kind) {
    SysItem i;
    i.id = id;
    i.label = label;
    i.path = std::move(path);
    i.extra = target.extra;
    i.permanent = !target.mode.is<SysMode::InstallerFiles>();
    i.info_only = target.mode.is<SysMode::InfoOnly>();
    i.kind = kind;
    i.category = target.category;
    return i;
}

}  // namespace sysclean

std::optional<SysPaths> SysPaths::detect() {
    auto home = env_var("HOME");
    // Everything is found from HOME: a relative one would point wherever the program was started.
    if (!home || home->empty() || home->front() != '/') return std::nullopt;
    SysPaths p;
    p.home = *home;
    p.tmp = "/tmp";
    p.downloads = user_download_dir(p.home).value_or(join_path(p.home, "Downloads"));
    for (const GlobalCache& c : default_global_caches()) p.dev_caches.push_back(c.path);
    return p;
}

std::vector<SysTarget> default_system_targets(const SysPaths& paths, uint64_t temp_days, uint64_t installer_days) {
    using sysclean::target;
    const std::vector<std::string> users = user_folders(paths.home);
    std::vector<std::string> own = users;
    for (std::string& f : settings_folders(paths.home)) own.push_back(std::move(f));
    const std::vector<DirId> guard = guarded_dirs(own);
    // A refused variable falls back to the home's folder as an unusable one does; that folder is taken as it
    // is, but it may be a link too, and then the target it would hold is left out.
    // The data folder is itself guarded (it holds far more than the trash): it is judged by the home and the
    // user folders alone, the trash inside it by everything.
    auto data_var = base_dir("XDG_DATA_HOME", guarded_dirs(users));
    if (data_var && !trash_allowed(*data_var, guard)) data_var.reset();
    std::string data = data_var.value_or(join_path(paths.home, ".local/share"));
    const bool trash = data_var || trash_allowed(data, guard);
    // Nor is the cache folder the trash or inside it: its entries would go as caches, trashed files without
    // their records and records without their files. (A trash refused is no trash: it may lead anywhere.)
    auto in_trash = [&](const std::string& folder) { return trash && within(folder, join_path(data, "Trash")); };
    auto cache_var = base_dir("XDG_CACHE_HOME", guard);
    if (cache_var && in_trash(*cache_var)) cache_var.reset();
    std::string cache = cache_var.value_or(join_path(paths.home, ".cache"));
    const bool cache_allowed = cache_var || (!guarded(cache, guard) && !in_trash(cache));
    // A temporary folder that is the home (or a user or settings folder) holds nothing temporary.
    const bool temp = !is_one_of(paths.tmp, own);
    std::vector<SysTarget> t;
    t.reserve(8);
    // A refused cache folder is the home, a user folder or above one: nothing in it is a browser's cache
    // either, and a folder there named like one is the user's own.
    if (cache_allowed) {
        t.push_back(target("browser-chrome", SysCategory::Browser, "Google Chrome",
                           join_path(cache, "google-chrome"), SysMode::WholeDir{}, {"chrome"}));
        t.push_back(target("browser-chromium", SysCategory::Browser, "Chromium", join_path(cache, "chromium"),
                           SysMode::WholeDir{}, {"chromium", "chromium-browser"}));
        t.push_back(target("browser-brave", SysCategory::Browser, "Brave", join_path(cache, "BraveSoftware"),
                           SysMode::WholeDir{}, {"brave"}));
        t.push_back(target("browser-firefox", SysCategory::Browser, "Firefox",
                           join_path(cache, "mozilla/firefox/*/cache2"), SysMode::WholeDir{},
                           {"firefox", "firefox-bin", "firefox-esr"}));
        t.push_back(target("app-caches", SysCategory::AppCache, "App-Caches", cache,
                           SysMode::PerEntry{app_cache_exceptions()}, {}));
    }
    if (temp)
        t.push_back(target("temp", SysCategory::Temp, "Temporäre Dateien", paths.tmp,
                           SysMode::OlderThan{temp_days, true, guard}, {}));
    if (trash) {
        t.push_back(target("trash", SysCategory::Trash, "Papierkorb", join_path(data, "Trash/files"),
                           SysMode::WholeDir{}, {}));
        t.back().extra.push_back(join_path(data, "Trash/info"));
    }
    t.push_back(target("installers", SysCategory::Installers, "Installationsdateien", paths.downloads,
                       SysMode::InstallerFiles{{"deb", "rpm", "appimage"}, installer_days}, {}));
    return t;
}

SysOptions SysOptions::make(const SysPaths& paths, uint64_t temp_days, uint64_t installer_days,
                            const std::vector<std::string>& disabled) {
    SysOptions o;
    for (SysTarget& t : default_system_targets(paths, temp_days, installer_days))
        if (std::find(disabled.begin(), disabled.end(), t.id) == disabled.end()) o.targets.push_back(std::move(t));
    o.dev_caches = paths.dev_caches;
    return o;
}

}  // namespace qorv
