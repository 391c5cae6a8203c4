/*
 * Reads a JSON document of packages and license texts without building a JSON tree, and rejoins
 * hard-wrapped text. read drives the library's event parser over a counting iterator; Handler
 * keeps a stack with one level per open object or array, and the top level decides what the next
 * value may be and where it goes. A record may be an object with named fields or an array with the
 * fields in order. The first error stops the parse, and its position comes from the shared cursor
 * unless the library already gave one. reflow and widest_line work on plain text and share the
 * helpers for lines and widths.
 */
#include "gui/app/settings/licenses.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/text.h"

namespace qorv::licenses {
namespace {

// The lexer reads the input one character at a time through this iterator, so the shared cursor always
// stands just behind the last character read: where an error found by the handler is reported.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** cursor = nullptr;

    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        if (cursor) *cursor = p;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    // Compares positions alone: the end iterator has no cursor, yet must equal the running one
    // once that gets there.
    bool operator==(const CountingIterator& o) const { return p == o.p; }
};

// The kind of object or array a level stands for. Records have two kinds each, one for the object
// form and one for the array form; Skip covers those whose content is ignored.
enum class Frame : uint8_t { Root, Packages, Texts, PackageObj, PackageArr, TextObj, TextArr, Indices, Skip };

struct Level {
    Frame frame;
    int field = -1;      // object: the field the next value fills (-1: skipped); array record: values so far
    uint32_t seen = 0;   // object records: bit per field already given
};

constexpr std::array<std::string_view, 2> kRootFields{"packages", "texts"};
constexpr std::array<std::string_view, 5> kPackageFields{"name", "version", "license", "repository", "texts"};
constexpr std::array<std::string_view, 2> kTextFields{"title", "text"};

template <size_t N>
int field_index(const std::array<std::string_view, N>& fields, std::string_view key) {
    for (size_t i = 0; i < N; ++i)
        if (fields[i] == key) return static_cast<int>(i);
    return -1;
}

enum class Seen : uint8_t { Null, Bool, Int, Uint, Float, Str, Obj, Arr };

class Handler {
public:
    explicit Handler(const char** cursor) : cursor_(cursor) {}

    Licenses result;
    std::optional<std::string> error;  // without position; the caller adds it

    bool null() { return value(Seen::Null); }
    bool boolean(bool b) {
        bool_ = b;
        return value(Seen::Bool);
    }
    // The library reports an integer here only when it is written with a minus sign; others arrive
    // as unsigned.
    bool number_integer(int64_t v) {
        int_ = v;
        return value(Seen::Int);
    }
    bool number_unsigned(uint64_t v) {
        uint_ = v;
        return value(Seen::Uint);
    }
    bool number_float(double, const std::string& s) {
        float_ = s;
        return value(Seen::Float);
    }
    // str_ points at the parser's own string, so it is good only during this call; string_field
    // may move the text out of it.
    bool string(std::string& s) {
        str_ = &s;
        return value(Seen::Str);
    }
    bool binary(std::vector<uint8_t>&) { return value(Seen::Null); }
    bool start_object(size_t) { return value(Seen::Obj); }
    bool start_array(size_t) { return value(Seen::Arr); }

    bool key(std::string& k) {
        Level& top = stack_.back();
        switch (top.frame) {
            case Frame::Root: return take_key(top, kRootFields, k);
            case Frame::PackageObj: return take_key(top, kPackageFields, k);
            case Frame::TextObj: return take_key(top, kTextFields, k);
            default: return true;  // inside a skipped value
        }
    }

    bool end_object() {
        Level top = stack_.back();
        stack_.pop_back();
        switch (top.frame) {
            case Frame::Root: return require(top, kRootFields);
            case Frame::PackageObj: return require(top, kPackageFields);
            case Frame::TextObj: return require(top, kTextFields);
            default: return true;
        }
    }

    bool end_array() {
        Level top = stack_.back();
        stack_.pop_back();
        // Catches short records; a surplus element has already failed in value(). ["a", "1",
        // "MIT"] ends with field at 3 and gives "invalid length 3".
        if (top.frame == Frame::PackageArr && top.field != 5)
            return fail("invalid length " + std::to_string(top.field) + ", expected struct Package with 5 elements");
        if (top.frame == Frame::TextArr && top.field != 2)
            return fail("invalid length " + std::to_string(top.field) + ", expected struct LicenseText with 2 elements");
        return true;
    }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (!error) {
            // The library's message already says where; drop its "[json.exception...]" prefix.
            std::string what = e.what();
            if (auto at = what.find("] "); what.rfind("[json.exception", 0) == 0 && at != std::string::npos)
                what.erase(0, at + 2);
            error = std::move(what);
            positioned_ = true;
        }
        return false;
    }

    bool positioned() const { return positioned_; }

private:
    template <size_t N>
    bool take_key(Level& top, const std::array<std::string_view, N>& fields, const std::string& k) {
        // An unknown key gives -1, which makes value() skip what follows; it may repeat, a known
        // one may not.
        int i = field_index(fields, k);
        if (i >= 0) {
            if (top.seen & (1u << i)) return fail("duplicate field `" + k + "`");
            top.seen |= 1u << i;
        }
        top.field = i;
        return true;
    }

