/*
 * Pins down which strings a glob accepts in name mode and in path mode, and how bad patterns are
 * reported. Tables of pattern, input, mode and expected answer go through run_cases, which
 * compiles each pattern alone and again among others, so the answer may not depend on its
 * neighbours. The other tests build sets directly to check reported indices, empty sets, copies,
 * large sets and errors. Paths are plain strings here; nothing is looked up on disk.
 */
#include "core/glob.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;
using qorv::GlobError;
using qorv::GlobMode;
using qorv::GlobSet;

namespace {

// In name mode a slash is an ordinary byte, in path mode wildcards stay within one folder level:
// "*.rs" accepts "src/x.rs" under N and refuses it under P.
constexpr GlobMode N = GlobMode::Name;
constexpr GlobMode P = GlobMode::Path;

// Pattern and input are std::string rather than char pointers because some rows hold zero bytes,
// which would cut a C string short.
struct Case {
    std::string pattern;
    std::string input;
    GlobMode mode;
    bool expected;
};

// Makes raw bytes readable in failure messages: printable ASCII stays, the rest becomes a hex
// escape, so a line break shows as \x0a. A backslash is printable and stays single, so the result
// is for reading, not for parsing back.
std::string show(const std::string& s) {
    std::string out;
    // Unsigned on purpose: where char is signed, byte 0xff would turn negative and be printed as a
    // wide ffffffff.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // A backslash, an x, two digits and the terminator take 5 of the 8 bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Checks each row twice, with its pattern as the whole set and as the third of three. A wrong
// answer is recorded and the loop goes on, but a pattern that fails to compile returns from here
// and leaves the remaining rows unchecked.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE("pattern '" + show(c.pattern) + "' input '" + show(c.input) + "' mode " +
                     (c.mode == N ? "name" : "path"));
        auto set = GlobSet::compile({c.pattern}, c.mode);
        ASSERT_TRUE(set.ok()) << set.error().text();
        EXPECT_EQ(set->matches(c.input), c.expected);
        // matches and which must agree: a hit is index 0, the only pattern there is, and a miss is
        // an empty list.
        EXPECT_EQ(set->which(c.input), c.expected ? std::vector<int>{0} : std::vector<int>{});
        // The same pattern among others must behave the same way (regex set and literal table mixed).
        auto mixed = GlobSet::compile({"\x01never", "*\x02", c.pattern}, c.mode);
        // The first two patterns need a byte 0x01 or 0x02 that no row's input contains, so they
        // stay silent and a hit is index 2 alone. A new row using those bytes would break this.
        ASSERT_TRUE(mixed.ok());
        EXPECT_EQ(mixed->which(c.input), c.expected ? std::vector<int>{2} : std::vector<int>{});
    }
}

// The pattern has to cover the whole input, so "foo" refuses both "foox" and "xfoo". A star may
// take nothing, which is why "._*" accepts "._", while a question mark takes exactly one byte and
// refuses both "" and "ab".
TEST(Glob, WholeNameLiteralsAndWildcards) {
    run_cases({
        {"foo", "foo", N, true},
        {"foo", "foox", N, false},
        {"foo", "xfoo", N, false},
        {"Thumbs.db", "thumbs.db", N, false},  // case-sensitive
        {"._*", "._photo.jpg", N, true},
        {"._*", "a._b", N, false},             // whole name only
        {"._*", "._", N, true},
        {"*.rs", ".rs", N, true},
        {"*.rs", "rs", N, false},
        {"ab*", "a", N, false},
        {"*", "", N, true},
        {"*", ".hidden", N, true},             // no special rule for leading dots
        {"*.rs", "main.rs", N, true},
        {"*.rs", "main.rs.bak", N, false},
        {"?", "a", N, true},
        {"?", "", N, false},
        {"?", "ab", N, false},
        {"a?c", "abc", N, true},
        {"a*b*c", "aXXbYYc", N, true},
        {"a*b*c", "aXXbYY", N, false},
        {"", "", N, true},
        {"", "a", N, false},
        // Regex syntax in a glob is literal text.
        {"a.b", "axb", N, false},
        {"a.b", "a.b", N, true},
        {"(a|b)+", "a", N, false},
        {"(a|b)+", "(a|b)+", N, true},
        {"^$", "^$", N, true},
        {"a,b", "a,b", N, true},  // a comma outside braces is literal
    });
}

