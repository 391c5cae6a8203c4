// Translated texts by dotted key, the current language, and numbers, sizes and ages written in its conventions.
// Formatting never consults the C library's locale, so setlocale() cannot change a text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qorv {

// One "%{name}" argument of translate(). The views are valid for the call only.
struct Arg {
    std::string_view name;
    std::string_view value;
};

// The text of key in the current language, falling back to English and then to the key itself; every
// "%{name}" with a matching argument is replaced, others stay as written. One hash probe per table tried.
std::string translate(std::string_view key);
std::string translate(std::string_view key, std::initializer_list<Arg> args);

namespace i18n {

using Map = std::unordered_map<std::string_view, std::string_view>;

// translate() for a given language code: lang, then its shorter forms (de-CH-x-y -> de-CH -> de), then "en".
std::string translate_in(std::string_view lang, std::string_view key, std::span<const Arg> args = {});
// One left-to-right pass over text; replaced text is not scanned again. A "%" that does not open a
// well-formed placeholder is copied as it is.
std::string fill(std::string_view text, std::span<const Arg> args);

// The lookup map of a language, built from the compiled tables on first use (thread-safe); nullptr when the
// program has no table for it.
const Map* table(std::string_view lang);
// Codes of all compiled tables, sorted.
std::vector<std::string_view> languages();

// "de" or "en" from the first two letters of text, case-insensitive (de_AT, DE, English); else nothing.
std::optional<std::string_view> supported(std::string_view text);
// The language for a preference and the first system locale: the preference when it is German or English,
// else the locale when it is, else "en".
std::string_view choose(std::optional<std::string_view> preference, std::string_view system_locale);
// The user's most preferred locale from LANGUAGE (first entry), LC_ALL, LC_MESSAGES, LANG, in that order,
// as a tag (de_DE.UTF-8 -> de-DE); empty when none is set.
std::string first_system_locale();
// Sets the current language from the preference and the environment. Call from the UI thread.
void init(std::optional<std::string_view> preference);
// "en" until init() first runs, then "en" or "de". Any thread may read it.
std::string_view current();
bool is_german();

// Byte count: below 1024 as "N B", else one decimal in KiB ... PiB, the unit chosen before rounding.
std::string bytes(uint64_t n);
// Digits with the thousands separator of the language ("," or ".").
std::string count(uint64_t n);
// Fixed-point, rounded from the exact binary value with ties to even; decimal comma in German.
std::string decimal(double x, unsigned decimals);
// fraction * 100 with `decimals` decimals, then "%" (English) or " %" (German).
std::string percent(double fraction, unsigned decimals = 1);
// "today", "yesterday", "N days ago", then months (days / 30) from 60 days, years (days / 365) from 730.
std::string age(uint64_t days);
// A minimum age for the filters: "≥ N days" up to 29, whole years when a multiple of 365, else months.
std::string age_threshold(uint64_t days);

}  // namespace i18n
}  // namespace qorv
