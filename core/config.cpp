/*
 * Turns the user's TOML settings into a Config and derives from it the option sets for the
 * duplicate search, the cleaner and the system cleaner. Loading runs from finding the path through
 * reading the file and checking its encoding to parsing; the parser starts from a default Config
 * and overwrites just the values the document sets. A missing file is no error and gives the
 * defaults, while a bad value ends parsing at once, and the loader then adds the file path to the
 * error. A separate entry point writes a commented template to the same path when nothing is there
 * yet.
 */
#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/config_schema.h"
#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"

namespace qorv {
namespace {

using config_schema::parse_decimal;
using config_schema::RuleSection;
using config_schema::shortest_decimal;
using config_schema::Size;
using config_schema::Strings;

// Only the table headers are live TOML; every key is commented out, so a freshly written file sets
// nothing. The defaults quoted here are plain text that no code ties to the real ones: a changed
// default has to be changed here too.
constexpr std::string_view TEMPLATE =
    "# Qorvane – Einstellungen\n"
    "#\n"
    "# Auskommentierte Zeilen zeigen die Vorgaben. Größen als Zahl (Bytes) oder\n"
    "# Text mit Einheit: \"500 KB\", \"10 MiB\", \"2 GB\".\n"
    "\n"
    "[scan]\n"
    "# Glob-Muster, die beim Scan übersprungen werden. Ohne \"/\" gilt das Muster\n"
    "# für den Namen, mit \"/\" für den ganzen Pfad.\n"
    "# excludes = [\"node_modules\", \"*.tmp\"]\n"
    "\n"
    "[duplicates]\n"
    "# Kleinere Datei-Funde werden nicht angezeigt.\n"
    "# min_file_size = \"1 MiB\"\n"
    "# Kleinere Ordner werden nicht als Ordner-Fund gemeldet.\n"
    "# min_folder_size = \"10 MiB\"\n"
    "# Anfangswert der Ähnlichkeitsschwelle für ähnliche Ordner (0.5 bis 1.0).\n"
    "# similarity = 0.9\n"
    "# Dateien mit diesen Namen zählen nicht (ersetzt die Vorgabe).\n"
    "# ignore_names = [\".DS_Store\", \"Thumbs.db\", \"desktop.ini\", \"._*\"]\n"
    "\n"
    "[protection]\n"
    "# Eingebaute Schutzregeln des Systems verwenden (Programme, Systemordner,\n"
    "# steamapps, node_modules, .git …).\n"
    "# builtin = true\n"
    "# Zusätzliche geschützte Pfade; alles darunter gilt als „eingebettet“.\n"
    "# paths = [\"~/Games\", \"/Volumes/Backup/Programme\"]\n"
    "# Zusätzliche geschützte Ordnernamen (ohne Groß-/Kleinschreibung).\n"
    "# names = [\"Steam\", \"itch.io\"]\n"
    "# Zusätzliche Ordnernamen, die auf Programme hinweisen.\n"
    "# program_dirs = [\"Binaries\"]\n"
    "\n"
    "[cleaner]\n"
    "# Projekte mit Änderungen in den letzten N Tagen gelten als aktiv und werden\n"
    "# nicht vorausgewählt.\n"
    "# recent_days = 14\n"
    "# Mit Git prüfen, ob ein Fund eingecheckte Dateien enthält (dann unsicher).\n"
    "# git_check = true\n"
    "# Regeln abschalten, z. B. [\"dotnet-bin\", \"cachedir-tag\", \"cargo-registry\"].\n"
    "# Die IDs zeigt `qorv clean --rules`.\n"
    "# disabled = []\n"
    "#\n"
    "# Eigene Regel: Ordnername plus Projektdatei daneben und/oder Merkmal darin.\n"
    "# [[cleaner.rules]]\n"
    "# id = \"unity-library\"\n"
    "# label = \"Unity\"\n"
    "# dirs = [\"Library\"]\n"
    "# project_files = [\"*.sln\"]\n"
    "# markers = [\"ArtifactDB\", \"PackageCache\"]\n"
    "# rebuild = \"Projekt in Unity öffnen\"\n"
    "\n"
    "[system_cleaner]\n"
    "# Allgemeines Aufräumen: App- und Browser-Caches, temporäre Dateien,\n"
    "# Protokolle, Papierkorb, alte Installationsdateien. Caches, Temp-Dateien und\n"
    "# Protokolle werden endgültig gelöscht (sie entstehen neu), Installations-\n"
    "# dateien wandern in den Papierkorb.\n"
    "# Temporäre Dateien erst ab diesem Alter (Tage).\n"
    "# temp_days = 1\n"
    "# Installationsdateien (.dmg, .exe, .deb …) in Downloads ab diesem Alter.\n"
    "# installer_days = 30\n"
    "# Orte abschalten, z. B. [\"browser-safari\", \"logs\"]. Die IDs zeigt\n"
    "# `qorv clean --system --targets`.\n"
    "# disabled = []\n";

// ---- File system --------------------------------------------------------------------------

// The path without its last component, as a folder to create; none when there is none ("", "/").
std::optional<std::string> parent_of(std::string_view path) {
    auto comps = path_components(path);
    if (comps.empty() || (comps.size() == 1 && comps[0] == "/")) return std::nullopt;
    // The components are views into `path`, so the pointer difference is the offset of the last
    // one. For "/etc/qorvane/config.toml" it is 13, which leaves "/etc/qorvane/" and, with the
    // slash trimmed, "/etc/qorvane". A bare "config.toml" gives "", which make_dirs accepts.
    std::string_view parent = path.substr(0, static_cast<size_t>(comps.back().data() - path.data()));
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent);
}

// mkdir -p with 0777 less the umask; existing folders are fine. EEXIST as mkdir gives it when something
// other than a folder is in the folder's own place.
Result<Ok, SysError> make_dirs(const std::string& dir) {
    if (dir.empty()) return Ok{};  // a bare file name: its folder is the working one
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::error_code ignored;
    // A file further up the path also gives ENOTDIR, but then `dir` itself does not exist and the
    // original code is kept. The second error_code stops this check from overwriting the first
    // result.
    if (ec == std::errc::not_a_directory && std::filesystem::exists(dir, ignored)) return Err{SysError{EEXIST, dir}};
    if (ec) return Err{SysError{ec.value(), dir}};
    return Ok{};
}

// Expands just a leading "~/" or "~\": with HOME "/home/a", "~/Games" becomes "/home/a/Games". A
// lone "~", "~name" and any entry while HOME is not set come back unchanged.
std::string expand_home(const std::string& entry) {
    if (entry.size() >= 2 && entry[0] == '~' && (entry[1] == '/' || entry[1] == '\\')) {
        if (auto home = env_var("HOME")) return join_path(*home, std::string_view(entry).substr(2));
    }
    return entry;
}

bool contains(const Strings& list, std::string_view id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// The [duplicates] values; the error is the first size or similarity check that failed.
Result<Ok, ConfigError> apply_duplicates(const config_schema::DupesSection& d, Config& c) {
    // A size is either a number of bytes, taken as it is, or text for parse_size. The key goes in
    // front of the message, as in "min_file_size: invalid size: abc", because parse_size does not
    // know which setting it reads.
    auto size = [](const Size& s, std::string_view key) -> Result<uint64_t, ConfigError> {
        if (s.bytes) return *s.bytes;
        auto bytes = parse_size(s.text);
        if (!bytes) return Err{ConfigError{fmt::format("{}: {}", key, bytes.error().message), std::nullopt}};
        return bytes;
    };
    if (d.min_file_size) {
        auto v = size(*d.min_file_size, "min_file_size");
        if (!v) return Err{std::move(v).error()};
        c.min_file_size = *v;
    }
    if (d.min_folder_size) {
        auto v = size(*d.min_folder_size, "min_folder_size");
        if (!v) return Err{std::move(v).error()};
        c.min_folder_size = *v;
    }
    if (d.similarity) {
        double s = *d.similarity;
        // Written as a negated range test so that NaN is refused too: every comparison with NaN is
        // false, and `s < 0.5 || s > 1.0` would let it through.
        if (!(s >= 0.5 && s <= 1.0))
            return Err{ConfigError{fmt::format("similarity must be between 0.5 and 1.0, got {}", shortest_decimal(s)),
                                   std::nullopt}};
        c.similarity = s;
    }
    // Replaces the default names, unlike the [protection] lists, which are added to the built-in
    // ones.
    if (d.ignore_names) c.ignore_names = *d.ignore_names;
    return Ok{};
}

// The [protection] entries: the built-in lists dropped when asked, the given ones added after them.
void apply_protection(const config_schema::ProtectionSection& p, RiskRules& rules) {
    // Only an explicit false drops the built-in lists. This has to come before the entries are
    // added, or the user's own would be cleared with them.
    if (p.builtin == false) {
        rules.paths.clear();
        rules.names.clear();
        rules.program_dirs.clear();
    }
    if (p.paths)
        for (const std::string& e : *p.paths) rules.paths.push_back(expand_home(e));
    if (p.names) rules.names.insert(rules.names.end(), p.names->begin(), p.names->end());
    if (p.program_dirs)
        rules.program_dirs.insert(rules.program_dirs.end(), p.program_dirs->begin(), p.program_dirs->end());
}

// The [[cleaner.rules]] in file order; the error names the first rule without folder names or anything
// to recognise a project by.
Result<Ok, ConfigError> add_custom_rules(std::vector<RuleSection>& sections, std::vector<CleanRule>& out) {
    for (RuleSection& r : sections) {
        // An empty list counts as none: `markers = []` alone does not make a rule valid.
        bool has_content = (r.project_files && !r.project_files->empty()) || (r.markers && !r.markers->empty());
        if (r.dirs.empty() || !has_content)
            return Err{ConfigError{
                fmt::format("cleaner rule {}: needs `dirs` and `project_files` or `markers`", debug_quoted(r.id)),
                std::nullopt}};
        CleanRule rule;
        // The label falls back to the id, so it must be taken before the next line moves the id
        // away.
        rule.label = r.label.value_or(r.id);
        rule.id = std::move(r.id);
        rule.dirs = std::move(r.dirs);
        rule.project_files = r.project_files.value_or(Strings{});
        rule.markers = r.markers.value_or(Strings{});
        rule.rebuild = std::move(r.rebuild);
        rule.markers_all = r.markers_all.value_or(false);
        out.push_back(std::move(rule));
    }
    return Ok{};
}

}  // namespace

// The path is present only for errors that came through load_from; parse knows just the text. A
// path may hold bytes that are not UTF-8, hence the lossy conversion.
std::string ConfigError::text() const {
    return path ? fmt::format("{}: {}", utf8_lossy(*path), message) : message;
}

std::optional<ConfigSpot> ConfigError::spot() const {
    // The reader's messages: "TOML parse error at line L, column C", the excerpt with its marker, the reason.
    unsigned line = 0, column = 0;
    // Both numbers must be read, so messages of other checks, such as the similarity range, give
    // no spot.
    if (std::sscanf(message.c_str(), "TOML parse error at line %u, column %u", &line, &column) != 2) return std::nullopt;
    // The reason is the last line of the message, after the excerpt; a message of a single line
    // has no such part and gives no spot.
    const size_t last = message.rfind('\n');
    if (last == std::string::npos) return std::nullopt;
    return ConfigSpot{line, column, message.substr(last + 1)};
}

// These defaults come from the duplicate search itself, so that an empty configuration and
// DupeOptions::defaults() agree on them.
Config::Config() {
    DupeOptions d = DupeOptions::defaults();
    ignore_names = std::move(d.ignore_names);
    protection = std::move(d.rules);
    min_folder_size = d.min_folder_size;
}

std::optional<std::string> Config::path() {
    // Taken as given and before the home is looked up, so it works without a home folder too.
    if (auto explicit_path = env_var("QORV_CONFIG")) return explicit_path;
    auto home = home_dir();
    if (!home) return std::nullopt;
    auto xdg = env_var("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as it would depend on the working folder. With it
    // unset and the home "/home/a", the result is "/home/a/.config/qorvane/config.toml".
    std::string dir = xdg && !xdg->empty() && xdg->front() == '/' ? *xdg : join_path(*home, ".config");
    return join_path(join_path(dir, "qorvane"), "config.toml");
}

Result<Config, ConfigError> Config::load() {
    auto p = path();
    if (!p) return Config();
    return load_from(*p);
}

Result<Config, ConfigError> Config::load_from(const std::string& path) {
    // A FIFO or a device in its place must not hang the start or fill the memory.
    auto text = read_regular_file(path, ReadOptions{MAX_CONFIG_BYTES, true});
    if (!text) {
        // Only a missing file means defaults. One that exists but cannot be read is reported, or
        // the user's protected paths and disabled rules would silently not apply.
        if (text.error().missing()) return Config();
        return Err{ConfigError{text.error().text(), path}};
    }
    if (!is_utf8(*text)) return Err{ConfigError{"stream did not contain valid UTF-8", path}};
    auto parsed = parse(*text);
    if (!parsed) {
        ConfigError e = std::move(parsed).error();
        e.path = path;
        return Err{std::move(e)};
    }
    return parsed;
}

Result<Config, ConfigError> Config::parse(std::string_view text) {
    auto read = config_schema::read_document(text);
    if (!read) return Err{std::move(read).error()};
    config_schema::File& file = *read;

    // Filled locally and returned only at the end: after an error in any section the caller gets
    // no half-applied settings.
    Config c;
    if (file.scan && file.scan->excludes) c.excludes = *file.scan->excludes;
    if (file.duplicates)
        if (auto done = apply_duplicates(*file.duplicates, c); !done) return Err{std::move(done).error()};
    if (file.protection) apply_protection(*file.protection, c.protection);
    if (const auto& cl = file.cleaner) {
        if (cl->recent_days) c.recent_days = *cl->recent_days;
        if (cl->git_check) c.git_check = *cl->git_check;
        if (cl->disabled) c.cleaner_disabled = *cl->disabled;
    }
    if (const auto& s = file.system_cleaner) {
        if (s->temp_days) c.temp_days = *s->temp_days;
        if (s->installer_days) c.installer_days = *s->installer_days;
        if (s->disabled) c.system_disabled = *s->disabled;
    }
    // Handled last, so a bad value in [duplicates] is reported before a bad rule. The rules are
    // moved out of the document read above.
    if (file.cleaner && file.cleaner->rules)
        if (auto done = add_custom_rules(*file.cleaner->rules, c.custom_rules); !done)
            return Err{std::move(done).error()};
    return c;
}

// Returns the path of the configuration file whether it was created now or was already there. The
// errors carry only the code, with an empty path.
Result<std::string, SysError> Config::create_template() {
    auto p = path();
    if (!p) return Err{SysError{0, "no configuration directory on this system"}};
    struct stat st {};
    // Anything that stat finds at the path counts as present and is left untouched, whatever its
    // type.
    if (stat(p->c_str(), &st) == 0) return *p;
    if (auto parent = parent_of(*p))
        if (auto made = make_dirs(*parent); !made) return Err{SysError{made.error().code, {}}};
    // O_EXCL: a file that appeared since the check above (or a dangling link) is left alone.
    UniqueFd fd(open(p->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
        if (errno == EEXIST) return *p;
        return Err{SysError{errno, {}}};
    }
    bool written = write_all(fd.get(), TEMPLATE);
    // Saved at once, because close and unlink below may change errno.
    int err = errno;
    // Closed here rather than by the owner: a failed close can mean the data never reached the disk.
    if (close(fd.release()) != 0 && written) {
        // Reached only when the write succeeded, so the error of a failed write is not replaced by
        // that of the close.
        written = false;
        err = errno;
    }
    if (!written) {
        // A half-written template would be kept forever and parsed as the user's file.
        unlink(p->c_str());
        return Err{SysError{err, {}}};
    }
    return *p;
}

// min_file_size and similarity are not handed over here; they stay values of the Config.
DupeOptions Config::dupe_options() const {
    DupeOptions d = DupeOptions::defaults();
    d.ignore_names = ignore_names;
    d.rules = protection;
    d.min_folder_size = min_folder_size;
    return d;
}

// One list of disabled ids covers built-in rules, custom rules, global caches and the
// "cachedir-tag" check. Ids are compared exactly, and an id used in several of these groups is
// switched off in all of them. Built-in rules come before the custom ones.
CleanOptions Config::clean_options() const {
    CleanOptions o;
    for (CleanRule& r : default_rules())
        if (!contains(cleaner_disabled, r.id)) o.rules.push_back(std::move(r));
    for (const CleanRule& r : custom_rules)
        if (!contains(cleaner_disabled, r.id)) o.rules.push_back(r);
    for (GlobalCache& g : default_global_caches())
        if (!contains(cleaner_disabled, g.id)) o.caches.push_back(std::move(g));
    o.risk = protection;
    o.git_check = git_check;
    o.cachedir_tag = !contains(cleaner_disabled, "cachedir-tag");
    o.scan_excludes = excludes;
    return o;
}

// None when HOME is unset or not absolute. The locations are looked up anew at each call, and
// SysOptions::make leaves out the disabled targets.
std::optional<SysOptions> Config::system_options() const {
    auto paths = SysPaths::detect();
    if (!paths) return std::nullopt;
    return SysOptions::make(*paths, temp_days, installer_days, system_disabled);
}

// Splits the text into a leading number and a unit. "1.5 GiB" gives 1.5 and "gib", which is cut to
// "gi", so the result is 1.5 * 1073741824 = 1610612736. "10 MB" uses powers of 1000 and gives
// 10000000; a number without a unit is bytes.
Result<uint64_t, ConfigError> parse_size(std::string_view text) {
    std::string_view t = trim_white_space(text);
    size_t n = 0;
    while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == '.')) ++n;
    // Signs are not collected, so "-5" passes an empty number here.
    auto number = parse_decimal(t.substr(0, n));
    if (!number) return Err{ConfigError{fmt::format("invalid size: {}", t), std::nullopt}};
    std::string unit = lower_ascii(trim_white_space(t.substr(n)));
    double multiplier = 1;
    if (!unit.empty()) {
        // Drops one trailing "b", so "k" and "kb" mean the same and a plain "B" becomes the empty
        // unit, factor 1. The check for an empty unit around it is needed because back() on an
        // empty string is undefined.
        if (unit.back() == 'b') unit.pop_back();
        static constexpr std::pair<std::string_view, double> UNITS[] = {
            {"", 1.0},
            {"k", 1e3},
            {"m", 1e6},
            {"g", 1e9},
            {"t", 1e12},
            {"ki", 1024.0},
            {"mi", 1048576.0},
            {"gi", 1073741824.0},
            {"ti", 1099511627776.0},
        };
        auto it = std::find_if(std::begin(UNITS), std::end(UNITS), [&](const auto& u) { return u.first == unit; });
        if (it == std::end(UNITS)) return Err{ConfigError{fmt::format("unknown unit in size: {}", t), std::nullopt}};
        multiplier = it->second;
    }
    // Computed as a double, so values above 2^53 may be rounded. "20000000 TB" is 2e19, beyond the
    // 64-bit range, and becomes the largest uint64_t instead of an undefined conversion.
    double bytes = *number * multiplier;
    // 2^64 exactly; the product is never negative and never NaN.
    if (!(bytes < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
    // The fraction is cut off, not rounded: "0.5 KB" is 500, but "0.9" is 0.
    return static_cast<uint64_t>(bytes);
}

std::string_view config_template() { return TEMPLATE; }

}  // namespace qorv
