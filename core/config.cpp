#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"

namespace qorv {
namespace {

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

// ---- Number texts --------------------------------------------------------------------------

// Shortest decimal that reads back to the same double, never with an exponent: 2.0 -> "2",
// 1e20 -> "100000000000000000000", NaN -> "NaN", infinity -> "inf".
std::string shortest_decimal(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    std::string_view es = sci.substr(e + 1);
    if (!es.empty() && es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
    // digits d1 d2 ... with the point after d1, shifted by exp.
    int point = 1 + exp;  // digits before the point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(point));
        out += '.';
        out += digits.substr(static_cast<size_t>(point));
    }
    return out;
}

// A float as the reader describes a value it did not expect: always with a point when finite.
std::string float_text(double v) {
    std::string s = shortest_decimal(v);
    if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
    return s;
}

// A number made of digits and at most one point ("5.", ".5"); none for "", "." or "1.2.3".
std::optional<double> parse_decimal(std::string_view num) {
    if (num.empty() || num == "." || std::count(num.begin(), num.end(), '.') > 1) return std::nullopt;
    double v = 0;
    auto res = std::from_chars(num.data(), num.data() + num.size(), v, std::chars_format::fixed);
    if (res.ec == std::errc::result_out_of_range) {
        // Only digits and a point: a whole part beyond the range overflows, a long fraction underflows.
        size_t nonzero = num.find_first_not_of("0.");
        size_t dot = num.find('.');
        return nonzero != std::string_view::npos && (dot == std::string_view::npos || nonzero < dot)
                   ? std::numeric_limits<double>::infinity()
                   : 0.0;
    }
    if (res.ec != std::errc() || res.ptr != num.data() + num.size()) return std::nullopt;
    return v;
}

// ---- The reader's error text ----------------------------------------------------------------

std::string_view line_of(std::string_view text, uint32_t line) {
    size_t start = 0;
    for (uint32_t l = 1; l < line; ++l) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    std::string_view rest = text.substr(start);
    rest = rest.substr(0, rest.find('\n'));
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    return rest;
}

// Byte offset of each character of s (UTF-8), and s.size() at the end.
std::vector<size_t> char_starts(std::string_view s) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
    out.push_back(s.size());
    return out;
}

// "TOML parse error at line L, column C", the line with a marker under the span, the reason. A long line
// is shown as an excerpt around the column, so a huge one-line document does not make a huge message.
std::string render_error(std::string_view text, const toml::source_region& at, std::string_view reason) {
    constexpr size_t EXCERPT_CHARS = 80, LEAD_CHARS = 20;
    uint32_t line = std::max<uint32_t>(at.begin.line, 1);
    uint32_t column = std::max<uint32_t>(at.begin.column, 1);
    std::string full = utf8_lossy(line_of(text, line));
    const std::vector<size_t> starts = char_starts(full);
    const size_t chars = starts.size() - 1;
    size_t first = 0, last = chars;
    if (chars > EXCERPT_CHARS) {
        if (column - 1 > LEAD_CHARS) first = std::min<size_t>(column - 1 - LEAD_CHARS, chars - EXCERPT_CHARS);
        last = first + EXCERPT_CHARS;
    }
    std::string content;
    if (first > 0) content += "\u2026";
    content.append(full, starts[first], starts[last] - starts[first]);
    if (last < chars) content += "\u2026";
    size_t remaining = last >= column - 1 ? last - (column - 1) : 0;
    size_t span = 1;
    if (at.end.line == at.begin.line && at.end.column > at.begin.column)
        span = at.end.column - at.begin.column;
    else if (at.end.line > at.begin.line)
        span = remaining;
    span = std::max<size_t>(1, std::min(span, remaining));
    const size_t indent = column - first + (first > 0 ? 1 : 0);
    std::string gutter(fmt::formatted_size("{}", line) + 1, ' ');
    return utf8_lossy(fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}|{}{}\n{}", line, column,
                                  gutter, line, content, gutter, std::string(indent, ' '), std::string(span, '^'),
                                  reason));
}

// ---- The document's records -----------------------------------------------------------------

using Strings = std::vector<std::string>;

struct Size {
    std::optional<uint64_t> bytes;  // given as an integer
    std::string text;               // given as a string
};

