/*
 * Checks how the interface picks its language and words texts, sizes, counts, ages and percentages
 * in English and German. The chosen language is state shared by the whole process: i18n::init sets
 * it and the formatting calls read it, so the fixture resets it around each test. Several tests
 * walk a table of inputs in English, switch with german(), then walk the same table again against
 * its German column. The language tests change real environment variables instead, and the last
 * test changes the C locale.
 */
#include "gui/app/i18n.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "support/env.h"

namespace qorv {
namespace {

// The order matters: the values array in LanguageFromPreferenceThenLocale is matched to these
// names by index.
const char* const LOCALE_VARS[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Each test starts in English with no locale variables set, and leaves the process that way.
class I18n : public ::testing::Test {
protected:
    void SetUp() override {
        // All four names pass through env_ before a test body calls ::setenv or ::unsetenv on them
        // directly.
        for (const char* v : LOCALE_VARS) env_.unset(v);
        i18n::init("en");
    }
    // Naming "en" outright makes the reset independent of whatever locale variables the test left
    // set, because a supported preference wins over them.
    void TearDown() override { i18n::init("en"); }
    static void german() { i18n::init("de"); }

    testing::ScopedEnv env_;  // restores the variables the cases below change
};

// A null pointer means the variable is unset, while "" means it is set but empty; the cases need
// both. An empty optional is no preference at all.
struct EnvCase {
    std::optional<std::string_view> preference;
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::string_view expected;
};

// A supported preference wins; otherwise the first non-empty variable in the order LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG decides alone. If that one names no supported language the result is
// English, and later variables are not tried: "fr:de" with a German LANG still gives "en".
TEST_F(I18n, LanguageFromPreferenceThenLocale) {
    const EnvCase cases[] = {
        {std::nullopt, nullptr, nullptr, nullptr, "de_DE.UTF-8", "de"},
        {"en", nullptr, nullptr, nullptr, "de_DE.UTF-8", "en"},
        {"fr", nullptr, nullptr, nullptr, "de_AT.UTF-8", "de"},  // unsupported preference: the system decides
        {"fr", nullptr, nullptr, nullptr, "fr_FR.UTF-8", "en"},
        {std::nullopt, nullptr, nullptr, nullptr, nullptr, "en"},
        {"DE", nullptr, nullptr, nullptr, nullptr, "de"},
        {"", nullptr, nullptr, nullptr, "de_DE", "de"},
        {std::nullopt, "de_CH:en", nullptr, nullptr, "en_US.UTF-8", "de"},  // LANGUAGE comes first
        {std::nullopt, "fr:de", nullptr, nullptr, "de_DE.UTF-8", "en"},     // only its first entry counts
        {std::nullopt, ":de", nullptr, nullptr, nullptr, "de"},             // empty entries are no locale
        {std::nullopt, "", "de_DE.UTF-8", nullptr, "en_US.UTF-8", "de"},    // empty LANGUAGE is unset
        {std::nullopt, nullptr, "C", nullptr, "de_DE.UTF-8", "en"},         // LC_ALL overrides LANG
        {std::nullopt, nullptr, nullptr, "de_DE.UTF-8", "en_GB.UTF-8", "de"},
        {std::nullopt, nullptr, nullptr, nullptr, "C.UTF-8", "en"},
    };
    for (const EnvCase& c : cases) {
        const char* values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
        for (size_t i = 0; i < std::size(LOCALE_VARS); ++i) {
            // Unset variables must be removed explicitly, or a value from the previous row would
            // leak into this one.
            if (values[i])
                ::setenv(LOCALE_VARS[i], values[i], 1);
            else
                ::unsetenv(LOCALE_VARS[i]);
        }
        // Must follow the loop above, since init works out the language from the variables as they
        // stand when it is called.
        i18n::init(c.preference);
        EXPECT_EQ(i18n::current(), c.expected)
            << (c.preference ? *c.preference : "(none)") << " / " << i18n::first_system_locale();
        EXPECT_EQ(i18n::is_german(), c.expected == "de");
    }
}

// The encoding after "." and the modifier after "@" are dropped, and "_" becomes "-". The fixture
// has unset the other three variables, so LANG alone decides. There is no init between rows: the
// environment is read on each call.
TEST_F(I18n, SystemLocaleAsTag) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"de_DE.UTF-8", "de-DE"}, {"en_GB.ISO-8859-1@euro", "en-GB"}, {"de@euro", "de"}, {"C", "C"}, {"", ""}};
    for (const auto& [lang, tag] : cases) {
        ::setenv("LANG", lang, 1);
        EXPECT_EQ(i18n::first_system_locale(), tag) << lang;
    }
}

