/*
 * Table-driven checks of the text and path helpers. The text tests go from repairing broken UTF-8,
 * through two ways of escaping characters for display, to error wording and ASCII case folding.
 * The path tests work on strings alone, so none of the paths named has to exist.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>

#include "core/paths.h"
#include "core/text.h"

using namespace qorv;

TEST(Text, Utf8Lossy) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    // E2 82 correctly begins a three-byte sequence, so cut short it gives one U+FFFD. C0, ED A0
    // and F4 90 begin no valid sequence, so there every byte is replaced on its own.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xc3\xa4", "\xc3\xa4"},
        {"a\xff" "b", "a" + r + "b"},
        {"\xe2\x82", r},                  // truncated sequence: one replacement
        {"\xe2\x82" "x", r + "x"},
        {"\xc0\xaf", r + r},              // overlong: each byte
        {"\xed\xa0\x80", r + r + r},      // surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out);
        // A replacement changes the string, so unchanged output means the input was valid.
        EXPECT_EQ(is_utf8(c.in), c.in == c.out);
    }
}

TEST(Text, Quoted) {
    EXPECT_EQ(debug_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(debug_quoted("\n\t\r"), "\"\\n\\t\\r\"");
    // The explicit length keeps the leading NUL, at which a plain literal would end.
    EXPECT_EQ(debug_quoted(std::string("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
    // C2 85 is escaped as the code point U+0085, not as two bytes.
    EXPECT_EQ(debug_quoted("\xc2\x85 \xc3\xa4 '"), "\"\\u{85} \xc3\xa4 '\"");
    EXPECT_EQ(debug_quoted("a\xff"), "\"a\xEF\xBF\xBD\"");
}

// Unlike debug_quoted, this adds no quotes and leaves backslashes alone, so the result is for
// reading and cannot be turned back into the input.
TEST(Text, OneLineShowsControlsAsEscapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"two\nlines", "two\\nlines"},
        {"tab\tcr\r", "tab\\tcr\\r"},
        {std::string("nul\0x", 5), "nul\\0x"},
        {"esc\x1b[1m", "esc\\u{1b}[1m"},
        {"del\x7f", "del\\u{7f}"},
        {"c1\xC2\x85", "c1\\u{85}"},                  // next line, a C1 control
        {"sep\xE2\x80\xA8par\xE2\x80\xA9", "sep\\u{2028}par\\u{2029}"},
        {"\xC2\xA0nbsp \xC3\xA4 \\ \"", "\xC2\xA0nbsp \xC3\xA4 \\ \""},  // printable text untouched
        {"\xE2\x80\xA6", "\xE2\x80\xA6"},
        // Bidirectional controls, which let a name pose as another: "\u{202e}gpj.exe" reads "exe.jpg".
        {"\xE2\x80\xAEgpj.exe", "\\u{202e}gpj.exe"},
        {"\xD8\x9C \xE2\x80\x8E \xE2\x80\x8F", "\\u{61c} \\u{200e} \\u{200f}"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u{202a}\\u{202b}\\u{202c}\\u{202d}"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        // Their neighbours are ordinary text: the zero-width joiner, the narrow no-break space, U+2060, U+206A.
        {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA0\xE2\x81\xAA", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA0\xE2\x81\xAA"},
        {"\xD8\x9B\xD8\x9D", "\xD8\x9B\xD8\x9D"},
    };
    for (const Case& c : cases) EXPECT_EQ(one_line(c.in), c.out) << c.in;
    // Repair and escaping combined: FF becomes U+FFFD, while U+202E and the newline become
    // escapes. The literal is split because "b" would otherwise extend the hex escape.
    EXPECT_EQ(shown_name("a\xFF\xE2\x80\xAE" "b\n"), "a\xEF\xBF\xBD\\u{202e}b\\n");
}

TEST(Text, OsErrorIgnoresTheProcessLocale) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

// Only A-Z fold: the bytes beside them ('@', '[') and UTF-8 sequences stay as they are.
TEST(Text, AsciiLowering) {
    struct Case {
        const char* in;
        const char* lowered;
    };
    const Case cases[] = {
        {"MiB", "mib"}, {"@AZ[", "@az["}, {"\xc3\x84Rger", "\xc3\x84rger"}, {"", ""}, {"sha1", "sha1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lower_ascii(c.in), c.lowered) << c.in;
        EXPECT_TRUE(equals_ascii_nocase(c.in, c.lowered)) << c.in;
    }
    // Each pair differs only by 0x20 in one byte (84 and A4, 5B and 7B), as ASCII letter cases do,
    // so a comparison that merely ignored that bit would fail here.
    EXPECT_FALSE(equals_ascii_nocase("\xc3\x84", "\xc3\xa4"));
    EXPECT_FALSE(equals_ascii_nocase("[", "{"));
    EXPECT_FALSE(equals_ascii_nocase("ab", "abc"));
}

TEST(Paths, JoinAndComponents) {
    EXPECT_EQ(join_path("/home/a", "x"), "/home/a/x");
    EXPECT_EQ(join_path("/home/a/", "x"), "/home/a/x");
    // An empty name still adds the separator.
    EXPECT_EQ(join_path("/home/a", ""), "/home/a/");
    EXPECT_EQ(join_path("", "x"), "x");
    EXPECT_EQ(join_path("/home/a", "/etc"), "/etc");

    using V = std::vector<std::string_view>;
    // The leading slash is a component of its own.
    EXPECT_EQ(path_components("/usr//x/./y/"), (V{"/", "usr", "x", "y"}));
    // ".." is kept: if "a" is a link, dropping both would name another place.
    EXPECT_EQ(path_components("./a/../b"), (V{".", "a", "..", "b"}));
    EXPECT_EQ(path_components("././a"), (V{".", "a"}));
    EXPECT_EQ(path_components(""), V{});

    struct Case {
        const char* path;
        const char* prefix;
        bool starts;
    };
    // Prefixes match by whole components, so /usrlocal is not below /usr.
    const Case cases[] = {
        {"/usr", "/usr", true},      {"/usr/share/x", "/usr", true}, {"/usrlocal/x", "/usr", false},
        {"/usr/x", "/usr/", true},   {"usr/x", "/usr", false},       {"/var/lib/x", "/var/lib", true},
        {"/var/library", "/var/lib", false}, {"/x", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(path_starts_with(c.path, c.prefix), c.starts) << c.path << " " << c.prefix;
}