struct ScanSection {
    std::optional<Strings> excludes;
};
struct DupesSection {
    std::optional<Size> min_file_size, min_folder_size;
    std::optional<double> similarity;
    std::optional<Strings> ignore_names;
};
struct ProtectionSection {
    std::optional<bool> builtin;
    std::optional<Strings> paths, names, program_dirs;
};
struct RuleSection {
    std::string id;
    std::optional<std::string> label;
    Strings dirs;
    std::optional<Strings> project_files, markers;
    std::optional<bool> markers_all;
    std::optional<std::string> rebuild;
};
struct CleanerSection {
    std::optional<uint64_t> recent_days;
    std::optional<bool> git_check;
    std::optional<Strings> disabled;
    std::optional<std::vector<RuleSection>> rules;
};
struct SystemSection {
    std::optional<uint64_t> temp_days, installer_days;
    std::optional<Strings> disabled;
};
struct File {
    std::optional<ScanSection> scan;
    std::optional<DupesSection> duplicates;
    std::optional<ProtectionSection> protection;
    std::optional<CleanerSection> cleaner;
    std::optional<SystemSection> system_cleaner;
};

// Declared key orders; the error texts list them in this order.
constexpr std::string_view FILE_KEYS[] = {"scan", "duplicates", "protection", "cleaner", "system_cleaner"};
constexpr std::string_view SCAN_KEYS[] = {"excludes"};
constexpr std::string_view DUPES_KEYS[] = {"min_file_size", "min_folder_size", "similarity", "ignore_names"};
constexpr std::string_view PROTECTION_KEYS[] = {"builtin", "paths", "names", "program_dirs"};
constexpr std::string_view CLEANER_KEYS[] = {"recent_days", "git_check", "disabled", "rules"};
constexpr std::string_view RULE_KEYS[] = {"id", "label", "dirs", "project_files", "markers", "markers_all", "rebuild"};
constexpr std::string_view SYSTEM_KEYS[] = {"temp_days", "installer_days", "disabled"};

// ---- Schema layer over toml++ ----------------------------------------------------------------
// Fills the records above, rejects undeclared keys and reports the first error in document order:
// a table's entries are visited by source position (toml++ keeps them sorted by name), each
// value fully before the next, and missing required keys after the table's own entries.

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool fail(const toml::source_region& at, std::string_view reason) {
        error_ = render_error(text_, at, reason);
        return false;
    }
    std::string error() && { return std::move(error_); }

private:
    std::string_view text_;
    std::string error_;
};

std::string unexpected(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string " + debug_quoted(n.as_string()->get());
        case toml::node_type::integer: return fmt::format("integer `{}`", n.as_integer()->get());
        case toml::node_type::floating_point: return fmt::format("floating point `{}`", float_text(n.as_floating_point()->get()));
        case toml::node_type::boolean: return fmt::format("boolean `{}`", n.as_boolean()->get());
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        case toml::node_type::date: {
            std::ostringstream os;
            os << n.as_date()->get();
            return "datetime `" + os.str() + "`";
        }
        case toml::node_type::time: {
            std::ostringstream os;
            os << n.as_time()->get();
            return "datetime `" + os.str() + "`";
        }
        case toml::node_type::date_time: {
            std::ostringstream os;
            os << n.as_date_time()->get();
            return "datetime `" + os.str() + "`";
        }
        case toml::node_type::none: break;
    }
    return "unknown value";
}

bool invalid_type(Reader& r, const toml::node& n, std::string_view expected) {
    return r.fail(n.source(), fmt::format("invalid type: {}, expected {}", unexpected(n), expected));
}

std::string expected_keys(std::span<const std::string_view> keys) {
    if (keys.empty()) return "there are no fields";
    if (keys.size() == 1) return fmt::format("`{}`", keys[0]);
    if (keys.size() == 2) return fmt::format("`{}` or `{}`", keys[0], keys[1]);
    std::string out = "one of ";
    for (size_t i = 0; i < keys.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", keys[i]);
    return out;
}

bool position_before(const toml::source_position& a, const toml::source_position& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// Visits a table's entries in source order; on_field(index of the declared key, value) fills the
// record. required: indices of keys that must be given.
bool read_table(Reader& r, const toml::node& node, std::string_view record, std::span<const std::string_view> keys,
                std::span<const size_t> required, const std::function<bool(size_t, const toml::node&)>& on_field) {
    const toml::table* t = node.as_table();
    if (!t) return invalid_type(r, node, fmt::format("struct {}", record));
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    entries.reserve(t->size());
    for (auto&& [k, v] : *t) entries.emplace_back(&k, &v);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return position_before(a.first->source().begin, b.first->source().begin);
    });
    std::vector<bool> given(keys.size(), false);
    for (auto [k, v] : entries) {
        auto it = std::find(keys.begin(), keys.end(), k->str());
        if (it == keys.end())
            return r.fail(k->source(), fmt::format("unknown field `{}`, expected {}", k->str(), expected_keys(keys)));
        size_t index = static_cast<size_t>(it - keys.begin());
        given[index] = true;
        if (!on_field(index, *v)) return false;
    }
    for (size_t index : required)
        if (!given[index]) return r.fail(t->source(), fmt::format("missing field `{}`", keys[index]));
    return true;
}

