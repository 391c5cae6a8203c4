#include "core/actions.h"

#include <gio/gio.h>
#include <locale.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qorv {
namespace {

// Error texts stay English whatever locale the application runs in.
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

void append_format(std::string& out, const char* format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0 when the bytes there are not one.
size_t utf8_sequence(std::string_view s, size_t i, uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void append_quoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t len = utf8_sequence(s, i, cp);
        if (len == 0) {
            append_format(out, "\\x%02x", static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
                    append_format(out, "\\u{%x}", cp);
                else
                    out.append(s.substr(i, len));
        }
        i += len;
    }
    out.push_back('"');
}

}  // namespace

std::string os_error_text(int err) {
    const locale_t loc = c_locale();
    const char* text = loc != static_cast<locale_t>(nullptr) ? strerror_l(err, loc) : strerrordesc_np(err);
    return std::string(text != nullptr ? text : "Unknown error") + " (os error " + std::to_string(err) + ")";
}

ActionError ActionError::from_errno(std::string path, int err) {
    return ActionError{std::move(path), error_kind_from_errno(err), os_error_text(err)};
}

std::string debug_string(const ActionError& e) {
    std::string out = "ActionError { path: ";
    append_quoted(out, e.path);
    out += ", kind: ";
    out += debug_name(e.kind);
    out += ", detail: ";
    append_quoted(out, e.detail);
    out += " }";
    return out;
}

std::string debug_string(const Result<Ok, ActionError>& r) {
    return r.ok() ? std::string("Ok(())") : "Err(" + debug_string(r.error()) + ")";
}

Result<Ok, ActionError> move_to_trash(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // A C string would silently name a shorter path: refuse instead of trashing something else.
        if (path.find('\0') != std::string::npos)
            return Err{ActionError{path, ErrorKind::Other, "file name contained an unexpected NUL byte"}};

        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            const int err = errno;  // before the path copy can touch it
            return Err{ActionError::from_errno(path, err)};
        }

        GFile* file = g_file_new_for_path(path.c_str());
        GError* error = nullptr;
        const gboolean moved = g_file_trash(file, nullptr, &error);
        g_object_unref(file);
        if (!moved) {
            std::string detail = "Error during a `trash` operation: ";
            detail += error != nullptr && error->message != nullptr ? error->message : "unknown error";
            if (error != nullptr) g_error_free(error);
            return Err{ActionError{path, ErrorKind::Other, std::move(detail)}};
        }
    }
    return Ok{};
}

}  // namespace qorv