// Case is ignored and whatever follows the first two letters does not count, so "deutsch" passes
// as "de". Text that is too short, such as "d", or that starts with a non-ASCII letter gives no
// language.
TEST_F(I18n, SupportedLooksAtTwoLetters) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"de", "de"},          {"de_AT", "de"}, {"de-CH", "de"}, {"DE", "de"}, {"deutsch", "de"},
        {"en-GB", "en"},       {"English", "en"}, {"C", std::nullopt}, {"fr_FR", std::nullopt},
        {"es", std::nullopt},  {"", std::nullopt}, {"d", std::nullopt}, {"\xc3\xa9n", std::nullopt}};
    for (const auto& [text, want] : cases) EXPECT_EQ(i18n::supported(text), want) << text;
}

// An unknown key comes back as itself in either language, and a placeholder without a matching
// argument stays in the text as written.
TEST_F(I18n, LookupAndPlaceholders) {
    EXPECT_EQ(translate("no.such.key"), "no.such.key");
    EXPECT_EQ(translate("list.more", {{"count", "5"}}), "… and 5 more");
    EXPECT_EQ(translate("list.more"), "… and %{count} more");
    EXPECT_EQ(translate("list.more", {{"other", "5"}}), "… and %{count} more");
    // Inserted text is not scanned again.
    EXPECT_EQ(translate("trash.failed", {{"name", "%{error}"}, {"error", "gone"}}),
              "Could not move “%{error}” to the Trash: gone");
    german();
    EXPECT_EQ(translate("list.more", {{"count", "5"}}), "… und 5 weitere");
    EXPECT_EQ(translate("no.such.key"), "no.such.key");
    EXPECT_EQ(translate("app.title"), "Qorvane");
}

// The language is passed in, so "heute" appears although the current language is English. A longer
// tag falls back to its shorter form, "de-AT" to "de"; a tag with no supported form ends at
// English, and a key missing there too is returned as it is.
TEST_F(I18n, ShorterLocaleFormsThenEnglish) {
    EXPECT_EQ(i18n::translate_in("de-AT", "age.today"), "heute");
    EXPECT_EQ(i18n::translate_in("de-CH-x-x", "age.today"), "heute");
    EXPECT_EQ(i18n::translate_in("fr", "age.today"), "today");
    EXPECT_EQ(i18n::translate_in("fr-x", "no.such.key"), "no.such.key");
    EXPECT_EQ(i18n::translate_in("", "age.today"), "today");
}

// An unknown or unclosed placeholder does not swallow what follows: in "%{x%{a}" the "%{x" is
// copied and the inner "%{a}" still becomes "1". A doubled percent sign is no escape, and "%{}"
// looks up the argument whose name is empty.
TEST_F(I18n, MalformedPlaceholdersAreCopied) {
    const Arg args[] = {{"a", "1"}, {"", "E"}};
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"%{a}", "1"},   {"%{a}%{a}", "11"}, {"50%", "50%"},       {"%{a", "%{a"},   {"%{x%{a}", "%{x1"},
        {"%%{a}", "%1"}, {"%{}", "E"},       {"{a}", "{a}"},       {"%", "%"},       {"a}%{a}}", "a}1}"}};
    for (const auto& [text, want] : cases) EXPECT_EQ(i18n::fill(text, args), want) << text;
}

struct BytesCase {
    uint64_t n;
    std::string_view en;
    std::string_view de;
};