bool read_u64(Reader& r, const toml::node& n, std::optional<uint64_t>& out) {
    if (const auto* i = n.as_integer()) {
        int64_t v = i->get();
        if (v < 0) return r.fail(n.source(), fmt::format("invalid value: integer `{}`, expected u64", v));
        out = static_cast<uint64_t>(v);
        return true;
    }
    return invalid_type(r, n, "u64");
}

bool read_f64(Reader& r, const toml::node& n, std::optional<double>& out) {
    if (const auto* f = n.as_floating_point()) {
        out = f->get();
        return true;
    }
    if (const auto* i = n.as_integer()) {
        out = static_cast<double>(i->get());
        return true;
    }
    return invalid_type(r, n, "f64");
}

bool read_bool(Reader& r, const toml::node& n, std::optional<bool>& out) {
    if (const auto* b = n.as_boolean()) {
        out = b->get();
        return true;
    }
    return invalid_type(r, n, "a boolean");
}

bool read_string(Reader& r, const toml::node& n, std::string& out) {
    if (const auto* s = n.as_string()) {
        out = s->get();
        return true;
    }
    return invalid_type(r, n, "a string");
}

bool read_string(Reader& r, const toml::node& n, std::optional<std::string>& out) {
    std::string s;
    if (!read_string(r, n, s)) return false;
    out = std::move(s);
    return true;
}

bool read_strings(Reader& r, const toml::node& n, Strings& out) {
    const toml::array* a = n.as_array();
    if (!a) return invalid_type(r, n, "a sequence");
    out.clear();
    out.reserve(a->size());
    for (const toml::node& e : *a) {
        std::string s;
        if (!read_string(r, e, s)) return false;
        out.push_back(std::move(s));
    }
    return true;
}

bool read_strings(Reader& r, const toml::node& n, std::optional<Strings>& out) {
    Strings s;
    if (!read_strings(r, n, s)) return false;
    out = std::move(s);
    return true;
}

bool read_size(Reader& r, const toml::node& n, std::optional<Size>& out) {
    if (const auto* i = n.as_integer(); i && i->get() >= 0) {
        out = Size{static_cast<uint64_t>(i->get()), {}};
        return true;
    }
    if (const auto* s = n.as_string()) {
        out = Size{std::nullopt, s->get()};
        return true;
    }
    return r.fail(n.source(), "data did not match any variant of untagged enum Size");
}

bool read_rule(Reader& r, const toml::node& n, RuleSection& rule) {
    static constexpr size_t required[] = {0, 2};  // id, dirs
    return read_table(r, n, "RuleSection", RULE_KEYS, required, [&](size_t key, const toml::node& v) {
        switch (key) {
            case 0: return read_string(r, v, rule.id);
            case 1: return read_string(r, v, rule.label);
            case 2: return read_strings(r, v, rule.dirs);
            case 3: return read_strings(r, v, rule.project_files);
            case 4: return read_strings(r, v, rule.markers);
            case 5: return read_bool(r, v, rule.markers_all);
            default: return read_string(r, v, rule.rebuild);
        }
    });
}

bool read_rules(Reader& r, const toml::node& n, std::optional<std::vector<RuleSection>>& out) {
    const toml::array* a = n.as_array();
    if (!a) return invalid_type(r, n, "a sequence");
    std::vector<RuleSection> rules;
    rules.reserve(a->size());
    for (const toml::node& e : *a) {
        RuleSection rule;
        if (!read_rule(r, e, rule)) return false;
        rules.push_back(std::move(rule));
    }
    out = std::move(rules);
    return true;
}

