/*
 * Turns dotted keys, numbers, byte counts and ages into text for the current language. init()
 * settles that language from the preference and the environment and keeps it as one atomic index,
 * which every later call reads. translate() passes it to translate_in(), which looks the key up in
 * maps built on first use, falls back to shorter language codes and English, and lets fill()
 * insert the arguments. The number formatters build on decimal(), while ages take their wording
 * from the tables through translate().
 */
#include "gui/app/i18n.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/text.h"
#include "gui/app/locale_tables.h"

namespace qorv {
namespace i18n {
namespace {

constexpr std::string_view EN = "en";
constexpr std::string_view DE = "de";

// Ages are told in calendar-free units: a month is 30 days, a year 365.
constexpr uint64_t DAYS_PER_MONTH = 30;
constexpr uint64_t DAYS_PER_YEAR = 365;

// The current language as an index into {EN, DE}; written by init() on the UI thread, read anywhere.
std::atomic<uint8_t> current_index{0};

struct Maps {
    std::vector<std::pair<std::string_view, Map>> by_lang;  // sorted by code
};

// The maps hold views into the compiled tables, so the table text has to live as long as they do.
// Nothing here sorts: the order by code is the order of all_tables(). If a key occurs twice in a
// table, emplace() keeps the first text.
Maps build_maps() {
    Maps m;
    for (const locale_data::Table& t : locale_data::all_tables()) {
        Map map;
        map.reserve(t.entries.size());
        for (const locale_data::Entry& e : t.entries) map.emplace(e.key, e.text);
        m.by_lang.emplace_back(t.lang, std::move(map));
    }
    return m;
}

// Built on the first lookup; a constant afterwards, so concurrent readers need no lock.
const Maps& maps() {
    static const Maps m = build_maps();
    return m;
}

// A missing table and a missing key give the same empty result, so translate_in() can treat both
// as a reason to fall back.
std::optional<std::string_view> find(std::string_view lang, std::string_view key) {
    const Map* t = table(lang);
    if (!t) return std::nullopt;
    auto it = t->find(key);
    if (it == t->end()) return std::nullopt;
    return it->second;
}

std::string_view env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

}  // namespace

const Map* table(std::string_view lang) {
    for (const auto& [code, map] : maps().by_lang)
        if (code == lang) return &map;
    return nullptr;
}

std::vector<std::string_view> languages() {
    std::vector<std::string_view> r;
    for (const auto& entry : maps().by_lang) r.push_back(entry.first);
    return r;
}

std::string fill(std::string_view text, std::span<const Arg> args) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{') {
            // Stopping at the next "%" as well as at "}" keeps an unclosed placeholder from
            // swallowing a later one: in "%{a%{b}" the first "%{a" is copied and "%{b}" is still
            // filled.
            size_t end = text.find_first_of("%}", i + 2);
            if (end != std::string_view::npos && text[end] == '}') {
                std::string_view name = text.substr(i + 2, end - i - 2);
                auto arg = std::find_if(args.begin(), args.end(), [&](const Arg& a) { return a.name == name; });
                if (arg != args.end())
                    out += arg->value;
                else
                    out += text.substr(i, end + 1 - i);
                i = end + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string translate_in(std::string_view lang, std::string_view key, std::span<const Arg> args) {
    std::optional<std::string_view> text = find(lang, key);
    std::string_view l = lang;
    // Only the lookup of the full code has happened so far. Each round drops the last subtag, and
    // a trailing "-x" with it, since that only introduces the subtag just removed: "de-CH-x-y"
    // becomes "de-CH", then "de".
    while (!text && l.find('-') != std::string_view::npos) {
        l = l.substr(0, l.rfind('-'));
        while (l.ends_with("-x")) l.remove_suffix(2);
        text = find(l, key);
    }
    if (!text) text = find(EN, key);
    return fill(text ? *text : key, args);
}

// Returns one of the constants, not a part of text, so the result outlives the argument. init()
// relies on this, as it passes choose() a temporary string.
std::optional<std::string_view> supported(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    char a = lower_ascii(text[0]);
    char b = lower_ascii(text[1]);
    if (a == 'd' && b == 'e') return DE;
    if (a == 'e' && b == 'n') return EN;
    return std::nullopt;
}

std::string_view choose(std::optional<std::string_view> preference, std::string_view system_locale) {
    std::optional<std::string_view> lang;
    if (preference) lang = supported(*preference);
    if (!lang) lang = supported(system_locale);
    return lang ? *lang : EN;
}

std::string first_system_locale() {
    std::string_view raw;
    // LANGUAGE is a priority list ("de_AT:de:en"); its first non-empty entry wins.
    std::string_view list = env("LANGUAGE");
    // Skips empty entries: "::de_AT:en" gives "de_AT". A list of colons only leaves raw empty, and
    // the variables below are tried.
    while (raw.empty() && !list.empty()) {
        size_t colon = list.find(':');
        raw = list.substr(0, colon);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!raw.empty()) break;
        raw = env(name);
    }
    // language[_territory][.codeset][@modifier] -> language[-territory]
    raw = raw.substr(0, raw.find_first_of(".@"));
    std::string tag(raw);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

void init(std::optional<std::string_view> preference) {
    std::string_view lang = choose(preference, first_system_locale());
    // Relaxed order is enough because the index stands alone: no other data is published with it.
    current_index.store(lang == DE ? 1 : 0, std::memory_order_relaxed);
}

std::string_view current() { return current_index.load(std::memory_order_relaxed) == 1 ? DE : EN; }

bool is_german() { return current().substr(0, 2) == "de"; }

std::string decimal(double x, unsigned decimals) {
    // A double's exact binary value has at most 1074 digits after the point; past that only zeros follow.
    constexpr unsigned MAX_EXACT = 1074;
    unsigned precision = std::min(decimals, MAX_EXACT);
    // Sign, up to 309 integer digits, the point and the fraction.
    char buf[1 + 309 + 1 + MAX_EXACT + 8];
    // to_chars is locale-free and rounds the exact value to nearest, ties to even, like printf in "C".
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, static_cast<int>(precision));
    std::string s(buf, res.ptr);
    // Only finite values are padded, otherwise "inf" or "nan" would get zeros appended.
    if (decimals > precision && std::isfinite(x)) s.append(decimals - precision, '0');
    if (is_german()) std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

std::string bytes(uint64_t n) {
    constexpr uint64_t KIB = 1024;
    if (n < KIB) return std::to_string(n) + " B";
    static constexpr std::string_view UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(n) / KIB;
    size_t unit = 0;
    // The unit bound ends the division at PiB, so larger counts just grow in that unit. As
    // rounding comes later, 1048575 bytes give "1024.0 KiB" in English, not "1.0 MiB".
    while (value >= KIB && unit + 1 < std::size(UNITS)) {
        value /= KIB;
        ++unit;
    }
    return decimal(value, 1) + " " + std::string(UNITS[unit]);
}

std::string count(uint64_t n) {
    std::string digits = std::to_string(n);
    char sep = is_german() ? '.' : ',';
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes where a multiple of three digits remains: 1234567 gets one before "2"
        // and one before "5". The check on i avoids a leading one for 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return out;
}

std::string percent(double fraction, unsigned decimals) {
    return decimal(fraction * 100.0, decimals) + (is_german() ? " %" : "%");
}

std::string age(uint64_t days) {
    // Starting each unit at two of it means the plural texts never get a count of 1: 59 stays in
    // days, 60 gives 2 months, 729 gives 24 months and 730 gives 2 years.
    constexpr uint64_t MONTHS_FROM = 2 * DAYS_PER_MONTH;
    constexpr uint64_t YEARS_FROM = 2 * DAYS_PER_YEAR;
    if (days == 0) return translate("age.today");
    if (days == 1) return translate("age.yesterday");
    if (days < MONTHS_FROM) return translate("age.days", {{"count", std::to_string(days)}});
    if (days < YEARS_FROM) return translate("age.months", {{"count", std::to_string(days / DAYS_PER_MONTH)}});
    return translate("age.years", {{"count", std::to_string(days / DAYS_PER_YEAR)}});
}

std::string age_threshold(uint64_t days) {
    constexpr uint64_t YEAR = DAYS_PER_YEAR;
    constexpr uint64_t MONTH = DAYS_PER_MONTH;
    // Whole years must be tested first, or 365 would come out as 12 months. Other values fall
    // through and round down: 400 gives 13 months.
    if (days >= YEAR && days % YEAR == 0) {
        if (days == YEAR) return translate("age.min_year_one");
        return translate("age.min_years", {{"count", std::to_string(days / YEAR)}});
    }
    if (days < MONTH) {
        if (days == 1) return translate("age.min_day_one");
        return translate("age.min_days", {{"count", std::to_string(days)}});
    }
    // Covers 30 to 59 days, where the division below would give 1 and need the singular text.
    if (days < 2 * MONTH) return translate("age.min_month_one");
    return translate("age.min_months", {{"count", std::to_string(days / MONTH)}});
}

}  // namespace i18n

std::string translate(std::string_view key) { return i18n::translate_in(i18n::current(), key); }

std::string translate(std::string_view key, std::initializer_list<Arg> args) {
    return i18n::translate_in(i18n::current(), key, std::span<const Arg>(args.begin(), args.size()));
}

}  // namespace qorv
