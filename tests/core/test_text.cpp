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
        EXPECT_EQ(is_utf8(c.in), c.in == c.out);
    }
}

TEST(Text, Quoted) {
    EXPECT_EQ(debug_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(debug_quoted("\n\t\r"), "\"\\n\\t\\r\"");
    EXPECT_EQ(debug_quoted(std::string("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
    EXPECT_EQ(debug_quoted("\xc2\x85 \xc3\xa4 '"), "\"\\u{85} \xc3\xa4 '\"");
    EXPECT_EQ(debug_quoted("a\xff"), "\"a\xEF\xBF\xBD\"");
}

TEST(Text, OsErrorIgnoresTheProcessLocale) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(Paths, JoinAndComponents) {
    EXPECT_EQ(join_path("/home/a", "x"), "/home/a/x");
    EXPECT_EQ(join_path("/home/a/", "x"), "/home/a/x");
    EXPECT_EQ(join_path("/home/a", ""), "/home/a/");
    EXPECT_EQ(join_path("", "x"), "x");
    EXPECT_EQ(join_path("/home/a", "/etc"), "/etc");

    using V = std::vector<std::string_view>;
    EXPECT_EQ(path_components("/usr//x/./y/"), (V{"/", "usr", "x", "y"}));
    EXPECT_EQ(path_components("./a/../b"), (V{".", "a", "..", "b"}));
    EXPECT_EQ(path_components("././a"), (V{".", "a"}));
    EXPECT_EQ(path_components(""), V{});

    struct Case {
        const char* path;
        const char* prefix;
        bool starts;
    };
    const Case cases[] = {
        {"/usr", "/usr", true},      {"/usr/share/x", "/usr", true}, {"/usrlocal/x", "/usr", false},
        {"/usr/x", "/usr/", true},   {"usr/x", "/usr", false},       {"/var/lib/x", "/var/lib", true},
        {"/var/library", "/var/lib", false}, {"/x", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(path_starts_with(c.path, c.prefix), c.starts) << c.path << " " << c.prefix;
}