bool read_file(Reader& r, const toml::table& doc, File& f) {
    return read_table(r, doc, "File", FILE_KEYS, {}, [&](size_t key, const toml::node& v) {
        switch (key) {
            case 0: {
                ScanSection s;
                if (!read_table(r, v, "ScanSection", SCAN_KEYS, {}, [&](size_t, const toml::node& x) {
                        return read_strings(r, x, s.excludes);
                    }))
                    return false;
                f.scan = std::move(s);
                return true;
            }
            case 1: {
                DupesSection s;
                if (!read_table(r, v, "DupesSection", DUPES_KEYS, {}, [&](size_t k, const toml::node& x) {
                        switch (k) {
                            case 0: return read_size(r, x, s.min_file_size);
                            case 1: return read_size(r, x, s.min_folder_size);
                            case 2: return read_f64(r, x, s.similarity);
                            default: return read_strings(r, x, s.ignore_names);
                        }
                    }))
                    return false;
                f.duplicates = std::move(s);
                return true;
            }
            case 2: {
                ProtectionSection s;
                if (!read_table(r, v, "ProtectionSection", PROTECTION_KEYS, {}, [&](size_t k, const toml::node& x) {
                        switch (k) {
                            case 0: return read_bool(r, x, s.builtin);
                            case 1: return read_strings(r, x, s.paths);
                            case 2: return read_strings(r, x, s.names);
                            default: return read_strings(r, x, s.program_dirs);
                        }
                    }))
                    return false;
                f.protection = std::move(s);
                return true;
            }
            case 3: {
                CleanerSection s;
                if (!read_table(r, v, "CleanerSection", CLEANER_KEYS, {}, [&](size_t k, const toml::node& x) {
                        switch (k) {
                            case 0: return read_u64(r, x, s.recent_days);
                            case 1: return read_bool(r, x, s.git_check);
                            case 2: return read_strings(r, x, s.disabled);
                            default: return read_rules(r, x, s.rules);
                        }
                    }))
                    return false;
                f.cleaner = std::move(s);
                return true;
            }
            default: {
                SystemSection s;
                if (!read_table(r, v, "SystemSection", SYSTEM_KEYS, {}, [&](size_t k, const toml::node& x) {
                        switch (k) {
                            case 0: return read_u64(r, x, s.temp_days);
                            case 1: return read_u64(r, x, s.installer_days);
                            default: return read_strings(r, x, s.disabled);
                        }
                    }))
                    return false;
                f.system_cleaner = std::move(s);
                return true;
            }
        }
    });
}

// ---- File system --------------------------------------------------------------------------

// The path without its last component, as a folder to create; none when there is none ("", "/").
std::optional<std::string> parent_of(std::string_view path) {
    auto comps = path_components(path);
    if (comps.empty() || (comps.size() == 1 && comps[0] == "/")) return std::nullopt;
    std::string_view parent = path.substr(0, static_cast<size_t>(comps.back().data() - path.data()));
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent);
}

// mkdir -p with 0777 less the umask; existing folders are fine. Returns 0 or an errno value.
int make_dirs(const std::string& dir) {
    if (dir.empty()) return 0;
    if (mkdir(dir.c_str(), 0777) == 0) return 0;
    int err = errno;
    if (err == ENOENT) {
        if (auto parent = parent_of(dir); parent && *parent != dir) {
            if (int e = make_dirs(*parent)) return e;
            if (mkdir(dir.c_str(), 0777) == 0) return 0;
            err = errno;
        }
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return err;
}

std::string expand_home(const std::string& entry) {
    if (entry.size() >= 2 && entry[0] == '~' && (entry[1] == '/' || entry[1] == '\\')) {
        if (auto home = env_var("HOME")) return join_path(*home, std::string_view(entry).substr(2));
    }
    return entry;
}

bool contains(const Strings& list, std::string_view id) { return std::find(list.begin(), list.end(), id) != list.end(); }

}  // namespace

std::string ConfigError::display() const {
    return path ? fmt::format("{}: {}", utf8_lossy(*path), message) : message;
}

Config::Config() {
    DupeOptions d = DupeOptions::defaults();
    ignore_names = std::move(d.ignore_names);
    protection = std::move(d.rules);
    min_folder_size = d.min_folder_size;
}