    template <size_t N>
    bool require(const Level& top, const std::array<std::string_view, N>& fields) {
        // Names the first gap in field order: a package with name, version and texts has seen = 1
        // + 2 + 16 = 19, so bit 2 is clear and the message says license, though repository is
        // missing too.
        for (size_t i = 0; i < N; ++i)
            if (!(top.seen & (1u << i))) return fail("missing field `" + std::string(fields[i]) + "`");
        return true;
    }

    // Returning false makes the parser stop, so no further event follows the first error.
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
    // The value just seen, in the wording of the error messages; built only on error.
    std::string describe(Seen v) const {
        switch (v) {
            case Seen::Null: return "null";
            case Seen::Bool: return std::string("boolean `") + (bool_ ? "true" : "false") + "`";
            case Seen::Int: return "integer `" + std::to_string(int_) + "`";
            case Seen::Uint: return "integer `" + std::to_string(uint_) + "`";
            case Seen::Float: return "floating point `" + float_ + "`";
            case Seen::Str: return "string \"" + *str_ + "\"";
            case Seen::Obj: return "map";
            case Seen::Arr: return "sequence";
        }
        return "value";
    }
    bool wrong(Seen v, std::string_view expected) {
        return fail("invalid type: " + describe(v) + ", expected " + std::string(expected));
    }

    void push(Frame f) { stack_.push_back({f}); }

    // A string field of a record: index 0 to 3 of a package, 0 or 1 of a text.
    bool string_field(Seen v, std::string& into) {
        if (v != Seen::Str) return wrong(v, "a string");
        into = std::move(*str_);
        return true;
    }

    bool package_field(int field, Seen v) {
        Package& p = result.packages.back();
        switch (field) {
            case 0: return string_field(v, p.name);
            case 1: return string_field(v, p.version);
            case 2: return string_field(v, p.license);
            case 3: return string_field(v, p.repository);
            case 4:
                if (v != Seen::Arr) return wrong(v, "a sequence");
                push(Frame::Indices);
                return true;
            default: return skip(v);
        }
    }

    bool text_field(int field, Seen v) {
        LicenseText& t = result.texts.back();
        switch (field) {
            case 0: return string_field(v, t.title);
            case 1: return string_field(v, t.text);
            default: return skip(v);
        }
    }

    // Nested objects and arrays push a level of their own so that their end events pop the right
    // one: for {"x": {"y": [1]}} two Skip levels are pushed and popped, and Root is on top again.
    bool skip(Seen v) {
        if (v == Seen::Obj || v == Seen::Arr) push(Frame::Skip);
        return true;
    }

    bool value(Seen v) {
        if (stack_.empty()) {
            if (v != Seen::Obj) return wrong(v, "struct Licenses");
            push(Frame::Root);
            return true;
        }
        // push() may move the stack's storage, so top must not be used after a call that can push.
        Level& top = stack_.back();
        switch (top.frame) {
            case Frame::Skip: return skip(v);
            case Frame::Root:
                if (top.field < 0) return skip(v);
                if (v != Seen::Arr) return wrong(v, "a sequence");
                push(top.field == 0 ? Frame::Packages : Frame::Texts);
                return true;
            case Frame::Packages:
                if (v != Seen::Obj && v != Seen::Arr) return wrong(v, "struct Package");
                result.packages.emplace_back();
                push(v == Seen::Obj ? Frame::PackageObj : Frame::PackageArr);
                // Starts at 0 instead of -1, since an array record has no keys and counts its
                // values.
                if (v == Seen::Arr) stack_.back().field = 0;
                return true;
            case Frame::Texts:
                if (v != Seen::Obj && v != Seen::Arr) return wrong(v, "struct LicenseText");
                result.texts.emplace_back();
                push(v == Seen::Obj ? Frame::TextObj : Frame::TextArr);
                if (v == Seen::Arr) stack_.back().field = 0;
                return true;
            case Frame::PackageObj: return package_field(top.field, v);
            case Frame::TextObj: return text_field(top.field, v);
            case Frame::PackageArr: {
                // Counted before package_field, which may push a level. A sixth element has i = 5
                // and fails as "invalid length 6".
                int i = top.field++;
                if (i >= 5) return fail("invalid length " + std::to_string(i + 1) + ", expected struct Package with 5 elements");
                return package_field(i, v);
            }
            case Frame::TextArr: {
                int i = top.field++;
                if (i >= 2) return fail("invalid length " + std::to_string(i + 1) + ", expected struct LicenseText with 2 elements");
                return text_field(i, v);
            }
            case Frame::Indices:
                // The open package is the last one, as it was appended when it began. The number
                // is stored as read; nothing here compares it with the number of texts, which may
                // come later in the document.
                if (v == Seen::Uint) {
                    result.packages.back().texts.push_back(uint_);
                    return true;
                }
                // A negative integer is a bad value, not a bad type: -3 is reported as "invalid
                // value", while 1.5 falls through to "invalid type".
                if (v == Seen::Int) return fail("invalid value: " + describe(v) + ", expected u64");
                return wrong(v, "u64");
        }
        return true;
    }