TEST(Glob, SeparatorRules) {
    run_cases({
        // Name sets: nothing treats '/' specially.
        {"*", "a/b", N, true},
        {"?", "/", N, true},
        {"a?c", "a/c", N, true},
        {"[!a]", "/", N, true},
        {"[/]", "/", N, true},
        // Path sets: only a ** component crosses folder levels.
        {"*", "a/b", P, false},
        {"*", "abc", P, true},
        {"?", "/", P, false},
        {"a?c", "a/c", P, false},
        {"[!a]", "/", P, false},
        {"[/]", "/", P, false},
        {"[!a]x", "bx", P, true},
        {"a*", "a/b", P, false},
        {"a*", "abc", P, true},
        {"*.rs", "src/x.rs", P, false},
        {"*.rs", "x.rs", P, true},
        {"*.rs", "src/x.rs", N, true},
        {"src/*", "src/x", P, true},
        {"src/*", "src/x/y", P, false},
        {"*/x", "a/x", P, true},
        {"*/x", "a/b/x", P, false},
        {"/home/*/cache", "/home/u/cache", P, true},
        {"/home/*/cache", "/home/u/v/cache", P, false},
        {"{*.o,b}", "d/x.o", P, false},
        {"**", "", P, true},
        {"**", "a/b/c", P, true},
        {"**/foo", "foo", P, true},
        {"**/foo", "a/b/foo", P, true},
        {"**/foo", "/foo", P, true},
        {"**/foo", "foo/bar", P, false},
        {"**/foo", "afoo", P, false},
        {"foo/**", "foo/a", P, true},
        {"foo/**", "foo/a/b", P, true},
        {"foo/**", "foo/", P, true},
        {"foo/**", "foo", P, false},
        {"a/**/b", "a/b", P, true},
        {"a/**/b", "a/x/y/b", P, true},
        {"a/**/b", "a/xb", P, false},
        {"a/**/b", "ab", P, false},
        {"**/cache/**", "/home/u/cache/x", P, true},
        {"**/cache/**", "rel/cache/a/b", P, true},
        {"**/cache/**", "/home/u/cache", P, false},
        {"**/cache/**", "/home/u/mycache/x", P, false},
        // ** that is not a whole component is a plain star.
        {"a**b", "axxb", P, true},
        {"a**b", "a/b", P, false},
        {"**a", "x/a", P, false},
        {"a/**b", "a/x/b", P, false},
        {"a/**b", "a/xb", P, true},
        // Repeated ** components collapse.
        {"**/**/x", "x", P, true},
        {"**/**/x", "a/b/x", P, true},
        {"**/**", "a/b", P, true},
        {"a/**/**", "a/b/c", P, true},
        {"a/**/**", "a", P, false},
        {"{**/a,b}", "x/y/a", P, true},
        {"src/{**/a,b}", "src/x/a", P, true},
        {"src/{**/a,b}", "src/b", P, true},
        // In a name set ** components still work against names holding '/'.
        {"**/foo", "a/foo", N, true},
        {"foo", "a/foo", N, false},
    });
}