std::optional<std::string> Config::path() {
    if (auto explicit_path = env_var("QORV_CONFIG")) return explicit_path;
    auto home = home_dir();
    if (!home) return std::nullopt;
    auto xdg = env_var("XDG_CONFIG_HOME");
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
    toml::table doc;
    try {
        doc = toml::parse(text);
    } catch (const toml::parse_error& e) {
        return Err{ConfigError{render_error(text, e.source(), e.description()), std::nullopt}};
    }
    File file;
    Reader reader(text);
    if (!read_file(reader, doc, file)) return Err{ConfigError{std::move(reader).error(), std::nullopt}};

    Config c;
    if (file.scan && file.scan->excludes) c.excludes = *file.scan->excludes;
    if (const auto& d = file.duplicates) {
        auto size = [](const Size& s, std::string_view key) -> Result<uint64_t, std::string> {
            if (s.bytes) return *s.bytes;
            auto bytes = parse_size(s.text);
            if (!bytes) return Err{fmt::format("{}: {}", key, bytes.error())};
            return bytes;
        };
        if (d->min_file_size) {
            auto v = size(*d->min_file_size, "min_file_size");
            if (!v) return Err{ConfigError{std::move(v).error(), std::nullopt}};
            c.min_file_size = *v;
        }
        if (d->min_folder_size) {
            auto v = size(*d->min_folder_size, "min_folder_size");
            if (!v) return Err{ConfigError{std::move(v).error(), std::nullopt}};
            c.min_folder_size = *v;
        }
        if (d->similarity) {
            double s = *d->similarity;
            if (!(s >= 0.5 && s <= 1.0))
                return Err{ConfigError{
                    fmt::format("similarity must be between 0.5 and 1.0, got {}", shortest_decimal(s)), std::nullopt}};
            c.similarity = s;
        }
        if (d->ignore_names) c.ignore_names = *d->ignore_names;
    }
    if (const auto& p = file.protection) {
        if (p->builtin == false) {
            c.protection.paths.clear();
            c.protection.names.clear();
            c.protection.program_dirs.clear();
        }
        if (p->paths)
            for (const std::string& e : *p->paths) c.protection.paths.push_back(expand_home(e));
        if (p->names) c.protection.names.insert(c.protection.names.end(), p->names->begin(), p->names->end());
        if (p->program_dirs)
            c.protection.program_dirs.insert(c.protection.program_dirs.end(), p->program_dirs->begin(),
                                             p->program_dirs->end());
    }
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
    if (file.cleaner && file.cleaner->rules) {
        for (RuleSection& r : *file.cleaner->rules) {
            bool has_content = (r.project_files && !r.project_files->empty()) || (r.markers && !r.markers->empty());
            if (r.dirs.empty() || !has_content)
                return Err{ConfigError{
                    fmt::format("cleaner rule {}: needs `dirs` and `project_files` or `markers`", debug_quoted(r.id)),
                    std::nullopt}};
            CleanRule rule;
            rule.label = r.label.value_or(r.id);
            rule.id = std::move(r.id);
            rule.dirs = std::move(r.dirs);
            rule.project_files = r.project_files.value_or(Strings{});
            rule.markers = r.markers.value_or(Strings{});
            rule.rebuild = std::move(r.rebuild);
            rule.markers_all = r.markers_all.value_or(false);
            c.custom_rules.push_back(std::move(rule));
        }
    }
    return c;
}

Result<std::string, std::string> Config::create_template() {
    auto p = path();
    if (!p) return Err{std::string("no configuration directory on this system")};
    struct stat st {};
    if (stat(p->c_str(), &st) == 0) return *p;
    if (auto parent = parent_of(*p))
        if (int err = make_dirs(*parent)) return Err{os_error_text(err)};
    // O_EXCL: a file that appeared since the check above (or a dangling link) is left alone.
    int fd = open(p->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return *p;
        return Err{os_error_text(errno)};
    }
    bool written = write_all(fd, TEMPLATE);
    int err = errno;
    if (close(fd) != 0 && written) {
        written = false;
        err = errno;
    }
    if (!written) {
        // A half-written template would be kept forever and parsed as the user's file.
        unlink(p->c_str());
        return Err{os_error_text(err)};
    }
    return *p;
}

DupeOptions Config::dupe_options() const {
    DupeOptions d = DupeOptions::defaults();
    d.ignore_names = ignore_names;
    d.rules = protection;
    d.min_folder_size = min_folder_size;
    return d;
}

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
    return o;
}

std::optional<SysOptions> Config::system_options() const {
    auto paths = SysPaths::detect();
    if (!paths) return std::nullopt;
    return SysOptions::make(*paths, temp_days, installer_days, system_disabled);
}

Result<uint64_t, std::string> parse_size(std::string_view text) {
    std::string_view t = trim_white_space(text);
    size_t n = 0;
    while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == '.')) ++n;
    auto number = parse_decimal(t.substr(0, n));
    if (!number) return Err{fmt::format("invalid size: {}", t)};
    std::string unit(trim_white_space(t.substr(n)));
    for (char& ch : unit)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    double multiplier = 1;
    if (!unit.empty()) {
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
        if (it == std::end(UNITS)) return Err{fmt::format("unknown unit in size: {}", t)};
        multiplier = it->second;
    }
    double bytes = *number * multiplier;
    // 2^64 exactly; the product is never negative and never NaN.
    if (!(bytes < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(bytes);
}

std::string_view config_template() { return TEMPLATE; }

}  // namespace qorv
