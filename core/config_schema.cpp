/*
 * Turns the text of a TOML document into the section records of a File, or into one rendered error
 * that shows where the problem is. read_document drives it in three steps: a scan without
 * recursion that refuses excessive nesting, the toml++ parse, then a walk of the parsed tables
 * against the declared keys. The walking functions share a Reader and return false once it holds
 * an error, and callers must pass that false straight up so that the first error is the one
 * reported. Two conversions between doubles and plain decimal text stand beside this, one of them
 * also used in error texts.
 */
#include "core/config_schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/text.h"

namespace qorv::config_schema {

// ---- Number texts --------------------------------------------------------------------------

std::string shortest_decimal(double v) {
    // NaN and the infinities must leave here, because the code below expects a mantissa and an
    // exponent to take apart.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision argument, to_chars writes the fewest digits that read back as the same
    // double. Scientific form gives one fixed shape to take apart, such as "1.5e-07".
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    std::string_view es = sci.substr(e + 1);
    // from_chars accepts a minus sign but not a plus, so "+20" would otherwise leave exp at 0.
    if (!es.empty() && es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
    // digits d1 d2 ... with the point after d1, shifted by exp.
    int point = 1 + exp;  // digits before the point
    // For 1.5e-07 the digits are "15" and exp is -7, so point is -6 and the result is "0." plus
    // six zeros plus "15": 0.00000015.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        // The number is whole: 1e+20 has one digit and point 21, so twenty zeros follow. No point
        // is written, which is why float_text may have to add one.
        out += digits;
        out.append(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        // The point falls inside the digits: 12.5 arrives as 1.25e+01, so point is 2 and "125"
        // splits into "12" and "5".
        out += digits.substr(0, static_cast<size_t>(point));
        out += '.';
        out += digits.substr(static_cast<size_t>(point));
    }
    return out;
}

// Reads a plain decimal without an exponent. Gives none for an empty text, a lone point, several
// points or anything left over after the number; a number outside the range of a double gives
// infinity or 0 instead of none.
std::optional<double> parse_decimal(std::string_view num) {
    if (num.empty() || num == "." || std::count(num.begin(), num.end(), '.') > 1) return std::nullopt;
    double v = 0;
    auto res = std::from_chars(num.data(), num.data() + num.size(), v, std::chars_format::fixed);
    if (res.ec == std::errc::result_out_of_range) {
        // Only digits and a point: a whole part beyond the range overflows, a long fraction underflows.
        size_t nonzero = num.find_first_not_of("0.");
        size_t dot = num.find('.');
        // The first nonzero digit tells the two cases apart, since from_chars reports both with
        // the same code: before the point, or with no point at all, the number is too large; after
        // it, too small.
        return nonzero != std::string_view::npos && (dot == std::string_view::npos || nonzero < dot)
                   ? std::numeric_limits<double>::infinity()
                   : 0.0;
    }
    // A partial match is refused too: from_chars stops at the first character it cannot use, so
    // "1x" ends before the x.
    if (res.ec != std::errc() || res.ptr != num.data() + num.size()) return std::nullopt;
    return v;
}

namespace {

// A float as the reader describes a value it did not expect: always with a point when finite.
std::string float_text(double v) {
    // A whole value such as 1.0 comes back as "1" and gets ".0", so that the message cannot be
    // mistaken for one about an integer.
    std::string s = shortest_decimal(v);
    if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
    return s;
}

// ---- The reader's error text ----------------------------------------------------------------

std::string_view line_of(std::string_view text, uint32_t line) {
    // Lines count from 1 and end at a line feed. A line beyond the end of the text gives an empty
    // view, so an error placed there still renders.
    size_t start = 0;
    for (uint32_t l = 1; l < line; ++l) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    std::string_view rest = text.substr(start);
    rest = rest.substr(0, rest.find('\n'));
    // Drops the carriage return of a CRLF ending so that it does not end up inside the message.
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    return rest;
}

// Byte offset of each character of s (UTF-8), and s.size() at the end.
std::vector<size_t> char_starts(std::string_view s) {
    // Continuation bytes have the form 10xxxxxx and are passed over. The closing s.size() makes
    // the result one longer than the number of characters, and lets any character range be cut as
    // starts[a] to starts[b].
    std::vector<size_t> out;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
    out.push_back(s.size());
    return out;
}

// "TOML parse error at line L, column C", the line with a marker under the span, the reason. A long line
// is shown as an excerpt around the column, so a huge one-line document does not make a huge message.
std::string render_error(std::string_view text, const toml::source_region& at, std::string_view reason) {
    constexpr size_t EXCERPT_CHARS = 80, LEAD_CHARS = 20;
    // toml++ positions count from 1; raising a 0 to 1 keeps the column - 1 below from wrapping
    // around.
    uint32_t line = std::max<uint32_t>(at.begin.line, 1);
    uint32_t column = std::max<uint32_t>(at.begin.column, 1);
    // Invalid bytes are replaced before characters are counted, so the offsets in starts belong to
    // the text that is actually shown.
    std::string full = utf8_lossy(line_of(text, line));
    const std::vector<size_t> starts = char_starts(full);
    const size_t chars = starts.size() - 1;
    size_t first = 0, last = chars;
    if (chars > EXCERPT_CHARS) {
        // Keeps 20 characters before the column, but moves the window back near the line's end so
        // that it still holds 80. With 200 characters and column 100, first is min(79, 120) = 79
        // and last is 159.
        if (column - 1 > LEAD_CHARS) first = std::min<size_t>(column - 1 - LEAD_CHARS, chars - EXCERPT_CHARS);
        last = first + EXCERPT_CHARS;
    }
    std::string content;
    if (first > 0) content += "\u2026";
    content.append(full, starts[first], starts[last] - starts[first]);
    if (last < chars) content += "\u2026";
    // The characters from the column to the end of the excerpt. The test guards the unsigned
    // subtraction when the column lies past the end of the line.
    size_t remaining = last >= column - 1 ? last - (column - 1) : 0;
    // The marker covers the region when it stays on one line, and runs to the excerpt's end when
    // it continues on a later line. The clamp below keeps it inside the excerpt yet at least one
    // character wide, even at the end of a line.
    size_t span = 1;
    if (at.end.line == at.begin.line && at.end.column > at.begin.column)
        span = at.end.column - at.begin.column;
    else if (at.end.line > at.begin.line)
        span = remaining;
    span = std::max<size_t>(1, std::min(span, remaining));
    // Counts the blank after the bar as well, so column 1 with no cut gives 1. A leading ellipsis
    // shifts the marker by one more: column 100 with first at 79 gives 22.
    const size_t indent = column - first + (first > 0 ? 1 : 0);
    // As wide as the line number plus one blank, so that the bars of the three rows stand under
    // each other.
    std::string gutter(fmt::formatted_size("{}", line) + 1, ' ');
    return utf8_lossy(fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}|{}{}\n{}", line, column,
                                  gutter, line, content, gutter, std::string(indent, ' '), std::string(span, '^'),
                                  reason));
}

// ---- Declared keys ------------------------------------------------------------------------

constexpr std::string_view FILE_KEYS[] = {"scan", "duplicates", "protection", "cleaner", "system_cleaner"};
// The order within these key lists matters: read_table hands on a key's position, and the switches
// in read_file and read_rule select the field by that number. The last key of a longer list is
// handled by default, so a key appended without its own case would be read into the wrong field.
constexpr std::string_view SCAN_KEYS[] = {"excludes"};
constexpr std::string_view DUPES_KEYS[] = {"min_file_size", "min_folder_size", "similarity", "ignore_names"};
constexpr std::string_view PROTECTION_KEYS[] = {"builtin", "paths", "names", "program_dirs"};
constexpr std::string_view CLEANER_KEYS[] = {"recent_days", "git_check", "disabled", "rules"};
// read_rule also names its required keys by position in this list, so reordering it means changing
// both the switch and that array.
constexpr std::string_view RULE_KEYS[] = {"id", "label", "dirs", "project_files", "markers", "markers_all", "rebuild"};
constexpr std::string_view SYSTEM_KEYS[] = {"temp_days", "installer_days", "disabled"};

// ---- Schema layer over toml++ ----------------------------------------------------------------
// Fills the document's records, rejects undeclared keys and reports the first error in document order:
// a table's entries are visited by source position (toml++ keeps them sorted by name), each
// value fully before the next, and missing required keys after the table's own entries.

class Reader {
public:
    // Keeps only a view of the text, which must outlive the Reader because fail cuts the offending
    // line out of it.
    explicit Reader(std::string_view text) : text_(text) {}

