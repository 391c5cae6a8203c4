/*
 * Works on text as raw bytes that may not be valid UTF-8: it checks, trims, repairs, quotes and
 * escapes such text, and converts small values to and from their text form. The UTF-8 functions
 * walk a string by index and rest on one scanner, which returns a positive length for a valid
 * sequence and a negative one for invalid bytes. That result is never zero, so each walk moves
 * forward. Decoding happens only after the scanner has accepted a sequence. The functions that
 * return views point into the caller's bytes, which must outlive them.
 */
#include "core/text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <fmt/format.h>

namespace qorv {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or the length of the maximal invalid
// subpart to replace (as a negative number).
int sequence_at(std::string_view s, size_t i) {
    // Reads s[i] unchecked, so callers must pass i below s.size().
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    int len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // After E0 a smaller second byte would be an overlong form; after ED a larger one would
        // encode a surrogate (U+D800 to U+DFFF).
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        // The same for four bytes: F0 needs at least 90 to avoid an overlong form, and F4 at most
        // 8F to stay within U+10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything above F4 cannot start a sequence and is
        // replaced alone.
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        if (i + k >= s.size()) return -k;
        unsigned char cc = b(i + k);
        bool ok = k == 1 ? (cc >= lo && cc <= hi) : (cc >= 0x80 && cc <= 0xBF);
        // The byte that failed is not counted, so the caller looks at it again as a possible
        // start: E2 41 gives -1, and the 'A' survives.
        if (!ok) return -k;
    }
    return len;
}

// Takes only a positive len from sequence_at, since it checks nothing itself. The mask keeps the
// lead byte's payload bits and each further byte adds six: E2 82 AC goes 0x2, 0x82, 0x20AC.
uint32_t decode(std::string_view s, size_t i, int len) {
    auto c = static_cast<unsigned char>(s[i]);
    if (len == 1) return c;
    uint32_t cp = c & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

locale_t c_locale() {
    // A constant handle, created once; strerror_l needs one and "C" cannot fail.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

Utf8Unit utf8_at(std::string_view s, size_t i) {
    int n = sequence_at(s, i);
    if (n < 0) return {std::nullopt, static_cast<size_t>(-n)};
    return {decode(s, i, n), static_cast<size_t>(n)};
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Here begin == s.size() means that no text has been seen yet, and end follows the last unit that
// is not white space. For "  a b " they finish at 2 and 5, so the inner space stays. Invalid bytes
// count as text and are kept.
std::string_view trim_white_space(std::string_view s) {
    size_t begin = s.size(), end = 0;
    for (size_t i = 0; i < s.size();) {
        const Utf8Unit u = utf8_at(s, i);
        if (!u.cp || !is_white_space(*u.cp)) {
            if (begin == s.size()) begin = i;
            end = i + u.len;
        }
        i += u.len;
    }
    return begin == s.size() ? std::string_view() : s.substr(begin, end - begin);
}

bool is_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        int n = sequence_at(bytes, i);
        if (n < 0) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        int n = sequence_at(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<size_t>(n)));
            i += static_cast<size_t>(n);
        } else {
            // U+FFFD in UTF-8, once per invalid run rather than per byte; it takes three bytes, so
            // the output can outgrow the reserve.
            out.append("\xEF\xBF\xBD");
            i += static_cast<size_t>(-n);
        }
    }
    return out;
}

std::string debug_quoted(std::string_view text, InvalidUtf8 invalid) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        int n = sequence_at(text, i);
        if (n < 0) {
            // Escape writes every byte of the invalid run as \xNN; otherwise the whole run becomes
            // a single U+FFFD, added at k == 0.
            for (int k = 0; k < -n; ++k) {
                if (invalid == InvalidUtf8::Escape)
                    out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i + static_cast<size_t>(k)]));
                else if (k == 0)
                    out += "\xEF\xBF\xBD";
            }
            i += static_cast<size_t>(-n);
            continue;
        }
        uint32_t cp = decode(text, i, n);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
                    out += fmt::format("\\u{{{:x}}}", cp);
                else
                    out.append(text, i, static_cast<size_t>(n));
        }
        i += static_cast<size_t>(n);
    }
    out += '"';
    return out;
}

namespace {

bool escaped_when_shown(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||  // controls, separators
           cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);  // bidirectional marks, embeddings, overrides and isolates
}

}  // namespace

// Backslashes pass through unescaped, so the result is for display and cannot be turned back into
// the input. Invalid bytes are copied as they are.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += text[i++];
            continue;
        }
        const Utf8Unit u = utf8_at(text, i);
        if (!u.cp || !escaped_when_shown(*u.cp)) {
            out.append(text, i, u.len);
        } else {
            switch (*u.cp) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case 0: out += "\\0"; break;
                default: out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(*u.cp));
            }
        }
        i += u.len;
    }
    return out;
}

// The repair must come first, because one_line would let invalid bytes through.
std::string shown_name(std::string_view raw) { return one_line(utf8_lossy(raw)); }

// The "C" locale keeps the message the same whatever locale the process has set.
std::string os_error_text(int err) {
    const char* text = c_locale() ? strerror_l(err, c_locale()) : nullptr;
    return fmt::format("{} (os error {})", text ? text : "Unknown error", err);
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

std::string hex_bytes(std::string_view bytes) {
    // Empty input gets a visible mark, which unhex_bytes reads back as empty.
    if (bytes.empty()) return "-";
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

// Accepts lower-case digits only, as hex_bytes writes them. On a bad digit, out keeps the bytes
// decoded before it, so use it only after true.
bool unhex_bytes(std::string_view text, std::string& out) {
    out.clear();
    if (text == "-") return true;
    if (text.size() % 2) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int a = digit(text[i]), b = digit(text[i + 1]);
        if (a < 0 || b < 0) return false;
        out += static_cast<char>(a * 16 + b);
    }
    return true;
}

bool parse_decimal(std::string_view text, uint64_t& out) {
    // Rejects the signs and leading spaces that strtoull would accept; out is left untouched on
    // false.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    // The copy supplies the terminating null that a view need not have.
    out = std::strtoull(std::string(text).c_str(), nullptr, 10);
    return true;
}

// Each single space separates, so "a  b" gives an empty word in the middle, while one trailing
// space adds none because the loop ends on an empty rest.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> out;
    while (!line.empty()) {
        const size_t end = line.find(' ');
        out.push_back(line.substr(0, end));
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace qorv