// In "[a-c-e]" the range a to c is complete, so the next dash is a member and d is refused. The
// C++ literal "[\\]]" is the glob [\]]: the class holds just the backslash and ends at the first
// closing bracket, the second is literal text, and so the input is a backslash and a bracket. The
// range in "[]-a]" runs from 0x5D to 0x61 and takes in '^', 0x5E.
TEST(Glob, CharacterClasses) {
    run_cases({
        {"[abc]", "b", N, true},
        {"[abc]", "d", N, false},
        {"[abc]", "ab", N, false},
        {"[a-c]x", "bx", N, true},
        {"[a-c]x", "dx", N, false},
        {"[!a-c]", "d", N, true},
        {"[!a-c]", "b", N, false},
        {"[^a-c]", "b", N, false},
        {"[^a-c]", "z", N, true},
        // ']' first is a member, not the end.
        {"[]]", "]", N, true},
        {"[]a]", "a", N, true},
        {"[]a]", "]", N, true},
        {"[]a]", "b", N, false},
        {"[!]]", "]", N, false},
        {"[!]]", "x", N, true},
        {"[]-a]", "^", N, true},  // range from ']' to 'a'
        // '-' first or last is a member.
        {"[a-]", "-", N, true},
        {"[a-]", "b", N, false},
        {"[-a]", "-", N, true},
        {"[a-c-e]", "-", N, true},
        {"[a-c-e]", "d", N, false},
        // Metacharacters are plain members; a backslash inside a class is one too.
        {"[*]", "*", N, true},
        {"[*]", "x", N, false},
        {"[?]", "?", N, true},
        {"[[]", "[", N, true},
        {"[{}]", "}", N, true},
        {"[,]", ",", N, true},
        {"[\\]", "\\", N, true},
        {"[\\]]", "\\]", N, true},
        {"*.[ch]", "x.h", N, true},
        {"*.[ch]", "x.o", N, false},
    });
}

// Each doubled backslash is one byte of the glob. An escaped comma does not split a group, so
// "{a\\,b,c}" has two alternatives, "a,b" and "c". Empty alternatives are allowed: "{a,}" accepts
// "" and "x{}y" accepts "xy". Nested groups multiply out, "{a,{b,c}d}" giving a, bd and cd but
// neither b nor ad.
TEST(Glob, EscapesAndAlternates) {
    run_cases({
        {"\\*", "*", N, true},
        {"\\*", "a", N, false},
        {"\\?", "?", N, true},
        {"\\?", "a", N, false},
        {"\\[a]", "[a]", N, true},
        {"\\{a,b\\}", "{a,b}", N, true},
        {"\\{a,b\\}", "a", N, false},
        {"{a\\,b,c}", "a,b", N, true},
        {"{a\\,b,c}", "c", N, true},
        {"{a\\}b,c}", "a}b", N, true},
        {"\\a", "a", N, true},
        {"\\\\", "\\", N, true},
        {"\\\\*", "\\x", N, true},
        {"{a,b}", "a", N, true},
        {"{a,b}", "b", N, true},
        {"{a,b}", "c", N, false},
        {"{a,b}", "ab", N, false},
        {"*.{jpg,png}", "x.png", N, true},
        {"*.{jpg,png}", "x.gif", N, false},
        {"{a,}", "", N, true},
        {"{a,}", "a", N, true},
        {"{}", "", N, true},
        {"x{}y", "xy", N, true},
        {"{*.o,build}", "x.o", N, true},
        {"{*.o,build}", "build", N, true},
        {"{*.o,build}", "builds", N, false},
        // Nested alternatives.
        {"{a,{b,c}d}", "a", N, true},
        {"{a,{b,c}d}", "bd", N, true},
        {"{a,{b,c}d}", "cd", N, true},
        {"{a,{b,c}d}", "b", N, false},
        {"{a,{b,c}d}", "ad", N, false},
        {"{a{1,2},b}", "a2", N, true},
        {"{a{1,2},b}", "b2", N, false},
        {"x{a,{b,{c,d}}}y", "xdy", N, true},
        {"{[ab],c*}", "b", N, true},
        {"{[ab],c*}", "cat", N, true},
        {"{[ab],c*}", "d", N, false},
    });
}