    // Returns false so that a reading function can record the error and stop in one return
    // statement. A second call would replace the first message, so nothing may go on reading after
    // a failure.
    bool fail(const toml::source_region& at, std::string_view reason) {
        error_ = render_error(text_, at, reason);
        return false;
    }
    // Moves the message out, hence callable only on a Reader that is being given up.
    std::string error() && { return std::move(error_); }

private:
    std::string_view text_;
    std::string error_;
};

// Names the kind of value found, with its content for scalars and dates. Arrays and tables are
// named by kind alone, which keeps the message short however large they are.
std::string unexpected(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string " + debug_quoted(n.as_string()->get());
        case toml::node_type::integer: return fmt::format("integer `{}`", n.as_integer()->get());
        case toml::node_type::floating_point: return fmt::format("floating point `{}`", float_text(n.as_floating_point()->get()));
        case toml::node_type::boolean: return fmt::format("boolean `{}`", n.as_boolean()->get());
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        case toml::node_type::date: {
            std::ostringstream os;
            os << n.as_date()->get();
            return "datetime `" + os.str() + "`";
        }
        case toml::node_type::time: {
            std::ostringstream os;
            os << n.as_time()->get();
            return "datetime `" + os.str() + "`";
        }
        case toml::node_type::date_time: {
            std::ostringstream os;
            os << n.as_date_time()->get();
            return "datetime `" + os.str() + "`";
        }
        case toml::node_type::none: break;
    }
    return "unknown value";
}

