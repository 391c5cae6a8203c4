#include "gui/app/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/text.h"

namespace qorv {
namespace {

constexpr std::string_view HEADER = "# Qorvane: Einstellungen der Oberfläche (von der App geschrieben)";
constexpr std::string_view FILE_NAME = "gui.toml";

// Decodes one code point of UTF-8 at s[i] (for trimming text already checked); nullopt when invalid.
std::optional<char32_t> decode(std::string_view s, size_t i, size_t& len) {
    auto c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    if (c < 0x80) {
        len = 1;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return std::nullopt;
    }
    if (i + len > s.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t MIN_FOR_LEN[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN_FOR_LEN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

// The Unicode White_Space property.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// s must be valid UTF-8.
std::string_view trim(std::string_view s) {
    size_t len = 0;
    while (!s.empty()) {
        std::optional<char32_t> c = decode(s, 0, len);
        if (!c || !is_space(*c)) break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::optional<char32_t> c = decode(s, start, len);
        if (!c || !is_space(*c)) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

std::string_view strip_quotes(std::string_view s) {
    while (s.starts_with('"')) s.remove_prefix(1);
    while (s.ends_with('"')) s.remove_suffix(1);
    return s;
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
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
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = strip_quotes(trim(line.substr(eq + 1)));
        if (key == "language") {
            if (!value.empty()) p.language = std::string(value);
        } else if (key == "appearance") {
            p.appearance = value == "dark" ? Appearance::Dark : value == "light" ? Appearance::Light
                                                                                  : Appearance::System;
        } else if (key == "developer") {
            p.developer = value == "true";
        }
    }
    return p;
}

Prefs Prefs::load_from(const std::filesystem::path& file) {
    std::optional<std::string> text = read_file(file);
    if (!text || !is_utf8(*text)) return Prefs{};
    return parse(*text);
}

std::string Prefs::to_text() const {
    std::string t(HEADER);
    t += '\n';
    if (language) t += "language = \"" + *language + "\"\n";
    t += "appearance = \"" + std::string(to_string(appearance)) + "\"\n";
    t += developer ? "developer = true\n" : "developer = false\n";
    return t;
}

std::optional<std::string> Prefs::save_to(const std::filesystem::path& file) const {
    std::error_code ec;
    std::filesystem::path target = file;
    // A linked preferences file (kept in a dotfiles folder, say) is replaced where it really lives.
    if (std::filesystem::is_symlink(target, ec)) {
        std::filesystem::path real = std::filesystem::canonical(target, ec);
        if (!ec) target = real;
    }
    std::filesystem::path folder = target.parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec) return os_error_text(ec.value());
    }

    std::filesystem::path tmp = target;
    tmp += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return os_error_text(errno);
    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return os_error_text(err);
    };
    // Replacing must not change who may read the file.
    struct stat old{};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        return fail(errno);
    if (!write_all(fd, to_text()) || ::fsync(fd) != 0) return fail(errno);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return fail(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
    return std::nullopt;
}

}  // namespace qorv
