// Text helpers shared by the engine: UTF-8 checks and lossy decoding, quoted forms for messages,
// and the wording of operating-system errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view bytes);

// One unit of UTF-8 at s[i] (i < s.size()): a well-formed sequence gives its code point and length; an
// invalid one gives no code point and the length of the maximal invalid subpart (what one U+FFFD replaces).
struct Utf8Unit {
    std::optional<char32_t> cp;
    size_t len;
};
Utf8Unit utf8_at(std::string_view s, size_t i);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);
// The text without leading and trailing White_Space; invalid UTF-8 counts as text, not space.
std::string_view trim_white_space(std::string_view s);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD. Cost: one pass.
std::string utf8_lossy(std::string_view bytes);

// The text in double quotes as messages quote names, with backslash escapes for '"', '\\' and control characters
// ("\n", "\t", "\r", "\0", else "\u{1b}"). Invalid UTF-8 becomes U+FFFD, or with Escape each of its
// bytes "\xff" (the form paths take, so the exact bytes stay visible).
enum class InvalidUtf8 : uint8_t { Replace, Escape };
std::string debug_quoted(std::string_view text, InvalidUtf8 invalid = InvalidUtf8::Replace);

// UTF-8 text made to stay on one line and to read as what it is: control characters, the line and
// paragraph separators and the bidirectional controls (which could make "\u{202e}gpj.exe" read as
// "exe.jpg") become visible escapes ("\n", "\t", "\r", "\0", else "\u{1b}"); everything else is kept.
std::string one_line(std::string_view text);
// A name or path as the window shows it: its bytes decoded with utf8_lossy, then one_line.
std::string shown_name(std::string_view raw);

// The system's message for an errno value in the C locale, then " (os error N)":
// ENOENT gives "No such file or directory (os error 2)".
std::string os_error_text(int err);

// A-Z as a-z, every other byte as it is (UTF-8 sequences stay intact).
constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lower_ascii(std::string_view s);

// ASCII-only case folding compare: equal length and equal bytes once A-Z are taken as a-z.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// The bytes as lower-case hex digits, "-" for none: a field of a line-based file that any bytes fit in.
std::string hex_bytes(std::string_view bytes);
// The bytes hex_bytes wrote; false (out undefined) for any other text.
bool unhex_bytes(std::string_view text, std::string& out);

// A decimal number of digits only (no sign, no spaces); false for anything else.
bool parse_decimal(std::string_view text, uint64_t& out);

// The parts of a line between single spaces, empty parts kept.
std::vector<std::string_view> split_words(std::string_view line);

}  // namespace qorv