// For git_check = 1 the reason reads "invalid type: integer `1`, expected a boolean". The marker
// goes under the value, not under its key.
bool invalid_type(Reader& r, const toml::node& n, std::string_view expected) {
    return r.fail(n.source(), fmt::format("invalid type: {}, expected {}", unexpected(n), expected));
}

// Words the list by its length: one key stands alone, two are joined by "or", and more follow "one
// of" with commas.
std::string expected_keys(std::span<const std::string_view> keys) {
    if (keys.empty()) return "there are no fields";
    if (keys.size() == 1) return fmt::format("`{}`", keys[0]);
    if (keys.size() == 2) return fmt::format("`{}` or `{}`", keys[0], keys[1]);
    std::string out = "one of ";
    for (size_t i = 0; i < keys.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", keys[i]);
    return out;
}

bool position_before(const toml::source_position& a, const toml::source_position& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// Visits a table's entries in source order; on_field(index of the declared key, value) fills the
// record. required: indices of keys that must be given.
bool read_table(Reader& r, const toml::node& node, std::string_view record, std::span<const std::string_view> keys,
                std::span<const size_t> required, const std::function<bool(size_t, const toml::node&)>& on_field) {
    // The document root passes through here just like a section or a rule. Anything but a table is
    // refused before a key is looked at.
    const toml::table* t = node.as_table();
    if (!t) return invalid_type(r, node, fmt::format("struct {}", record));
    // Holds pointers into the table, so the parsed document has to stay alive and unchanged during
    // the visit.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    entries.reserve(t->size());
    for (auto&& [k, v] : *t) entries.emplace_back(&k, &v);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return position_before(a.first->source().begin, b.first->source().begin);
    });
    // Marks which declared keys occurred. Repeated keys need no handling, as toml++ already
    // refuses them while parsing.
    std::vector<bool> given(keys.size(), false);
    for (auto [k, v] : entries) {
        auto it = std::find(keys.begin(), keys.end(), k->str());
        if (it == keys.end())
            return r.fail(k->source(), fmt::format("unknown field `{}`, expected {}", k->str(), expected_keys(keys)));
        size_t index = static_cast<size_t>(it - keys.begin());
        given[index] = true;
        if (!on_field(index, *v)) return false;
    }
    // Runs only after the entries were read without error, so a bad value inside the table is
    // reported before a missing key. If several are missing, the first in the order of required is
    // named, and the error points at the table.
    for (size_t index : required)
        if (!given[index]) return r.fail(t->source(), fmt::format("missing field `{}`", keys[index]));
    return true;
}

