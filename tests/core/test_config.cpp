/*
 * Pins down how configuration text becomes settings: the defaults, the exact error texts, size
 * parsing, file lookup and loading, template creation, and the options handed on to the cleaners
 * and the duplicate search. Most tests walk a table of rows and feed each document to
 * Config::parse, directly or through a helper that reduces the result to its error message. Tests
 * that touch files point QORV_CONFIG at a path in a temporary folder and then call load or
 * create_template, so the environment must be set before each call. Where permissions or a missing
 * password entry matter, the check runs in a forked child under another user id and only its exit
 * status comes back.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "core/config.h"
#include "support/env.h"

using namespace qorv;
using qorv::testing::read_file;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;

namespace {

// Runs fn in a child process under another user id (root only); true when fn returned true.
// Used where the behaviour depends on permissions or on a user without a password entry.
bool run_as(uid_t uid, const std::function<bool()>& fn) {
    // The child reports only through its exit status. A failed EXPECT in there would be recorded
    // in the child's copy of the test state and be lost, which is why fn returns a bool for the
    // parent to check.
    pid_t pid = fork();
    if (pid == 0) {
        // The order matters: supplementary groups and the group id can only be changed while still
        // root, so the user id goes last. If any step fails the child exits with 3, which the
        // parent reads as false, so fn never runs with the wrong identity.
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which would otherwise run or print a second time.
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that was killed by a signal counts as false too, as it has no exit status to look
    // at.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reduces a parse to one comparable string. A document that parses gives "<ok>", which matches no
// expected message, so a missing error shows up as an ordinary mismatch instead of an access to an
// error that is not there.
std::string error_of(std::string_view text) {
    auto r = Config::parse(text);
    return r ? std::string("<ok>") : r.error().message;
}

// A fixed HOME so that the built-in protection rules are the same in every test.
class ConfigTest : public ::testing::Test {
protected:
    // The variables that could lead to a configuration file are cleared, so the settings of
    // whoever runs the tests have no influence. Tests that need a path set QORV_CONFIG themselves
    // afterwards.
    ConfigTest() {
        env.set("HOME", "/home/u").unset("QORV_CONFIG").unset("XDG_CONFIG_HOME").unset("FLATPAK_ID");
    }
    ScopedEnv env;
};

}  // namespace

// A Config built without any document carries the complete set of defaults; later tests compare
// whole objects against it, so a default changed by accident should fail here with the field's
// name.
TEST_F(ConfigTest, DefaultsMatchTheBuiltInValues) {
    Config c;
    EXPECT_TRUE(c.excludes.empty());
    EXPECT_EQ(c.ignore_names, (std::vector<std::string>{".DS_Store", "Thumbs.db", "desktop.ini", "._*"}));
    EXPECT_EQ(c.protection, RiskRules::defaults());
    EXPECT_TRUE(c.cleaner_disabled.empty());
    EXPECT_TRUE(c.custom_rules.empty());
    EXPECT_EQ(c.recent_days, 14u);
    EXPECT_TRUE(c.git_check);
    EXPECT_TRUE(c.system_disabled.empty());
    EXPECT_EQ(c.temp_days, 1u);
    EXPECT_EQ(c.installer_days, 30u);
    // The sizes are binary units: 1048576 is 1024 * 1024, or 1 MiB, and 10485760 is ten times
    // that.
    EXPECT_EQ(c.min_file_size, 1048576u);
    EXPECT_EQ(c.min_folder_size, 10485760u);
    EXPECT_EQ(c.similarity, 0.9);
}

TEST_F(ConfigTest, EmptyDocumentAndTemplateGiveTheDefaults) {
    EXPECT_EQ(*Config::parse(""), Config());
    // The template must stay neutral: its section headers are live, but its settings are commented
    // out, so writing it to disk changes no behaviour. An uncommented setting would pass here only
    // if it repeated the default.
    EXPECT_EQ(*Config::parse(config_template()), Config());
}

TEST_F(ConfigTest, TemplateHas62LinesWithUncommentedSectionHeaders) {
    std::string_view t = config_template();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), '\n');
    std::vector<std::string_view> lines;
    // The split relies on the final newline checked above: each search then finds an end, and the
    // last step lands exactly on t.size(), which ends the loop without adding an empty line.
    for (size_t start = 0; start < t.size();) {
        size_t nl = t.find('\n', start);
        lines.push_back(t.substr(start, nl - start));
        start = nl + 1;
    }
    ASSERT_EQ(lines.size(), 62u);
    // The keys are line numbers counted from 1, while the vector counts from 0. Lines not listed
    // here must start with "#", so a setting left uncommented, or a blank line out of place,
    // fails.
    const std::map<size_t, std::string_view> fixed = {
        {1, "# Qorvane – Einstellungen"}, {5, ""},  {6, "[scan]"},      {10, ""},          {11, "[duplicates]"},
        {20, ""},                      {21, "[protection]"}, {31, ""}, {32, "[cleaner]"}, {50, ""},
        {51, "[system_cleaner]"},      {62, "# disabled = []"},
    };
    for (size_t i = 1; i <= lines.size(); ++i) {
        if (auto it = fixed.find(i); it != fixed.end())
            EXPECT_EQ(lines[i - 1], it->second) << "line " << i;
        else
            EXPECT_EQ(lines[i - 1].substr(0, 1), "#") << "line " << i;
    }
    EXPECT_EQ(lines[27].substr(0, 20), "# names = [\"Steam\", ");
}

// Whole messages are compared, so position, quoted line, marker width and reason are all fixed at
// once. For `recent_days = "x"` the key, the equals sign and the spaces take 14 characters, so the
// value starts at column 15, and the three markers cover the letter with both quotes. A missing
// field has no place of its own, so the table header or inline table that lacks it is marked.
TEST_F(ConfigTest, ReaderErrorsRenderPositionLineMarkerAndReason) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    // Columns count characters, not bytes: in the row with umlauts the 2 stands at column 20,
    // although the three two-byte letters before it put it at byte 23.
    const Case cases[] = {
        {"unknown key", "[scan]\nexclude = []\n",
         "TOML parse error at line 2, column 1\n  |\n2 | exclude = []\n  | ^^^^^^^\n"
         "unknown field `exclude`, expected `excludes`"},
        {"unknown section", "[dupes]\n",
         "TOML parse error at line 1, column 2\n  |\n1 | [dupes]\n  |  ^^^^^\n"
         "unknown field `dupes`, expected one of `scan`, `duplicates`, `protection`, `cleaner`, `system_cleaner`"},
        {"unknown key in rule", "[[cleaner.rules]]\nid = \"a\"\nfolders = []\n",
         "TOML parse error at line 3, column 1\n  |\n3 | folders = []\n  | ^^^^^^^\n"
         "unknown field `folders`, expected one of `id`, `label`, `dirs`, `project_files`, `markers`, "
         "`markers_all`, `rebuild`"},
        {"missing id", "[[cleaner.rules]]\ndirs = [\"x\"]\nmarkers = [\"m\"]\n",
         "TOML parse error at line 1, column 1\n  |\n1 | [[cleaner.rules]]\n  | ^^^^^^^^^^^^^^^^^\n"
         "missing field `id`"},
        {"missing dirs", "[cleaner]\nrules = [{ id = \"x\", markers = [\"m\"] }]\n",
         "TOML parse error at line 2, column 10\n  |\n2 | rules = [{ id = \"x\", markers = [\"m\"] }]\n"
         "  |          ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\nmissing field `dirs`"},
        {"day count as text", "[cleaner]\nrecent_days = \"x\"\n",
         "TOML parse error at line 2, column 15\n  |\n2 | recent_days = \"x\"\n  |               ^^^\n"
         "invalid type: string \"x\", expected u64"},
        {"multi-line value marks the rest of its first line", "[scan]\nexcludes = [\n  1,\n]\n",
         "TOML parse error at line 3, column 3\n  |\n3 |   1,\n  |   ^\ninvalid type: integer `1`, expected a string"},
        {"columns count characters", "[scan]\nexcludes = [\"äöü\", 2]\n",
         "TOML parse error at line 2, column 20\n  |\n2 | excludes = [\"äöü\", 2]\n  |                    ^\n"
         "invalid type: integer `2`, expected a string"},
        {"ten lines widen the gutter", "\n\n\n\n\n\n\n\n\n[x]\n",
         "TOML parse error at line 10, column 2\n   |\n10 | [x]\n   |  ^\n"
         "unknown field `x`, expected one of `scan`, `duplicates`, `protection`, `cleaner`, `system_cleaner`"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.name;
}

TEST_F(ConfigTest, LongLineIsQuotedAsAShortExcerpt) {
    // The 200000 brackets sit on one line. Quoting that line in full would put all of them into
    // the message, so both the total length and the longest run of brackets are limited.
    const std::string deep = "[scan]\nexcludes = " + std::string(100000, '[') + std::string(100000, ']') + "\n";
    const std::string message = error_of(deep);
    EXPECT_LT(message.size(), 1000u);
    EXPECT_EQ(message.find(std::string(200, '[')), std::string::npos);

    // Around the column, with ellipses where the line was cut, and the marker still under the column.
    const std::string tail = "[scan]\nexcludes = [" + std::string(200, ' ') + "2]\n";
    // The offending 2 stands at column 213, behind the 12 characters of `excludes = [` and 200
    // spaces. That is far enough for the excerpt to lose its beginning.
    const std::string m = error_of(tail);
    const size_t line = m.find("2 | \u2026");
    ASSERT_NE(line, std::string::npos) << m;
    // The quoted text contains no caret, so the first one found is the marker.
    const size_t marker = m.find('^');
    ASSERT_NE(marker, std::string::npos);
    // Both lines begin with a gutter of four characters, "2 | " and "  | ". The excerpt is
    // measured from behind its gutter; for the marker line the start of the line is taken and the
    // four are subtracted in the comparison.
    const size_t line_start = line + 4, marker_line = m.rfind('\n', marker) + 1;
    // The marker stands under the "2": same character offset on both lines (the ellipsis is one character).
    const std::string shown = m.substr(line_start, m.find('\n', line_start) - line_start);
    const size_t two = shown.find('2');
    ASSERT_NE(two, std::string::npos);
    EXPECT_EQ(marker - marker_line - 4, two - 2);  // "  | " vs "2 | "; the ellipsis is 3 bytes, 1 column
}

// The reader nests tables recursively: a key of tens of thousands of parts took the stack with it.
TEST_F(ConfigTest, TooDeeplyNestedDocumentsAreRefusedBeforeTheReader) {
    const auto times = qorv::testing::repeated;
    // Far beyond both limits, so that a recursive reader reached with such a text would exhaust
    // the stack. The rows of smaller size further down test how the limits are counted.
    constexpr size_t HUGE = 40000;
    const std::string parts = "key with more than 64 parts", nested = "nested more than 128 levels deep";
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // empty: the nesting is fine
    };
    // Levels add up over headers, keys and values. The header and key row has 51 + 51 + 40 = 142
    // levels although no key exceeds 64 parts, and 20 inline tables with keys of 11 parts give 220
    // from the keys alone. The last row sits exactly on both limits: one for `a`, one for the
    // inline table, 64 for the key and 62 arrays make 128.
    const Case cases[] = {
        {"table header", "[" + times("k.", HUGE) + "z]\n", parts},
        {"array of tables header", "[[" + times("k.", HUGE) + "z]]\n", parts},
        {"dotted key", times("k.", HUGE) + "z = 1\n", parts},
        {"quoted dotted key", times("\"k\" . ", HUGE) + "z = 1\n", parts},
        {"dotted key in an inline table", "a = {" + times("k.", HUGE) + "z = 1}\n", parts},
        {"nested arrays", "a = " + times("[", HUGE) + times("]", HUGE) + "\n", nested},
        {"nested inline tables", "a = " + times("{b = ", HUGE) + "1" + times("}", HUGE) + "\n", nested},
        {"arrays of inline tables", "a = " + times("[{b = ", HUGE) + "1" + times("}]", HUGE) + "\n", nested},
        {"header, key and value add up", "[" + times("h.", 50) + "h]\n" + times("k.", 50) + "k = " +
             times("[", 40) + times("]", 40) + "\n", nested},
        {"inline tables' keys add up", "a = " + times("{" + times("k.", 10) + "k = ", 20) + "1" + times("}", 20) + "\n",
         nested},
        // Dots and brackets that are no structure.
        {"dots and brackets in strings", "[scan]\nexcludes = [\"" + times("a.[{", 1000) + "\", '" + times(".[", 1000) +
             "', \"\"\"\n" + times("x.[\n", 100) + "\"\"\"]\n", ""},
        {"floats in a long array", "[duplicates]\nsimilarity = 0.9\nignore_names = [" + times("\"x.y\", ", 1000) + "\"z\"]\n", ""},
        {"comments", "# " + times("k.[{", 1000) + "\n[scan] # " + times("a.", 1000) + "\n", ""},
        {"a long document of short keys", times("[[cleaner.rules]]\nid = \"a.b\"\ndirs = [\"x\"]\nmarkers = [\"m\"]\n", 2000), ""},
        {"64 parts and 128 levels", "a = {" + times("k.", 63) + "k = " + times("[", 62) + times("]", 62) + "}\n", ""},
    };
    for (const Case& c : cases) {
        const std::string message = error_of(c.text);
        if (c.reason.empty()) {
            // Past the pre-scan: at most the schema's own complaint.
            EXPECT_FALSE(message.ends_with(parts) || message.ends_with(nested)) << c.name << ": " << message;
            // These documents may still be rejected for another reason, such as the unknown key
            // `a` in the last row; only the two nesting reasons are ruled out.
            continue;
        }
        // The refusal has the same shape as a reader error, with a position first and the reason
        // on the last line, so a caller needs no special treatment for it. The length limit keeps
        // the huge line out of the message.
        EXPECT_TRUE(message.starts_with("TOML parse error at line ")) << c.name << ": " << message.substr(0, 200);
        EXPECT_TRUE(message.ends_with("\n" + c.reason)) << c.name << ": " << message.substr(0, 300);
        EXPECT_LT(message.size(), 1000u) << c.name;
    }
    // The place named is the first part too many: the 64th dot of the header on line 2.
    const std::string at = error_of("[scan]\n[" + times("k.", 64) + "z]\n");
    // The header's bracket takes column 1 and each "k." two more, so dot number n stands at column
    // 2n + 1, and the 64th at 129. Sixty-four dots separate 65 parts, one more than allowed.
    EXPECT_TRUE(at.starts_with("TOML parse error at line 2, column 129\n")) << at;
    EXPECT_TRUE(at.ends_with("\n" + parts)) << at;

    // Loading such a file fails like any invalid file, naming it.
    TempDir dir;
    const std::string file = dir.write("config.toml", "[" + times("k.", HUGE) + "z]\n");
    env.set("QORV_CONFIG", file);
    auto r = Config::load();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with(file + ": TOML parse error")) << r.error().text().substr(0, 200);
}

TEST_F(ConfigTest, ReaderReasons) {
    // The reason is the last line of the reader's text.
    auto reason = [](std::string_view text) {
        // Without a line break rfind gives npos, and npos + 1 wraps to 0, so a message of a single
        // line, or "<ok>", is returned whole.
        std::string m = error_of(text);
        return m.substr(m.rfind('\n') + 1);
    };
    struct Case {
        const char* text;
        const char* reason;
    };
    // The type names in the reasons, such as u64 or struct ScanSection, are part of the text being
    // fixed. A negative day count is an invalid value of the right type, whereas 2.0 is the wrong
    // type even though it is a whole number. Sizes accept a number or a text, so a failure there
    // names neither, only that no variant matched.
    const Case cases[] = {
        {"scan = 5", "invalid type: integer `5`, expected struct ScanSection"},
        {"duplicates = []", "invalid type: sequence, expected struct DupesSection"},
        {"[scan]\nexcludes = \"x\"", "invalid type: string \"x\", expected a sequence"},
        {"[scan]\nexcludes = [true]", "invalid type: boolean `true`, expected a string"},
        {"[duplicates]\nsimilarity = \"high\"", "invalid type: string \"high\", expected f64"},
        {"[duplicates]\nignore_names = [[]]", "invalid type: sequence, expected a string"},
        {"[protection]\nbuiltin = \"no\"", "invalid type: string \"no\", expected a boolean"},
        {"[protection]\nnames = {a = 1}", "invalid type: map, expected a sequence"},
        {"[cleaner]\ngit_check = 1", "invalid type: integer `1`, expected a boolean"},
        {"[cleaner]\nrecent_days = -1", "invalid value: integer `-1`, expected u64"},
        {"[cleaner]\nrecent_days = 2.0", "invalid type: floating point `2.0`, expected u64"},
        {"[cleaner]\nrules = 1", "invalid type: integer `1`, expected a sequence"},
        {"[cleaner]\nrules = [1]", "invalid type: integer `1`, expected struct RuleSection"},
        {"[cleaner.rules]\nid = \"x\"", "invalid type: map, expected a sequence"},
        {"[[cleaner.rules]]\nid = 7\ndirs = [\"d\"]", "invalid type: integer `7`, expected a string"},
        {"[[cleaner.rules]]\nid = \"a\"\ndirs = [\"d\"]\nmarkers_all = \"yes\"",
         "invalid type: string \"yes\", expected a boolean"},
        {"[system_cleaner]\ntemp_days = 1979-05-27", "invalid type: datetime `1979-05-27`, expected u64"},
        {"[system_cleaner]\ndisabled = [\"a\\\"b\"", ""},  // syntax error: unterminated array, checked below
        {"[duplicates]\nmin_file_size = -1", "data did not match any variant of untagged enum Size"},
        {"[duplicates]\nmin_file_size = 2.5", "data did not match any variant of untagged enum Size"},
        {"[duplicates]\nmin_folder_size = true", "data did not match any variant of untagged enum Size"},
        {"[duplicates]\nmin_folder_size = [1]", "data did not match any variant of untagged enum Size"},
    };
    for (const Case& c : cases) {
        // An empty reason marks the row whose wording belongs to the TOML parser and may differ
        // between versions of it; that document is examined separately after the loop.
        if (*c.reason) {
            EXPECT_EQ(reason(c.text), c.reason) << c.text;
        }
    }
    // Syntax errors keep the header and the marker; the wording is the reader's own.
    std::string syntax = error_of("[system_cleaner]\ndisabled = [\"a\\\"b\"");
    // The first 30 characters end in the middle of the word "column": the line is fixed, but the
    // column at which the parser notices the unterminated array is left open.
    EXPECT_EQ(syntax.substr(0, 30), "TOML parse error at line 2, co");
    EXPECT_NE(syntax.find("\n2 | disabled = [\"a\\\"b\"\n"), std::string::npos) << syntax;
    std::string bad_utf8 = error_of("a = \"\xff\"\n");
    // Column 5 is the quote that opens the string, not the invalid byte behind it. The byte itself
    // must not reach the message, which has to stay valid UTF-8 for display, so U+FFFD stands in
    // for it.
    EXPECT_EQ(bad_utf8.substr(0, 36), "TOML parse error at line 1, column 5");
    EXPECT_NE(bad_utf8.find("\xEF\xBF\xBD"), std::string::npos) << "invalid bytes are shown replaced";
}

// These checks run on values that already have the right type, so their messages carry no position
// and name the setting or the rule instead. A rule needs `dirs` and at least one of
// `project_files` or `markers`, and an empty list counts as absent. The size text is quoted
// trimmed, and a rule id is quoted with its special characters escaped, so a line break in it
// cannot split the message.
TEST_F(ConfigTest, CheckErrorsAfterTheReader) {
    struct Case {
        const char* text;
        const char* message;
    };
    // NaN needs its own row because it compares false with both bounds: a test for "below 0.5 or
    // above 1.0" would let it through. The bounds themselves are valid values.
    const Case cases[] = {
        {"[duplicates]\nmin_file_size = \"MiB\"", "min_file_size: invalid size: MiB"},
        {"[duplicates]\nmin_file_size = \"\"", "min_file_size: invalid size: "},
        {"[duplicates]\nmin_folder_size = \" 5 bytes \"", "min_folder_size: unknown unit in size: 5 bytes"},
        {"[duplicates]\nsimilarity = 0.49", "similarity must be between 0.5 and 1.0, got 0.49"},
        {"[duplicates]\nsimilarity = 1.01", "similarity must be between 0.5 and 1.0, got 1.01"},
        {"[duplicates]\nsimilarity = nan", "similarity must be between 0.5 and 1.0, got NaN"},
        {"[duplicates]\nsimilarity = -inf", "similarity must be between 0.5 and 1.0, got -inf"},
        {"[duplicates]\nsimilarity = 2", "similarity must be between 0.5 and 1.0, got 2"},
        {"[duplicates]\nsimilarity = 0.3", "similarity must be between 0.5 and 1.0, got 0.3"},
        {"[duplicates]\nsimilarity = 1e-7", "similarity must be between 0.5 and 1.0, got 0.0000001"},
        {"[[cleaner.rules]]\nid = \"x\"\ndirs = []\nmarkers = [\"m\"]",
         "cleaner rule \"x\": needs `dirs` and `project_files` or `markers`"},
        {"[[cleaner.rules]]\nid = \"x\"\ndirs = [\"d\"]",
         "cleaner rule \"x\": needs `dirs` and `project_files` or `markers`"},
        {"[[cleaner.rules]]\nid = \"x\"\ndirs = [\"d\"]\nproject_files = []\nmarkers = []",
         "cleaner rule \"x\": needs `dirs` and `project_files` or `markers`"},
        {"[[cleaner.rules]]\nid = \"a\\\"b\\\\c\\n\\u0001\"\ndirs = [\"d\"]",
         "cleaner rule \"a\\\"b\\\\c\\n\\u{1}\": needs `dirs` and `project_files` or `markers`"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
    // Shortest digits that read back, padded with zeros rather than written with an exponent.
    EXPECT_EQ(error_of("[duplicates]\nsimilarity = 1e300"),
              "similarity must be between 0.5 and 1.0, got 1" + std::string(300, '0'));
}

// Only one error is reported, so its choice must be predictable. Reader errors come first, in
// document order; the later checks then follow a fixed order of min_file_size, min_folder_size,
// similarity and rules, wherever these stand in the text. In the third row the bad size comes
// earlier in the document, yet the wrong type of recent_days wins.
TEST_F(ConfigTest, FirstErrorWins) {
    struct Case {
        const char* name;
        const char* text;
        const char* reason;  // end of the message
    };
    const Case cases[] = {
        {"document order, not key order", "[cleaner]\nrecent_days = \"x\"\ngit_check = 5\n",
         "invalid type: string \"x\", expected u64"},
        {"sections in document order", "[system_cleaner]\ntemp_days = \"x\"\n[cleaner]\nbogus = 1\n",
         "invalid type: string \"x\", expected u64"},
        {"reader errors before size checks", "[duplicates]\nmin_file_size = \"x\"\n[cleaner]\nrecent_days = \"y\"\n",
         "invalid type: string \"y\", expected u64"},
        {"min_file_size before min_folder_size", "[duplicates]\nmin_folder_size = \"x\"\nmin_file_size = \"y\"\n",
         "min_file_size: invalid size: y"},
        {"min_folder_size before similarity", "[duplicates]\nsimilarity = 3\nmin_folder_size = \"1 q\"\n",
         "min_folder_size: unknown unit in size: 1 q"},
        {"similarity before rules",
         "[[cleaner.rules]]\nid = \"r\"\ndirs = []\n[duplicates]\nsimilarity = 0.1\n",
         "similarity must be between 0.5 and 1.0, got 0.1"},
        {"rules in file order",
         "[[cleaner.rules]]\nid = \"one\"\ndirs = []\n[[cleaner.rules]]\nid = \"two\"\ndirs = []\n",
         "cleaner rule \"one\": needs `dirs` and `project_files` or `markers`"},
        {"a wrong value inside an entry before its missing key", "[[cleaner.rules]]\nlabel = 5\n",
         "invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : cases) {
        std::string m = error_of(c.text);
        // Reader errors end with their reason on a line of its own, while the later checks give a
        // single line; taking what follows the last line break serves both.
        EXPECT_EQ(m.substr(m.rfind('\n') + 1), c.reason) << c.name << "\n" << m;
    }
}

// A unit without "i" is decimal and one with it is binary, in any letter case: "1k" is 1000 and
// "1KiB" is 1024. Fractions of a byte are cut off, so 1.0005 KB, or 1000.5 bytes, gives 1000.
// Surrounding white space is dropped, including the no-break space and the ideographic space.
TEST(ParseSize, TextsThatParse) {
    struct Case {
        const char* text;
        uint64_t bytes;
    };
    // Values too large for 64 bits are held at the maximum rather than wrapped or refused;
    // 18446744073709551616 is 2^64, the first number that no longer fits.
    const Case cases[] = {
        {" 7 b ", 7},
        {"7", 7},
        {"1k", 1000},
        {"1KiB", 1024},
        {"0.5 KiB", 512},
        {"1.0005 KB", 1000},
        {"1 Kb", 1000},
        {"1.5 GiB", 1610612736},
        {"500 KB", 500000},
        {"2 GB", 2000000000},
        {"10 MiB", 10485760},
        {"3 t", 3000000000000},
        {"1 TiB", 1099511627776},
        {"5.", 5},
        {".5 k", 500},
        {"\u00a07 KB\u3000", 7000},
        {"99999999999999999999 TB", std::numeric_limits<uint64_t>::max()},
        {"18446744073709551616", std::numeric_limits<uint64_t>::max()},
        {"0", 0},
    };
    for (const Case& c : cases) {
        auto r = parse_size(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().text();
        EXPECT_EQ(*r, c.bytes) << c.text;
    }
    std::string huge(400, '9');
    // 400 digits exceed even the range of a double, about 1.8e308, so the limit must also hold for
    // infinity. The next line is the opposite end: a fraction too small for a double becomes 0 and
    // is no error.
    EXPECT_EQ(*parse_size(huge), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(*parse_size("0." + std::string(400, '0') + "1"), 0u);
}

// Two failures are told apart: text that does not begin with a usable number is an invalid size,
// while a good number followed by something unknown is a unit error. Thus "1e3" is the number 1
// with the unit "e3", because exponents are not read. White space inside the unit is not skipped,
// so "k i" is not KiB.
TEST(ParseSize, TextsThatFail) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "invalid size: "},
        {"   ", "invalid size: "},
        {"MiB", "invalid size: MiB"},
        {"-5 MB", "invalid size: -5 MB"},
        {".", "invalid size: ."},
        {"1.2.3 KB", "invalid size: 1.2.3 KB"},
        {"5 bytes", "unknown unit in size: 5 bytes"},
        {"1e3", "unknown unit in size: 1e3"},
        {"5 bb", "unknown unit in size: 5 bb"},
        {" 5 PB ", "unknown unit in size: 5 PB"},
        {"5 k i", "unknown unit in size: 5 k i"},
        {"5 \xc3\x9f", "unknown unit in size: 5 \xc3\x9f"},
    };
    for (const Case& c : cases) {
        auto r = parse_size(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.error);
    }
}

// Given lists take the place of the built-in ones, so an empty ignore_names really ignores
// nothing; the protection lists behave differently and grow. Zero is a valid size and a valid day
// count, and the integer 1 is accepted where a fraction is expected.
TEST_F(ConfigTest, ValuesReplaceDefaults) {
    auto c = Config::parse(R"(
[scan]
excludes = ["*.tmp", "/x/y"]
[duplicates]
min_file_size = 0
min_folder_size = "500 KB"
similarity = 1
ignore_names = []
[cleaner]
recent_days = 0
git_check = false
disabled = ["rust-target"]
[system_cleaner]
temp_days = 7
installer_days = 0
disabled = ["temp"]
)");
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->excludes, (std::vector<std::string>{"*.tmp", "/x/y"}));
    EXPECT_EQ(c->min_file_size, 0u);
    EXPECT_EQ(c->min_folder_size, 500000u);
    EXPECT_EQ(c->similarity, 1.0);
    EXPECT_TRUE(c->ignore_names.empty());
    EXPECT_EQ(c->recent_days, 0u);
    EXPECT_FALSE(c->git_check);
    EXPECT_EQ(c->cleaner_disabled, std::vector<std::string>{"rust-target"});
    EXPECT_EQ(c->temp_days, 7u);
    EXPECT_EQ(c->installer_days, 0u);
    EXPECT_EQ(c->system_disabled, std::vector<std::string>{"temp"});
    // The lower bound of similarity is inclusive; the document above already used the upper one.
    EXPECT_EQ(Config::parse("[duplicates]\nsimilarity = 0.5")->similarity, 0.5);
    EXPECT_EQ(Config::parse("[duplicates]\nmin_file_size = \"1.5 GiB\"")->min_file_size, 1610612736u);
    EXPECT_EQ(Config::parse("[duplicates]\nmin_folder_size = \"2 GB\"")->min_folder_size, 2000000000u);
}

TEST_F(ConfigTest, ProtectionEntries) {
    // Turning off the built-in rules empties the lists, so just the configured name is left, but
    // max_up is not a list and keeps its default.
    auto c = Config::parse("[protection]\nbuiltin = false\nnames = [\"X\"]\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->protection.names, std::vector<std::string>{"X"});
    EXPECT_TRUE(c->protection.paths.empty());
    EXPECT_TRUE(c->protection.program_dirs.empty());
    EXPECT_EQ(c->protection.max_up, DEFAULT_MAX_UP);

    // Entries are appended to the built-in lists, in file order, without deduplication.
    auto added = Config::parse("[protection]\nnames = [\"a\", \"venv\"]\nprogram_dirs = [\"Binaries\"]\n");
    // The expectation starts from the current defaults instead of a copied list, so extending the
    // built-in rules does not break this test.
    RiskRules expected = RiskRules::defaults();
    expected.names.push_back("a");
    expected.names.push_back("venv");
    expected.program_dirs.push_back("Binaries");
    EXPECT_EQ(added->protection, expected);

    struct Case {
        std::optional<std::string> home;
        const char* entry;
        const char* path;
    };
    // Only a tilde directly followed by a separator at the start is replaced by HOME; "~" alone,
    // another user's "~bob" and a tilde further in stay as written. A trailing slash on HOME is
    // not doubled. The backslash row passes two levels of escaping: four in the C++ literal are
    // two in the TOML text and one in the value. Without HOME the entry is kept unchanged.
    const Case cases[] = {
        {"/home/a", "~/Games", "/home/a/Games"},
        {"/home/a/", "~/Games", "/home/a/Games"},
        {"/home/a", "~\\\\Games", "/home/a/Games"},
        {"/home/a", "~/", "/home/a/"},
        {std::nullopt, "~/Games", "~/Games"},
        {"/home/a", "~", "~"},
        {"/home/a", "~bob/Games", "~bob/Games"},
        {"/home/a", "/srv/~/x", "/srv/~/x"},
    };
    for (const Case& k : cases) {
        ScopedEnv e;
        if (k.home)
            e.set("HOME", *k.home);
        else
            e.unset("HOME");
        auto r = Config::parse(std::string("[protection]\nbuiltin = false\npaths = [\"") + k.entry + "\"]\n");
        ASSERT_TRUE(r) << k.entry;
        EXPECT_EQ(r->protection.paths, std::vector<std::string>{k.path}) << k.entry;
    }
}

// A rule without a label shows its id, and lists or a rebuild hint that are left out stay empty.
// An id that a built-in rule already has is accepted and kept as a separate entry.
TEST_F(ConfigTest, RuleEntriesBecomeCleanRules) {
    auto c = Config::parse(R"(
[[cleaner.rules]]
id = "unity-library"
dirs = ["Library"]
project_files = ["*.sln"]

[[cleaner.rules]]
id = "node-modules"
label = "Mine"
dirs = ["nm"]
markers = ["m"]
markers_all = true
rebuild = "make"
)");
    ASSERT_TRUE(c) << c.error().message;
    ASSERT_EQ(c->custom_rules.size(), 2u);
    EXPECT_EQ(c->custom_rules[0], cleaner::rule("unity-library", "unity-library", {"Library"}, {"*.sln"}, {}, {}));
    CleanRule second = cleaner::rule("node-modules", "Mine", {"nm"}, {}, {"m"}, "make");
    // The helper that builds rules has no parameter for this field, so it is set afterwards.
    second.markers_all = true;
    EXPECT_EQ(c->custom_rules[1], second);
}

// The order of precedence is QORV_CONFIG, then XDG_CONFIG_HOME, then HOME, then the password
// database. QORV_CONFIG counts as soon as it is set, even when empty, and is taken literally, ".."
// included. XDG_CONFIG_HOME counts only as an absolute path, and an empty HOME is treated like a
// missing one.
TEST_F(ConfigTest, PathFromTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> qorv_config, xdg, home;
        std::optional<std::string> path;
    };
    passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // Copied at once, because getpwuid returns storage that a later lookup may overwrite, and the
    // paths tested below can cause such a lookup.
    const std::string db_home = pw->pw_dir;
    const Case cases[] = {
        {"QORV_CONFIG unchanged", "rel/../c.toml", "/x", "/h", "rel/../c.toml"},
        {"QORV_CONFIG empty", "", "/x", "/h", ""},
        {"absolute XDG_CONFIG_HOME", std::nullopt, "/x", "/h", "/x/qorvane/config.toml"},
        {"relative XDG_CONFIG_HOME ignored", std::nullopt, "x", "/h", "/h/.config/qorvane/config.toml"},
        {"empty XDG_CONFIG_HOME ignored", std::nullopt, "", "/h", "/h/.config/qorvane/config.toml"},
        {"empty HOME: password database", std::nullopt, std::nullopt, "", db_home + "/.config/qorvane/config.toml"},
        {"no HOME: password database", std::nullopt, std::nullopt, std::nullopt,
         db_home + "/.config/qorvane/config.toml"},
    };
    for (const Case& c : cases) {
        ScopedEnv e;
        // Sets or removes the variable, so an empty value and an absent one stay different cases.
        auto apply = [&](const char* name, const std::optional<std::string>& v) {
            if (v)
                e.set(name, *v);
            else
                e.unset(name);
        };
        apply("QORV_CONFIG", c.qorv_config);
        apply("XDG_CONFIG_HOME", c.xdg);
        apply("HOME", c.home);
        EXPECT_EQ(Config::path(), c.path) << c.name;
    }
}

TEST_F(ConfigTest, LoadingFiles) {
    TempDir dir;
    const std::string good = dir.write("good.toml", "[cleaner]\nrecent_days = 3\n");
    const std::string bad = dir.write("bad.toml", "[scan]\nexclude = 1\n");
    const std::string latin1 = dir.write("latin1.toml", "# Gr\xf6\xdf" "e\n");
    // Nothing ever writes to this pipe, so a plain blocking open for reading would wait forever.
    const std::string fifo = dir.str("fifo.toml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.write("huge.toml", "");
    // truncate gives the file its size, one byte over the limit, without writing 16 MiB of data.
    ASSERT_EQ(truncate(huge.c_str(), MAX_CONFIG_BYTES + 1), 0);

    env.set("QORV_CONFIG", good);
    ASSERT_TRUE(Config::load());
    EXPECT_EQ(Config::load()->recent_days, 3u);

    // An empty path and a file that does not exist both mean that nothing is configured: loading
    // succeeds with the defaults. The failures below are paths where something is present but
    // cannot be used, or where a component on the way is not a folder.
    env.set("QORV_CONFIG", "");
    EXPECT_EQ(*Config::load(), Config());
    env.set("QORV_CONFIG", dir.str("missing/config.toml"));
    EXPECT_EQ(*Config::load(), Config());

    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {dir.str(), "Is a directory (os error 21)"},
        {latin1, "stream did not contain valid UTF-8"},
        // Neither may hang the start or grow the memory without bound.
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {huge, "larger than 16 MiB"},
        {good + "/x", "Not a directory (os error 20)"},
        {bad, error_of("[scan]\nexclude = 1\n")},
    };
    for (const Case& c : cases) {
        env.set("QORV_CONFIG", c.path);
        auto r = Config::load();
        ASSERT_FALSE(r) << c.path;
        // The path is kept beside the message and only joined in text(), so the message of an
        // invalid file equals that of parsing the same text directly.
        EXPECT_EQ(r.error(), (ConfigError{c.message, c.path}));
        EXPECT_EQ(r.error().text(), c.path + ": " + c.message);
    }
    // Parsed text has no file, so nothing stands in front of the message. A path need not be valid
    // UTF-8 on Linux; its bad bytes are shown replaced on the next line.
    EXPECT_EQ(Config::parse("x = 1").error().text().substr(0, 16), "TOML parse error");
    EXPECT_EQ((ConfigError{"m", std::string("/a\xff")}).text(), "/a\xEF\xBF\xBD: m");
}

TEST_F(ConfigTest, UnreadableFileNamesPermissionDenied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    TempDir dir;
    // The other user must be able to pass through the folder, so that the refusal comes from the
    // mode of the file itself. Root would ignore that mode, hence the child process.
    chmod(dir.str().c_str(), 0755);
    const std::string secret = dir.write("secret.toml", "");
    chmod(secret.c_str(), 0);
    EXPECT_TRUE(run_as(65534, [&] {
        auto r = Config::load_from(secret);
        return !r && r.error() == ConfigError{"Permission denied (os error 13)", secret};
    }));
}

// With neither HOME nor a password entry there is no place for a configuration. Loading must then
// still succeed with the defaults, while creating a template has to fail, since it has nowhere to
// write.
TEST_F(ConfigTest, NoHomeMeansNoFileAndNoTemplate) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    const uid_t nobody_known = 54321;
    if (getpwuid(nobody_known)) GTEST_SKIP() << "uid 54321 has a password entry here";
    env.unset("HOME");
    EXPECT_TRUE(run_as(nobody_known, [] {
        auto t = Config::create_template();
        return !Config::path() && Config::load() && *Config::load() == Config() && !t &&
               t.error().text() == "no configuration directory on this system";
    }));
}

TEST_F(ConfigTest, TemplateIntoMissingFolderChainParsesBackToDefaults) {
    TempDir dir;
    const std::string path = dir.str("a/b/c/config.toml");
    env.set("QORV_CONFIG", path);
    // The mask shows that the modes are left to the user: folders come out as 0777 without 027,
    // which is 0750, and the file as 0666 without 027, which is 0640. It applies to the whole
    // process, so it is put back before any assertion can leave the test.
    mode_t old = umask(027);
    auto r = Config::create_template();
    umask(old);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, path);
    EXPECT_EQ(read_file(path), config_template());
    struct stat st {};
    ASSERT_EQ(stat(dir.str("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(*Config::load(), Config());
}

// Asking for a template where something exists succeeds and returns the path, so a caller can go
// on to open the file in either case. A dangling link counts as existing, although a check that
// follows links would find nothing there.
TEST_F(ConfigTest, TemplateNeverReplacesWhatExists) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<std::string()> make;  // returns the configuration path
        std::string content_after;          // what the path reads afterwards ("" for none)
    };
    const std::string mine = "[scan]\nexcludes = [\"mine\"]\n";
    const Case cases[] = {
        {"existing file", [&] { return dir.write("f/config.toml", mine); }, mine},
        {"existing empty file", [&] { return dir.write("e/config.toml", ""); }, ""},
        {"dangling symbolic link",
         [&] {
             std::filesystem::create_directories(dir.path() / "l");
             std::filesystem::create_symlink(dir.path() / "l/target", dir.path() / "l/config.toml");
             return dir.str("l/config.toml");
         },
         ""},
    };
    for (const Case& c : cases) {
        // Each row creates its entry only now, when its turn comes, not while the table is built.
        std::string path = c.make();
        env.set("QORV_CONFIG", path);
        auto r = Config::create_template();
        ASSERT_TRUE(r) << c.name << ": " << r.error().text();
        EXPECT_EQ(*r, path);
        EXPECT_EQ(read_file(path), c.content_after) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "l/target")) << "nothing written through the link";
}

TEST_F(ConfigTest, TemplateErrors) {
    TempDir dir;
    const std::string file = dir.write("file", "x");
    struct Case {
        std::string path;
        std::string error;
    };
    // The second and third rows differ in where the plain file stands: as an ancestor of the
    // folder to be made it is "Not a directory", while in the very place of that folder it is
    // "File exists".
    const Case cases[] = {
        {"", "No such file or directory (os error 2)"},
        {file + "/sub/config.toml", "Not a directory (os error 20)"},
        {file + "/config.toml", "File exists (os error 17)"},  // the folder to make is a file
        {dir.str("d") + "/", "Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        env.set("QORV_CONFIG", c.path);
        auto r = Config::create_template();
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().text(), c.error) << c.path;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "d")) << "the folder of a path ending in / is its parent";
}

namespace {
std::vector<std::string> rule_ids(const CleanOptions& o) {
    std::vector<std::string> out;
    for (const CleanRule& r : o.rules) out.push_back(r.id);
    return out;
}
std::vector<std::string> cache_ids(const CleanOptions& o) {
    std::vector<std::string> out;
    for (const GlobalCache& c : o.caches) out.push_back(c.id);
    return out;
}
// Works on its own copy and removes every equal id, so an id shared by a built-in and a configured
// rule disappears twice. An id that is not in the list changes nothing.
std::vector<std::string> without(std::vector<std::string> ids, std::string_view id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    return ids;
}
}  // namespace

// One list of disabled ids covers rules, global caches and the cache tag check. Ids match exactly:
// other letter case, a trailing space or a pattern such as "cargo-*" disables nothing, and unknown
// ids are ignored without an error.
TEST_F(ConfigTest, CleanOptionsDropDisabledIds) {
    auto c = Config::parse(R"(
[protection]
names = ["extra"]
[cleaner]
git_check = false
[[cleaner.rules]]
id = "node-modules"
dirs = ["nm"]
markers = ["m"]
[[cleaner.rules]]
id = "mine"
dirs = ["x"]
markers = ["m"]
)");
    ASSERT_TRUE(c) << c.error().message;
    std::vector<std::string> builtin;
    for (const CleanRule& r : default_rules()) builtin.push_back(r.id);
    // Configured rules follow the built-in ones in file order. The first of them repeats a
    // built-in id on purpose, to show that disabling that id drops both.
    std::vector<std::string> all_rules = builtin;
    all_rules.push_back("node-modules");
    all_rules.push_back("mine");
    std::vector<std::string> all_caches;
    for (const GlobalCache& g : default_global_caches()) all_caches.push_back(g.id);
    ASSERT_EQ(all_caches.size(), 10u);

    struct Case {
        std::vector<std::string> disabled;
        std::vector<std::string> rules, caches;
        bool tag;
    };
    const Case cases[] = {
        {{}, all_rules, all_caches, true},
        {{"rust-target"}, without(all_rules, "rust-target"), all_caches, true},
        {{"cargo-registry"}, all_rules, without(all_caches, "cargo-registry"), true},
        {{"cachedir-tag"}, all_rules, all_caches, false},
        {{"Rust-Target", "rust-target ", "cargo-*"}, all_rules, all_caches, true},
        {{"node-modules"}, without(all_rules, "node-modules"), all_caches, true},
        {{"mine", "unknown"}, without(all_rules, "mine"), all_caches, true},
    };
    for (const Case& k : cases) {
        Config cfg = *c;
        cfg.cleaner_disabled = k.disabled;
        cfg.excludes = {".git", "*.iso"};
        CleanOptions o = cfg.clean_options();
        // The search is told what the scan left out.
        EXPECT_EQ(o.scan_excludes, cfg.excludes);
        EXPECT_EQ(rule_ids(o), k.rules);
        EXPECT_EQ(cache_ids(o), k.caches);
        EXPECT_EQ(o.cachedir_tag, k.tag);
        EXPECT_EQ(o.risk, cfg.protection);
        EXPECT_FALSE(o.git_check);
    }
    // The configured rule keeps its own fields behind the built-in of the same id.
    CleanOptions o = c->clean_options();
    // The built-in rules fill indices 0 to 16, so the first configured rule stands at 17. A new
    // built-in rule moves that index.
    EXPECT_EQ(o.rules[1].dirs, std::vector<std::string>{"node_modules"});
    EXPECT_EQ(o.rules[17].dirs, std::vector<std::string>{"nm"});

    // The global caches and the system targets lie under the home folder. Without HOME the caches
    // are simply left out, but the system options as a whole are not available.
    env.unset("HOME");
    EXPECT_TRUE(c->clean_options().caches.empty());
    EXPECT_FALSE(c->system_options());
}

// "temp" is dropped, while "Trash" with a capital letter matches nothing and leaves the target
// "trash" in place. The order of the targets is fixed as well, since the checks below find them by
// position.
TEST_F(ConfigTest, SystemOptionsUseTheConfiguredAgesAndIds) {
    auto c = Config::parse("[system_cleaner]\ntemp_days = 3\ninstaller_days = 9\ndisabled = [\"temp\", \"Trash\"]\n");
    ASSERT_TRUE(c);
    auto o = c->system_options();
    ASSERT_TRUE(o);
    std::vector<std::string> ids;
    for (const SysTarget& t : o->targets) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"browser-chrome", "browser-chromium", "browser-brave", "browser-firefox",
                                             "app-caches", "trash", "installers"}));
    EXPECT_EQ(o->targets.back().mode.get<SysMode::InstallerFiles>()->days, 9u);
    EXPECT_EQ(o->dev_caches, SysPaths::detect()->dev_caches);
    c->system_disabled.clear();
    // With nothing disabled the temp target is back at index 5, behind four browsers and the app
    // caches, and carries the configured 3 days.
    EXPECT_EQ(c->system_options()->targets[5].mode.get<SysMode::OlderThan>()->days, 3u);
}

// The configured minimum file size of 1 and similarity of 1.0 do not reach the search, which keeps
// its own limits of 4096 bytes and 0.5. The folder size, the ignored names and the protection
// rules are passed on as configured.
TEST_F(ConfigTest, DupeOptionsKeepTheSearchLimits) {
    auto c = Config::parse(
        "[duplicates]\nmin_file_size = 1\nsimilarity = 1.0\nmin_folder_size = 7\nignore_names = [\"*.bak\"]\n"
        "[protection]\nbuiltin = false\nnames = [\"keep\"]\n");
    ASSERT_TRUE(c);
    DupeOptions d = c->dupe_options();
    EXPECT_EQ(d.hash_min_size, 4096u);
    EXPECT_EQ(d.similarity_floor, 0.5);
    EXPECT_EQ(d.min_folder_size, 7u);
    EXPECT_EQ(d.ignore_names, std::vector<std::string>{"*.bak"});
    EXPECT_EQ(d.rules, c->protection);
    EXPECT_EQ(Config().dupe_options(), DupeOptions::defaults());
}