    const char** cursor_;
    std::vector<Level> stack_;
    std::string* str_ = nullptr;
    std::string float_;
    bool bool_ = false;
    int64_t int_ = 0;
    uint64_t uint_ = 0;
    bool positioned_ = false;
};

}  // namespace

ReadResult read(std::string_view document) {
    const char* begin = document.data();
    const char* cursor = begin;
    Handler handler(&cursor);
    CountingIterator first{begin, &cursor};
    CountingIterator last{begin + document.size(), nullptr};
    // Strict: only white space may follow the object.
    bool ok = nlohmann::json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json, true);
    if (ok && !handler.error) return {std::move(handler.result), std::nullopt};

    // What the handler gathered before the error is dropped: a failed read returns no packages and
    // no texts.
    std::string message = handler.error.value_or("unreadable document");
    if (!handler.positioned()) {
        size_t line = 1, column = 0;
        for (const char* c = begin; c < cursor; ++c) {
            if (*c == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        message += " at line " + std::to_string(line) + " column " + std::to_string(column);
    }
    return {Licenses{}, std::move(message)};
}

namespace {

// Bytes that start a character: for a width estimate, a stray byte counts as one like any other.
size_t code_points(std::string_view s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Gives at least one line, and an empty last one when the text ends in a newline: "a\n" gives "a"
// and "". reflow relies on this to keep the final newline. The views point into text, which must
// outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t at = 0;;) {
        const size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
        if (nl == std::string_view::npos) return lines;
        at = nl + 1;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "- x", "* x", "• x", "1. x", "2) x", "(a) x", "a. x": an item of a list, which keeps its own line.
bool starts_list_item(std::string_view s) {
    auto spaced = [&](size_t i) { return i < s.size() && s[i] == ' '; };
    if (s.starts_with("- ") || s.starts_with("* ") || s.starts_with("\u2022 ")) return true;
    size_t i = 0;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i > 0 && i < s.size() && (s[i] == '.' || s[i] == ')') && spaced(i + 1)) return true;
    if (!s.empty() && s[0] == '(') {
        // Up to four letters or digits: "(iii)" counts, "(abcde)" does not. No space is needed
        // behind the bracket.
        size_t j = 1;
        while (j < s.size() && j <= 4 && is_alnum(s[j])) ++j;
        return j > 1 && j < s.size() && s[j] == ')';
    }
    return s.size() > 2 && is_alnum(s[0]) && (s[1] == '.' || s[1] == ')') && s[2] == ' ';
}

bool blank(std::string_view s) { return trim_white_space(s).empty(); }

size_t indent(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

}  // namespace

size_t widest_line(std::string_view text) {
    size_t widest = 0;
    for (std::string_view line : split_lines(text)) widest = std::max(widest, code_points(line));
    return widest;
}

// Joins lines that a wrapper broke and keeps the other breaks. A paragraph runs to the next blank
// line, and its widest line is taken as the width it was wrapped to.
std::string reflow(std::string_view text) {
    constexpr size_t MIN_WRAPPED = 60;  // narrower paragraphs were laid out by hand, not by a wrapper
    const std::vector<std::string_view> lines = split_lines(text);
    std::vector<size_t> widths(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) widths[k] = code_points(lines[k]);
    std::string out;
    // Each line break becomes one newline or one space and the rest is copied or cut, so the
    // result is never longer than text.
    out.reserve(text.size());
    for (size_t i = 0; i < lines.size();) {
        if (blank(lines[i])) {
            out.append(lines[i]);
            if (++i < lines.size()) out += '\n';
            continue;
        }
        size_t end = i;
        size_t width = 0;
        for (; end < lines.size() && !blank(lines[end]); ++end) width = std::max(width, widths[end]);
        size_t skip = 0;  // the indent of a line joined to the one before
        for (size_t k = i; k < end; ++k) {
            const std::string_view line = lines[k];
            out.append(line.substr(skip));
            if (k + 1 == lines.size()) break;
            const std::string_view next = lines[k + 1];
            bool soft = false;
            const size_t in = indent(next);
            if (k + 1 < end && width >= MIN_WRAPPED && in == indent(line) && !starts_list_item(next.substr(in))) {
                const std::string_view rest = next.substr(in);
                const std::string_view word = rest.substr(0, std::min(rest.find(' '), rest.size()));
                // A break is soft when the next line's first word would not have fitted. At width
                // 72, a line of 68 before a word of 5 needs 68 + 1 + 5 = 74 and is joined; a line
                // of 50 needs 56, so its break stays.
                soft = widths[k] + 1 + code_points(word) > width;
            }
            // A joined line loses its indent, which would otherwise stand as a gap in mid-line;
            // after a kept break the indent stays.
            skip = soft ? in : 0;
            // Spaces at the end of the line go first, so that the join holds exactly one.
            if (soft) {
                while (!out.empty() && out.back() == ' ') out.pop_back();
                out += ' ';
            } else {
                out += '\n';
            }
        }
        i = end;
    }
    return out;
}

}  // namespace qorv::licenses