// Units step by 1024 and bytes carry no decimals. 1048575 is still below 1024 * 1024, so it stays
// in KiB, and 1023.999 then rounds up to "1024.0 KiB".
TEST_F(I18n, Bytes) {
    const BytesCase cases[] = {
        {0, "0 B", "0 B"},
        {1023, "1023 B", "1023 B"},
        {1024, "1.0 KiB", "1,0 KiB"},
        {1536, "1.5 KiB", "1,5 KiB"},
        {1048575, "1024.0 KiB", "1024,0 KiB"},  // unit chosen before rounding
        {1048576, "1.0 MiB", "1,0 MiB"},
        {1000000000, "953.7 MiB", "953,7 MiB"},
        {1ull << 40, "1.0 TiB", "1,0 TiB"},
        {1ull << 50, "1.0 PiB", "1,0 PiB"},
        {std::numeric_limits<uint64_t>::max(), "16384.0 PiB", "16384,0 PiB"},  // no unit past PiB
    };
    for (const BytesCase& c : cases) EXPECT_EQ(i18n::bytes(c.n), c.en) << c.n;
    german();
    for (const BytesCase& c : cases) EXPECT_EQ(i18n::bytes(c.n), c.de) << c.n;
}

// Borrows BytesCase for its columns. Groups of three are counted from the right, with no separator
// in front of a full leading group: 999 stays plain. The largest value has 20 digits, so its first
// group holds two.
TEST_F(I18n, CountSeparatesThousands) {
    const BytesCase cases[] = {
        {0, "0", "0"},
        {100, "100", "100"},
        {999, "999", "999"},
        {1000, "1,000", "1.000"},
        {1234567, "1,234,567", "1.234.567"},
        {std::numeric_limits<uint64_t>::max(), "18,446,744,073,709,551,615", "18.446.744.073.709.551.615"},
    };
    for (const BytesCase& c : cases) EXPECT_EQ(i18n::count(c.n), c.en) << c.n;
    german();
    for (const BytesCase& c : cases) EXPECT_EQ(i18n::count(c.n), c.de) << c.n;
}

struct DecimalCase {
    double x;
    unsigned decimals;
    std::string_view en;
};

// 0.25 and 0.75 are stored exactly, so at one decimal they are true ties and go to the even digit:
// 0.2 and 0.8. 1e21 is beyond 64-bit integers yet must print in full, and 0.1 at 20 decimals shows
// the digits of the stored double.
TEST_F(I18n, DecimalRoundsExactValueTiesToEven) {
    const DecimalCase cases[] = {
        {0.25, 1, "0.2"}, {0.75, 1, "0.8"}, {2.5, 0, "2"},   {3.5, 0, "4"},
        {0.35, 1, "0.3"},  // the double lies just below 0.35
        {0.05, 1, "0.1"},  // and this one just above 0.05
        {1234567.25, 1, "1234567.2"},  // no thousands separator
        {0.0, 3, "0.000"}, {1.0, 0, "1"}, {-1.25, 1, "-1.2"}, {1e21, 0, "1000000000000000000000"},
        {0.1, 20, "0.10000000000000000555"},
    };
    for (const DecimalCase& c : cases) EXPECT_EQ(i18n::decimal(c.x, c.decimals), c.en) << c.x;
    german();
    EXPECT_EQ(i18n::decimal(1234.5, 2), "1234,50");
    EXPECT_EQ(i18n::decimal(2.5, 0), "2");
}

// 0.5 has a single decimal digit; the rest must be filled with zeros up to the requested count.
// The length is "0." plus 1200 digits, and the search starts at index 3, just after the 5.
TEST_F(I18n, DecimalPastTheExactDigits) {
    std::string s = i18n::decimal(0.5, 1200);
    ASSERT_EQ(s.size(), 2u + 1200u);
    EXPECT_EQ(s.substr(0, 4), "0.50");
    EXPECT_EQ(s.find_first_not_of('0', 3), std::string::npos);
}