bool read_u64(Reader& r, const toml::node& n, std::optional<uint64_t>& out) {
    if (const auto* i = n.as_integer()) {
        int64_t v = i->get();
        // TOML integers arrive as signed 64-bit values, so a minus sign is the only way to miss
        // the unsigned range here; without this test -1 would become 2^64-1.
        if (v < 0) return r.fail(n.source(), fmt::format("invalid value: integer `{}`, expected u64", v));
        out = static_cast<uint64_t>(v);
        return true;
    }
    return invalid_type(r, n, "u64");
}

// Integers are accepted as well, so similarity = 1 works like 1.0. No range is checked here, and
// the TOML values nan and inf pass through.
bool read_f64(Reader& r, const toml::node& n, std::optional<double>& out) {
    if (const auto* f = n.as_floating_point()) {
        out = f->get();
        return true;
    }
    if (const auto* i = n.as_integer()) {
        out = static_cast<double>(i->get());
        return true;
    }
    return invalid_type(r, n, "f64");
}

bool read_bool(Reader& r, const toml::node& n, std::optional<bool>& out) {
    if (const auto* b = n.as_boolean()) {
        out = b->get();
        return true;
    }
    return invalid_type(r, n, "a boolean");
}

bool read_string(Reader& r, const toml::node& n, std::string& out) {
    if (const auto* s = n.as_string()) {
        out = s->get();
        return true;
    }
    return invalid_type(r, n, "a string");
}

// Fills an optional, so that a key that was not given stays distinguishable from one given as an
// empty string. On failure out keeps its former value.
bool read_string(Reader& r, const toml::node& n, std::optional<std::string>& out) {
    std::string s;
    if (!read_string(r, n, s)) return false;
    out = std::move(s);
    return true;
}

// Fills out directly, so after a failure it may hold the strings before the bad element; the error
// points at that element rather than at the array.
bool read_strings(Reader& r, const toml::node& n, Strings& out) {
    const toml::array* a = n.as_array();
    if (!a) return invalid_type(r, n, "a sequence");
    out.clear();
    out.reserve(a->size());
    for (const toml::node& e : *a) {
        std::string s;
        if (!read_string(r, e, s)) return false;
        out.push_back(std::move(s));
    }
    return true;
}

// Stores the list only when all of it was read. An empty array gives a present but empty list,
// which differs from an absent key.
bool read_strings(Reader& r, const toml::node& n, std::optional<Strings>& out) {
    Strings s;
    if (!read_strings(r, n, s)) return false;
    out = std::move(s);
    return true;
}

// A size is a non-negative integer or a string. The string is stored as written without checking
// its form, so a malformed size text does not fail at this point. A negative integer falls through
// to the same error as a boolean or a float.
bool read_size(Reader& r, const toml::node& n, std::optional<Size>& out) {
    if (const auto* i = n.as_integer(); i && i->get() >= 0) {
        out = Size{static_cast<uint64_t>(i->get()), {}};
        return true;
    }
    if (const auto* s = n.as_string()) {
        out = Size{std::nullopt, s->get()};
        return true;
    }
    return r.fail(n.source(), "data did not match any variant of untagged enum Size");
}

bool read_rule(Reader& r, const toml::node& n, RuleSection& rule) {
    // A rule without id or dirs is refused, whereas the other five keys may be left out.
    static constexpr size_t required[] = {0, 2};  // id, dirs
    return read_table(r, n, "RuleSection", RULE_KEYS, required, [&](size_t key, const toml::node& v) {
        switch (key) {
            case 0: return read_string(r, v, rule.id);
            case 1: return read_string(r, v, rule.label);
            case 2: return read_strings(r, v, rule.dirs);
            case 3: return read_strings(r, v, rule.project_files);
            case 4: return read_strings(r, v, rule.markers);
            case 5: return read_bool(r, v, rule.markers_all);
            default: return read_string(r, v, rule.rebuild);
        }
    });
}