TEST(Glob, RawBytes) {
    run_cases({
        {"\xff*", "\xff\xfe", N, true},
        {"*\xe9", "caf\xe9", N, true},
        {"caf\xe9", "caf\xe9", N, true},
        {"caf\xe9", "caf\xc3\xa9", N, false},
        {"caf?", "caf\xc3\xa9", N, false},  // '?' is one byte, not one character
        {"caf??", "caf\xc3\xa9", N, true},
        {"[\xe9]", "\xe9", N, true},
        {"[\x80-\xff]", "\xfe", N, true},
        {"[\x80-\xff]", "a", N, false},
        {"[!a]", "\x80", N, true},
        {"?", "\xff", N, true},
        {"?", "\xff", P, true},
        {"a*", "a\nb", N, true},  // line breaks are ordinary bytes
        {"a?b", "a\nb", N, true},
        {"[!x]", "\n", N, true},
        {"*", "a\nb", P, true},
        {"a*", "a\nb/c", P, false},
        {"a*"s, "a\0b"s, N, true},
        {"a\0b"s, "a\0b"s, N, true},
        {"a\0b"s, "a"s, N, false},
        {"a?b"s, "a\0b"s, N, true},
        {"{a,\xc3\xa9}", "\xc3\xa9", N, true},
    });
}

TEST(Glob, WhichReportsEveryMatchingPatternInOrder) {
    auto set = GlobSet::compile({"*.o", "main.o", "{main,lib}.o", "x", "main.o", "[m]ain.o"}, N);
    ASSERT_TRUE(set.ok());
    // Equal patterns keep their own places, so "main.o" is reported at both 1 and 4, between
    // wildcard, group and class patterns, in ascending order.
    EXPECT_EQ(set->which("main.o"), (std::vector<int>{0, 1, 2, 4, 5}));
    EXPECT_EQ(set->which("lib.o"), (std::vector<int>{0, 2}));
    EXPECT_EQ(set->which("x"), (std::vector<int>{3}));
    EXPECT_EQ(set->which("y"), (std::vector<int>{}));
    EXPECT_TRUE(set->matches("lib.o"));
    EXPECT_FALSE(set->matches("lib.c"));
    // Repeated patterns count separately.
    EXPECT_EQ(set->size(), 6u);
    EXPECT_EQ(set->mode(), N);
}

TEST(Glob, AlternatesWithManyLiteralsStillMatch) {
    // Too many expansions for the literal table: the pattern must still match through the regex set.
    auto set = GlobSet::compile({"{a,b,c,d}{a,b,c,d}{a,b,c,d}{a,b,c,d}"}, N);
    ASSERT_TRUE(set.ok());
    // Four groups of four letters spell 4 * 4 * 4 * 4 = 256 names. "dcbe" differs from a valid one
    // only in its last letter, so the fourth group has to be checked too.
    EXPECT_TRUE(set->matches("dcba"));
    EXPECT_FALSE(set->matches("dcbe"));
}

TEST(Glob, EmptySetsMatchNothing) {
    GlobSet none;
    EXPECT_TRUE(none.empty());
    // A set without patterns refuses even the empty string, unlike a set holding the pattern "",
    // which accepts it.
    EXPECT_FALSE(none.matches(""));
    EXPECT_FALSE(none.matches("x"));
    EXPECT_TRUE(none.which("x").empty());
    // An empty list is no error and must behave like the default constructed set above.
    auto compiled = GlobSet::compile({}, P);
    ASSERT_TRUE(compiled.ok());
    EXPECT_TRUE(compiled->empty());
    EXPECT_FALSE(compiled->matches(""));
    EXPECT_EQ(compiled->size(), 0u);
}

TEST(Glob, CopiesShareTheCompiledSet) {
    // Declared outside the block so that it outlives the set it is copied from; the match below
    // then shows that the copy keeps the compiled data alive.
    GlobSet copy;
    {
        auto set = GlobSet::compile({"*.tmp"}, N);
        ASSERT_TRUE(set.ok());
        copy = *set;
    }
    EXPECT_TRUE(copy.matches("a.tmp"));
    EXPECT_FALSE(copy.empty());
}