// The argument is a fraction of one, shown with one decimal unless a count is given. German puts a
// comma in the number and a space before the sign.
TEST_F(I18n, Percent) {
    EXPECT_EQ(i18n::percent(0.5), "50.0%");
    EXPECT_EQ(i18n::percent(0.0025), "0.2%");  // an exact tie
    EXPECT_EQ(i18n::percent(0.125), "12.5%");
    EXPECT_EQ(i18n::percent(1.0), "100.0%");
    EXPECT_EQ(i18n::percent(0.4, 0), "40%");
    german();
    EXPECT_EQ(i18n::percent(0.5), "50,0 %");
    EXPECT_EQ(i18n::percent(0.125), "12,5 %");
    EXPECT_EQ(i18n::percent(0.4, 0), "40 %");
}

// Also used by AgeThreshold, where days is a limit rather than an elapsed age.
struct AgeCase {
    uint64_t days;
    std::string_view en;
    std::string_view de;
};

// Months are days / 30 from day 60 and years are days / 365 from day 730, both rounded down: 729 /
// 30 gives 24 and 1094 / 365 gives 2. Starting at two of each unit means no singular month or year
// is needed.
TEST_F(I18n, Age) {
    const AgeCase cases[] = {
        {0, "today", "heute"},
        {1, "yesterday", "gestern"},
        {2, "2 days ago", "vor 2 Tagen"},
        {59, "59 days ago", "vor 59 Tagen"},
        {60, "2 months ago", "vor 2 Monaten"},
        {89, "2 months ago", "vor 2 Monaten"},
        {729, "24 months ago", "vor 24 Monaten"},
        {730, "2 years ago", "vor 2 Jahren"},
        {1094, "2 years ago", "vor 2 Jahren"},
        {365000, "1000 years ago", "vor 1000 Jahren"},  // plain digits, no separator
    };
    for (const AgeCase& c : cases) EXPECT_EQ(i18n::age(c.days), c.en) << c.days;
    german();
    for (const AgeCase& c : cases) EXPECT_EQ(i18n::age(c.days), c.de) << c.days;
}

// Years appear only for exact multiples of 365; 366 goes back to months, 366 / 30 = 12. Unlike
// Age, months start at 30 days, so the singular forms do occur here.
TEST_F(I18n, AgeThreshold) {
    const AgeCase cases[] = {
        {0, "≥ 0 days", "≥ 0 Tage"},
        {1, "≥ 1 day", "≥ 1 Tag"},
        {29, "≥ 29 days", "≥ 29 Tage"},
        {30, "≥ 1 month", "≥ 1 Monat"},
        {59, "≥ 1 month", "≥ 1 Monat"},
        {60, "≥ 2 months", "≥ 2 Monate"},
        {90, "≥ 3 months", "≥ 3 Monate"},
        {364, "≥ 12 months", "≥ 12 Monate"},
        {365, "≥ 1 year", "≥ 1 Jahr"},
        {366, "≥ 12 months", "≥ 12 Monate"},
        {400, "≥ 13 months", "≥ 13 Monate"},
        {730, "≥ 2 years", "≥ 2 Jahre"},
        {36500, "≥ 100 years", "≥ 100 Jahre"},
    };
    for (const AgeCase& c : cases) EXPECT_EQ(i18n::age_threshold(c.days), c.en) << c.days;
    german();
    for (const AgeCase& c : cases) EXPECT_EQ(i18n::age_threshold(c.days), c.de) << c.days;
}

TEST_F(I18n, FormattingIgnoresTheCLocale) {
    // A German C locale would write "1,5" through printf; the texts must follow the chosen language only.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string the pointer refers
    // to.
    std::string restore = previous ? previous : "C";
    // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the locale is really in force
    EXPECT_EQ(i18n::bytes(1536), "1.5 KiB");
    EXPECT_EQ(i18n::count(1234567), "1,234,567");
    EXPECT_EQ(i18n::percent(0.125), "12.5%");
    // The C locale is process-wide and would reach later tests. The checks above are EXPECT, not
    // ASSERT, so a failure still gets to this line.
    std::setlocale(LC_ALL, restore.c_str());
}

}  // namespace
}  // namespace qorv