bool read_rules(Reader& r, const toml::node& n, std::optional<std::vector<RuleSection>>& out) {
    const toml::array* a = n.as_array();
    if (!a) return invalid_type(r, n, "a sequence");
    // Collected locally and handed over at the end, so one bad rule leaves out untouched. The
    // rules keep the order of the file.
    std::vector<RuleSection> rules;
    rules.reserve(a->size());
    for (const toml::node& e : *a) {
        RuleSection rule;
        if (!read_rule(r, e, rule)) return false;
        rules.push_back(std::move(rule));
    }
    out = std::move(rules);
    return true;
}

// A section as a fresh record, stored only once all of it was read.
template <class Section, class OnField>
bool read_section(Reader& r, const toml::node& n, std::string_view record, std::span<const std::string_view> keys,
                  std::optional<Section>& out, OnField&& on_field) {
    Section s;
    // The empty list of required keys lets a section give any subset of its keys. An empty section
    // still stores a fresh record, while an absent one leaves the optional unset.
    if (!read_table(r, n, record, keys, {}, [&](size_t k, const toml::node& v) { return on_field(s, k, v); }))
        return false;
    out = std::move(s);
    return true;
}

// The document itself is read as a table whose declared keys are the sections, so an unknown
// section is rejected by the same check as an unknown key inside one.
bool read_file(Reader& r, const toml::table& doc, File& f) {
    return read_table(r, doc, "File", FILE_KEYS, {}, [&](size_t key, const toml::node& v) {
        switch (key) {
            case 0:
                return read_section(r, v, "ScanSection", SCAN_KEYS, f.scan,
                                    [&](ScanSection& s, size_t, const toml::node& x) {
                                        // The index is ignored because this section declares a
                                        // single key.
                                        return read_strings(r, x, s.excludes);
                                    });
            case 1:
                return read_section(r, v, "DupesSection", DUPES_KEYS, f.duplicates,
                                    [&](DupesSection& s, size_t k, const toml::node& x) {
                                        switch (k) {
                                            case 0: return read_size(r, x, s.min_file_size);
                                            case 1: return read_size(r, x, s.min_folder_size);
                                            case 2: return read_f64(r, x, s.similarity);
                                            default: return read_strings(r, x, s.ignore_names);
                                        }
                                    });
            case 2:
                return read_section(r, v, "ProtectionSection", PROTECTION_KEYS, f.protection,
                                    [&](ProtectionSection& s, size_t k, const toml::node& x) {
                                        switch (k) {
                                            case 0: return read_bool(r, x, s.builtin);
                                            case 1: return read_strings(r, x, s.paths);
                                            case 2: return read_strings(r, x, s.names);
                                            default: return read_strings(r, x, s.program_dirs);
                                        }
                                    });
            case 3:
                return read_section(r, v, "CleanerSection", CLEANER_KEYS, f.cleaner,
                                    [&](CleanerSection& s, size_t k, const toml::node& x) {
                                        switch (k) {
                                            case 0: return read_u64(r, x, s.recent_days);
                                            case 1: return read_bool(r, x, s.git_check);
                                            case 2: return read_strings(r, x, s.disabled);
                                            default: return read_rules(r, x, s.rules);
                                        }
                                    });
            default:
                return read_section(r, v, "SystemSection", SYSTEM_KEYS, f.system_cleaner,
                                    [&](SystemSection& s, size_t k, const toml::node& x) {
                                        switch (k) {
                                            case 0: return read_u64(r, x, s.temp_days);
                                            case 1: return read_u64(r, x, s.installer_days);
                                            default: return read_strings(r, x, s.disabled);
                                        }
                                    });
        }
    });
}

// ---- Nesting pre-scan ------------------------------------------------------------------------
// toml++ builds and frees nested tables recursively, so a key of tens of thousands of dotted parts
// overflows the stack before it can report anything. This walks the text's structure without
// building it and finds the first key or value nested beyond what any real file needs; anything it
// does not understand is left to the reader, which reports it properly.

struct TooDeep {
    size_t offset;
    std::string reason;
};

