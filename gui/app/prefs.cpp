#include "gui/app/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <toml++/toml.h>

#include <sstream>
#include <utility>
#include <vector>

#include "core/fs.h"
#include "core/text.h"

namespace qorv {
namespace {

constexpr std::string_view HEADER = "# Qorvane: Einstellungen der Oberfläche (von der App geschrieben)";
constexpr std::string_view FILE_NAME = "gui.toml";

std::string_view strip_quotes(std::string_view s) {
    while (s.starts_with('"')) s.remove_prefix(1);
    while (s.ends_with('"')) s.remove_suffix(1);
    return s;
}

// The text of a string value as toml++ writes it: quoted, with escapes, so no value can end its line.
std::string toml_string(const std::string& value) {
    std::ostringstream out;
    // Basic strings only: a literal or multi-line string could not hold every value on one line.
    out << toml::toml_formatter{toml::value<std::string>(value), toml::format_flags::allow_unicode_strings};
    return out.str();
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text of a value written as one escaped string (as to_text writes it); none when the value is not
// exactly one such string. The file is read line by line, never by a TOML reader, whose recursion a
// hostile file could drive off the stack before any window shows.
std::optional<std::string> basic_string(std::string_view v) {
    if (v.size() < 2 || !v.starts_with('"') || !v.ends_with('"')) return std::nullopt;
    v = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '"') return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == v.size()) return std::nullopt;
        switch (v[i]) {
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case 'e': out += '\x1b'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'u':
            case 'U': {
                const size_t digits = v[i] == 'u' ? 4 : 8;
                if (v.size() - i - 1 < digits) return std::nullopt;
                char32_t cp = 0;
                for (char d : v.substr(i + 1, digits)) {
                    const int x = d >= '0' && d <= '9' ? d - '0'
                                  : d >= 'a' && d <= 'f' ? d - 'a' + 10
                                  : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                         : -1;
                    if (x < 0) return std::nullopt;
                    cp = cp * 16 + static_cast<char32_t>(x);
                }
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
                append_utf8(out, cp);
                i += digits;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

void apply(Prefs& p, std::string_view key, std::string_view value) {
    if (key == "language") {
        if (!value.empty()) p.language = std::string(value);
    } else if (key == "appearance") {
        p.appearance = value == "dark" ? Appearance::Dark : value == "light" ? Appearance::Light : Appearance::System;
    } else if (key == "developer") {
        p.developer = value == "true";
    } else if (key == "desktop_dark") {
        p.desktop_dark = value == "true";
    }
}

}  // namespace

std::string_view to_string(Appearance a) {
    switch (a) {
        case Appearance::Light: return "light";
        case Appearance::Dark: return "dark";
        case Appearance::System: break;
    }
    return "system";
}

std::optional<std::filesystem::path> Prefs::path_beside(const std::filesystem::path& config) {
    // Lexically, like the path's components: trailing slashes belong to the last component.
    std::string_view s = config.native();
    while (s.size() > 1 && s.ends_with('/')) s.remove_suffix(1);
    if (s.empty() || s == "/") return std::nullopt;
    size_t slash = s.rfind('/');
    if (slash == std::string_view::npos) return std::filesystem::path(FILE_NAME);
    std::string_view parent = s.substr(0, slash);
    while (parent.size() > 1 && parent.ends_with('/')) parent.remove_suffix(1);
    if (parent.empty()) parent = "/";
    return std::filesystem::path(parent) / FILE_NAME;
}

Prefs Prefs::parse(std::string_view text) {
    Prefs p;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view value = trim_white_space(line.substr(eq + 1));
        // A value as to_text escapes it reads back exactly; anything else loses its outer quotes.
        if (auto decoded = basic_string(value)) apply(p, trim_white_space(line.substr(0, eq)), *decoded);
        else apply(p, trim_white_space(line.substr(0, eq)), strip_quotes(value));
    }
    return p;
}

Prefs Prefs::load_from(const std::filesystem::path& file, std::ostream* err) {
    // A FIFO or a device in its place must not hang the start or fill the memory.
    auto text = read_regular_file(file.string(), ReadOptions{MAX_BYTES, true});
    if (!text) {
        if (err && !text.error().missing()) *err << "settings: " << file.string() << ": " << text.error().text() << '\n';
        return Prefs{};
    }
    if (!is_utf8(*text)) return Prefs{};
    return parse(*text);
}

std::string Prefs::to_text() const {
    std::string t(HEADER);
    t += '\n';
    if (language) t += "language = " + toml_string(*language) + "\n";
    t += "appearance = \"" + std::string(to_string(appearance)) + "\"\n";
    t += developer ? "developer = true\n" : "developer = false\n";
    if (desktop_dark) t += "desktop_dark = true\n";
    return t;
}

std::optional<std::string> Prefs::save_to(const std::filesystem::path& file) const {
    const std::string path = file.string();
    struct stat st{};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return os_error_text(errno);
    // Only a plain file of its own, which the user may write, is replaced by a new one. A link, a file
    // with other names, or one the user may not write is written where it is, as any editor would:
    // the link, the owner and the other names stay, and a read-only file refuses.
    const bool replace = !exists || (S_ISREG(st.st_mode) && st.st_nlink == 1 && ::access(path.c_str(), W_OK) == 0);
    if (replace) {
        std::error_code ec;
        if (std::filesystem::path folder = file.parent_path(); !folder.empty()) {
            std::filesystem::create_directories(folder, ec);
            if (ec) return os_error_text(ec.value());
        }
        if (auto done = replace_file_atomically(path, to_text()); !done) return os_error_text(done.error().code);
        return std::nullopt;
    }
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return os_error_text(errno);
    if (::fstat(fd.get(), &st) != 0) return os_error_text(errno);
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
    if (::ftruncate(fd.get(), 0) != 0 || !write_all(fd.get(), to_text()) || ::fsync(fd.get()) != 0)
        return os_error_text(errno);
    if (::close(fd.release()) != 0) return os_error_text(errno);
    return std::nullopt;
}

}  // namespace qorv