TEST(Glob, LargeSetsCompile) {
    std::vector<std::string> patterns;
    for (int k = 0; k < 1000; ++k) patterns.push_back("**/dir" + std::to_string(k) + "/*.{o,a}");
    auto set = GlobSet::compile(patterns, P);
    ASSERT_TRUE(set.ok()) << set.error().text();
    // The last pattern has index 999, equal to the number in its name. In the path, ** covers what
    // stands before dir999, the star takes "y" and the group takes "a".
    EXPECT_EQ(set->which("/x/dir999/y.a"), (std::vector<int>{999}));
    // "dir100" is a prefix of "dir1000", but a component has to match as a whole.
    EXPECT_FALSE(set->matches("/x/dir1000/y.a"));
}

// The description is the bare message; the text of a compile error puts the pattern in front of
// it.
struct ErrorCase {
    std::string pattern;
    GlobError::Kind kind;
    std::string description;
};

// "[]" and "[!]" are unclosed because a bracket in first place is a member. In "{[}" the brace
// falls inside the class, so the class is reported and not the group. "{a,{b}" has one closing
// brace, which ends the inner group and leaves the outer open. In "{a,\\" the dangling escape wins
// over the open group.
TEST(Glob, InvalidPatternsAreErrorsNamingThePattern) {
    const std::vector<ErrorCase> cases = {
        {"[", GlobError::Kind::UnclosedClass, "unclosed character class; missing ']'"},
        {"[abc", GlobError::Kind::UnclosedClass, "unclosed character class; missing ']'"},
        {"[]", GlobError::Kind::UnclosedClass, "unclosed character class; missing ']'"},
        {"[!]", GlobError::Kind::UnclosedClass, "unclosed character class; missing ']'"},
        {"[a-", GlobError::Kind::UnclosedClass, "unclosed character class; missing ']'"},
        {"{[}", GlobError::Kind::UnclosedClass, "unclosed character class; missing ']'"},
        {"[z-a]", GlobError::Kind::InvalidRange, "invalid range; 'z' > 'a'"},
        {"{a,b", GlobError::Kind::UnclosedAlternates, "unclosed alternate group; missing '}'"},
        {"{a,{b}", GlobError::Kind::UnclosedAlternates, "unclosed alternate group; missing '}'"},
        {"{", GlobError::Kind::UnclosedAlternates, "unclosed alternate group; missing '}'"},
        {"a}", GlobError::Kind::UnopenedAlternates, "unopened alternate group; missing '{'"},
        {"{a}}", GlobError::Kind::UnopenedAlternates, "unopened alternate group; missing '{'"},
        {"a\\", GlobError::Kind::DanglingEscape, "dangling '\\'"},
        {"{a,\\", GlobError::Kind::DanglingEscape, "dangling '\\'"},
        {std::string(65, '{') + std::string(65, '}'), GlobError::Kind::NestedTooDeep,
         "alternate groups nested deeper than 64"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        // check returns the error itself, so a value means the pattern is bad and an empty result
        // means it is valid.
        auto checked = GlobSet::check(c.pattern);
        ASSERT_TRUE(checked.has_value());
        EXPECT_EQ(checked->kind, c.kind);
        EXPECT_EQ(checked->description, c.description);
        for (GlobMode mode : {N, P}) {
            // Two valid patterns come first and another bad one last, so index 2 shows that the
            // error belongs to the earliest bad pattern and that good ones before it are counted.
            auto set = GlobSet::compile({"fine", "*.x", c.pattern, "[also bad"}, mode);
            ASSERT_FALSE(set.ok());
            const GlobError& e = set.error();
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(e.index, 2u);  // the first bad one
            EXPECT_EQ(e.pattern, c.pattern);
            EXPECT_EQ(e.text(), "error parsing glob '" + c.pattern + "': " + c.description);
        }
    }
    EXPECT_FALSE(GlobSet::check("{a,[b]}\\*").has_value());
    // 64 nested groups are still accepted; the table above has the 65 that are refused.
    EXPECT_FALSE(GlobSet::check(std::string(64, '{') + std::string(64, '}')).has_value());
}

}  // namespace