// Both limits are inclusive: exactly MAX_KEY_PARTS parts or MAX_NESTING levels still pass. The
// number of parts is tested first and so decides the message when both are exceeded.
std::optional<TooDeep> too_deep(size_t at, size_t key_parts, size_t depth) {
    if (key_parts > MAX_KEY_PARTS) return TooDeep{at, fmt::format("key with more than {} parts", MAX_KEY_PARTS)};
    if (depth > MAX_NESTING) return TooDeep{at, fmt::format("nested more than {} levels deep", MAX_NESTING)};
    return std::nullopt;
}

// The index just past the string that opens at i; at the line's end when a one-line string is
// unterminated (the reader says so).
size_t skip_string(std::string_view text, size_t i) {
    const char q = text[i];
    // Three quotes in a row open a multi-line string. An empty one-line string has just two, so it
    // is closed by its second quote.
    const bool multi = text.substr(i, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''");
    const std::string_view close = multi ? text.substr(i, 3) : text.substr(i, 1);
    for (size_t j = i + close.size(); j < text.size(); ++j) {
        // Only double-quoted strings have escapes. Stepping over the character after the backslash
        // keeps an escaped quote from ending the string.
        if (q == '"' && text[j] == '\\') {
            ++j;
        } else if (!multi && text[j] == '\n') {
            // Returns the line feed itself, not the place after it, because run needs to see it to
            // begin the next key.
            return j;
        } else if (text.substr(j, close.size()) == close) {
            // A multi-line string may end in quotes of its own: in """a"""" the first match leaves
            // one quote over, which would otherwise look like the start of a new string.
            j += close.size();
            while (multi && j < text.size() && text[j] == q) ++j;  // quotes right before the closing ones
            return j;
        }
    }
    return text.size();
}

// The scan's place in the structure: the arrays and inline tables around it, and whether it reads
// a key or a value.
class NestingScan {
public:
    explicit NestingScan(std::string_view text) : text_(text) {}

    // Goes through the text once and keeps open containers in a vector, so deep input uses no call
    // stack. Strings and comments are skipped whole, since brackets, dots and equals signs inside
    // them are no structure.
    std::optional<TooDeep> run() {
        for (size_t i = 0; i < text_.size();) {
            const char c = text_[i];
            if (c == '"' || c == '\'') {
                // A quoted part counts as the start of a key, and dots inside the quotes add no
                // parts.
                key_started_ = true;
                i = skip_string(text_, i);
                continue;
            }
            if (c == '#') {
                const size_t nl = text_.find('\n', i);
                i = nl == std::string_view::npos ? text_.size() : nl;
                continue;
            }
            // A line feed ends a key or value only outside brackets, because an array may run over
            // several lines. Clearing in_header_ also ends a header that was not closed on its
            // line.
            if (c == '\n' && open_.empty()) {
                start_key();
                in_header_ = false;
            }
            if (auto deep = in_key_ ? key_char(i) : value_char(i)) return deep;
        }
        return std::nullopt;
    }

private:
    // One array or inline table that is still open. The kind matters because a comma in a table is
    // followed by a key, and in an array by another value.
    struct Open {
        size_t depth;
        bool table;
    };

    // Reads the character at i in a key or a [table] header and steps past what it read.
    std::optional<TooDeep> key_char(size_t& i) {
        const char c = text_[i];
        // A bracket opens a header only at the start of a top-level key. Taking the whole run of
        // brackets treats [[a]] like [a].
        if (c == '[' && open_.empty() && !key_started_ && !in_header_) {
            in_header_ = true;
            parts_ = 0;
            i = skip_run(i, '[');
            return std::nullopt;
        }
        if (c == ']' && in_header_) {
            // For [a.b] one dot was counted, so header_ becomes 2 and keys on the following lines
            // start from that depth.
            header_ = parts_ + 1;
            in_header_ = false;
            in_key_ = false;  // the rest of the line is a comment or an error
            i = skip_run(i, ']');
            return std::nullopt;
        }
        const size_t at = i++;
        if (c == '.') {
            ++parts_;
            // Checked at each dot, so an overlong key is caught while it is being read. A header
            // counts from the root, while other keys add the depth of what surrounds them.
            return too_deep(at, parts_ + 1, (in_header_ ? 0 : base()) + parts_ + 1);
        }
        if (c == '=') {
            // Below [a.b], the key c.d has base 2 and one dot, so its value lies at depth 2 + 1 +
            // 1 = 4.
            value_depth_ = base() + parts_ + 1;
            in_key_ = false;
            parts_ = 0;
            key_started_ = false;
        } else if (c == '}' && in_table()) {
            close();  // an empty inline table, or a trailing comma
            // Back in an enclosing inline table, a comma or a closing brace comes next and
            // key_char handles both; in an array or at top level the scan goes on in value mode.
            in_key_ = in_table();
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ',') {
            key_started_ = true;
        }
        return std::nullopt;
    }

    // Reads the character at i in a value and steps past it.
    std::optional<TooDeep> value_char(size_t& i) {
        const char c = text_[i];
        const size_t at = i++;
        if (c == '[' || c == '{') return open(at, c == '{');
        // Closes the innermost container whichever bracket it is; a mismatched pair is left for
        // the parser to report.
        if ((c == ']' || c == '}') && !open_.empty()) {
            close();
        } else if (c == ',' && in_table()) {
            start_key();
        }
        return std::nullopt;
    }

    std::optional<TooDeep> open(size_t at, bool table) {
        // Tested before the push, so open_ cannot grow past MAX_NESTING entries. In x = [[1]] at
        // top level the value is at depth 1 and the two arrays at 2 and 3.
        if (auto deep = too_deep(at, 0, value_depth_ + 1)) return deep;
        open_.push_back({value_depth_ + 1, table});
        value_depth_ = open_.back().depth;
        if (table) start_key();
        return std::nullopt;
    }

    // Needs an open container, which both callers check. Restoring the outer depth makes the next
    // element count from the same level as the one before it; at top level the next equals sign
    // sets the depth anew.
    void close() {
        open_.pop_back();
        if (!open_.empty()) value_depth_ = open_.back().depth;
    }

    void start_key() {
        in_key_ = true;
        parts_ = 0;
        key_started_ = false;
    }

    bool in_table() const { return !open_.empty() && open_.back().table; }
    // The depth that a key's parts are added to: that of the innermost open container, or of the
    // last header outside brackets.
    size_t base() const { return open_.empty() ? header_ : open_.back().depth; }

    size_t skip_run(size_t i, char c) const {
        while (i < text_.size() && text_[i] == c) ++i;
        return i;
    }

    std::string_view text_;
    std::vector<Open> open_;
    size_t header_ = 0;       // parts of the last [table] header: the depth of the keys below it
    size_t parts_ = 0;        // parts of the key being read
    size_t value_depth_ = 0;  // depth of a value at the current place
    // True from the start because a document begins with a key or a header.
    bool in_key_ = true;
    bool in_header_ = false;
    bool key_started_ = false;
};

std::optional<TooDeep> find_too_deep(std::string_view text) { return NestingScan(text).run(); }

// Line and column (in characters, both from 1) of a byte offset.
toml::source_region region_at(std::string_view text, size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    toml::source_position at{};
    at.line = static_cast<toml::source_index>(std::count(before.begin(), before.end(), '\n') + 1);
    at.column = static_cast<toml::source_index>(char_starts(before.substr(line_start)).size());
    // Begin and end are the same, so render_error draws a marker one character wide.
    return {at, at, nullptr};
}

}  // namespace

Result<File, ConfigError> read_document(std::string_view text) {
    // Has to come before toml::parse, whose recursion on deeply nested input could exhaust the
    // stack, and that cannot be caught as an exception.
    if (auto deep = find_too_deep(text))
        return Err{ConfigError{render_error(text, region_at(text, deep->offset), deep->reason), std::nullopt}};
    toml::table doc;
    try {
        doc = toml::parse(text);
    } catch (const toml::parse_error& e) {
        return Err{ConfigError{render_error(text, e.source(), e.description()), std::nullopt}};
    }
    // Filled piece by piece while reading, but returned only on success, so callers do not see a
    // partly read document.
    File file;
    Reader reader(text);
    if (!read_file(reader, doc, file)) return Err{ConfigError{std::move(reader).error(), std::nullopt}};
    return file;
}

}  // namespace qorv::config_schema
